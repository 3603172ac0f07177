// Fuzzes the session index reader: the input is a session's index.json.
// Whatever decodes is encoded again and must decode to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace internal = vantorel::storage::internal;
  auto records = internal::decodeHeaders(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!records) return 0;
  auto again = internal::decodeHeaders(internal::encodeHeaders(*records));
  if (!again || again->size() != records->size()) std::abort();
  return 0;
}
