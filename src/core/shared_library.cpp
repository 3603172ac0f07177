/*
 * Wraps dlopen and dlsym, turning their null results into errors that carry the loader's text.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

namespace vantorel::core {

namespace {

std::string loaderError() {
  const char* e = dlerror();
  return e != nullptr ? e : "unknown error";
}

}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const std::string& file) {
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return std::unexpected(Error(loaderError()));
  return SharedLibrary(h);
}

Result<void*> SharedLibrary::address(const char* name) const {
  // Discards any earlier loader error, so that the text reported below belongs to this lookup.
  dlerror();
  void* p = dlsym(handle_, name);
  if (p == nullptr) return std::unexpected(Error(loaderError()));
  return p;
}

}  // namespace vantorel::core
