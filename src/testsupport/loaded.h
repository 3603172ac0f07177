#ifndef VANTOREL_TESTSUPPORT_LOADED_H_
#define VANTOREL_TESTSUPPORT_LOADED_H_

#include <link.h>

#include <string_view>

namespace vantorel::testsupport {

// Loaded tells whether a shared library whose file name starts with
// `name` ("libcurl.so") is mapped into this process.
inline bool Loaded(std::string_view name) {
  struct Search {
    std::string_view name;
    bool found = false;
  } search{name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const size_t slash = path.rfind('/');
        if (path.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with(s->name)) s->found = true;
        return s->found ? 1 : 0;
      },
      &search);
  return search.found;
}

}  // namespace vantorel::testsupport

#endif  // VANTOREL_TESTSUPPORT_LOADED_H_
