#ifndef VANTOREL_CORE_EMBED_H_
#define VANTOREL_CORE_EMBED_H_

#include <string_view>

namespace vantorel::core {

// EmbeddedFile is one data file compiled into the program by the CMake step
// vantorel_embed (cmake/embed.cmake): its base name and its bytes. The
// bytes live for the whole run.
struct EmbeddedFile {
  std::string_view Name;
  std::string_view Data;
};

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_EMBED_H_
