// Fuzzes the known-players store reader: the input is players.json.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "sides/known.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto path = vantorel::fuzz::InputFile(data, size, "players.json");
  auto known = vantorel::sides::LoadKnown(path);
  (void)known.Names("");
  (void)known.Names("Varsoon");
  return 0;
}
