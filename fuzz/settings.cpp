// Fuzzes the settings file reader: the input is the settings file.
#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "regex/parser.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto path = vantorel::fuzz::InputFile(data, size, "config.json");
  auto config = vantorel::config::LoadConfig(path);
  if (config) (void)config->ParseOptions();
  return 0;
}
