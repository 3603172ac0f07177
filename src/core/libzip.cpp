/*
 * Opens an empty in-memory archive and discards it under std::call_once, so callers arriving at
 * the same time wait until that open has finished.
 */
#include "core/libzip.h"

#include <mutex>

#include <zip.h>

namespace vantorel::core {

void SettleLibzip() {
  static std::once_flag once;
  std::call_once(once, [] {
    zip_error_t ze;
    zip_error_init(&ze);
    if (zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze)) {
      if (zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &ze)) {
        zip_discard(za);
      } else {
        // A failed open does not take over the source, so it still has to be freed here.
        zip_source_free(src);
      }
    }
    zip_error_fini(&ze);
  });
}

}  // namespace vantorel::core
