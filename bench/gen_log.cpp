// Writes a synthetic raid log for the batch benchmark.
//
//   gen_log LINES PATH [SEED]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "loggen.h"

// Builds the whole log in memory, then writes it out line by line; exits 2 on missing arguments, 1
// when the file can't be opened or closed.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LINES PATH [SEED]\n", argv[0]);
    return 2;
  }
  const size_t lines = std::strtoull(argv[1], nullptr, 10);
  const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1;
  // Binary mode keeps line ends a bare newline on Windows too.
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  for (const std::string& line : vantorel::bench::GenerateRaidLog(lines, seed)) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
  }
  // Closing flushes what is still buffered, so a full disk may show only here.
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
