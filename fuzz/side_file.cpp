// Fuzzes the side-file reader: the input is read as a side file (zip,
// stamp, totals) and, since a fuzzer rarely makes a valid zip, also given
// straight to the stamp and totals decoders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_file.h"
#include "storage/side.h"
#include "totals/totals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace internal = vantorel::storage::internal;
  auto path = vantorel::fuzz::InputFile(data, size, "enc_001.side.zip");
  vantorel::storage::Stamp stamp;
  if (auto text = internal::readSide(path, "totals.json", &stamp)) (void)vantorel::totals::ParseFight(*text);

  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)internal::decodeStamp(bytes);
  (void)vantorel::totals::ParseFight(bytes);
  return 0;
}
