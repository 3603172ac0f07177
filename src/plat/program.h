#ifndef VANTOREL_PLAT_PROGRAM_H_
#define VANTOREL_PLAT_PROGRAM_H_

#include <optional>
#include <string>
#include <string_view>

// Finding the system's helper programs, which the program runs but never
// links.
namespace vantorel::plat {

// FindProgram gives the path of an executable file of that name in the
// folders of a PATH-style list (an empty entry is the working folder), or
// nothing.
std::optional<std::string> FindProgram(std::string_view name, std::string_view path);

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_PROGRAM_H_
