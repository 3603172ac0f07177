#ifndef VANTOREL_CORE_SHARED_LIBRARY_H_
#define VANTOREL_CORE_SHARED_LIBRARY_H_

#include <string>

#include "core/error.h"

// Libraries that only some runs need (the HTTP client, the sound server's
// client) are loaded when first used instead of by the dynamic loader at
// start, so that a run that needs none of them maps none of them and
// starts faster.
namespace vantorel::core {

// SharedLibrary is a library loaded at run time. It stays loaded until the
// process ends: the libraries loaded this way keep threads and global
// state that cannot be unloaded safely.
class SharedLibrary {
 public:
  // Open loads the library by its file name ("libcurl.so.4"), with every
  // symbol bound at once. The error is the loader's own text.
  static Result<SharedLibrary> Open(const std::string& file);

  // Find resolves a function by name into fn; the error names the symbol
  // and says the loader's text.
  template <typename F>
  Status Find(const char* name, F*& fn) const {
    auto p = address(name);
    if (!p) return std::unexpected(p.error());
    fn = reinterpret_cast<F*>(*p);
    return {};
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  Result<void*> address(const char* name) const;

  void* handle_;
};

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_SHARED_LIBRARY_H_
