// Fuzzes the reader of a saved fight's lines: the input is the gzip file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "storage/lines_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto path = vantorel::fuzz::InputFile(data, size, "enc_001.log.gz");
  std::vector<std::string> lines;
  (void)vantorel::storage::internal::readLines(path, &lines);
  return 0;
}
