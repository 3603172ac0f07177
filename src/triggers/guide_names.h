#ifndef VANTOREL_TRIGGERS_GUIDE_NAMES_H_
#define VANTOREL_TRIGGERS_GUIDE_NAMES_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

// Names of guide files and folders as the dashboard sends them. A name is
// outside input that becomes a path, so it must stay inside the guides
// folder whatever it holds and whatever links the folder holds.
namespace vantorel::triggers {

// localGuideName is the name with "/" between folders when it is a name
// inside a folder: not empty, not absolute, no "." or ".." element, no
// ":", no control character, and no element a Windows device name. Both
// "\" and "/" separate folders. Empty elements are dropped.
std::optional<std::string> localGuideName(std::string_view name);

// reservedDevice reports whether a name element is a Windows device name,
// with or without an extension ("CON", "nul.md", "COM1.txt"): such a file
// can't be made or opened there.
bool reservedDevice(std::string_view element);

// kMaxBaseName is the most characters a guide file name made from outside
// text (a received guide's title, its sender) keeps before its extension,
// so that its history copies' names stay within what file systems take.
inline constexpr size_t kMaxBaseName = 100;

// fileBase makes a name made from outside text valid as a file name
// without extension: cut to kMaxBaseName characters (then trimmed), and a
// device name given the word " guide".
std::string fileBase(std::string_view name);

// insideFolder reports whether the path rel inside dir stays under dir
// once every link of the part that exists is resolved.
bool insideFolder(std::string_view dir, std::string_view rel);

// createExclusive creates the file dir/rel with its missing folders (mode
// 0755) and writes text to it (mode 0644). A file, folder or link already
// there gives the error "%s is there already" with shown.
core::Status createExclusive(std::string_view dir, std::string_view rel, std::string_view text,
                             std::string_view shown);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_GUIDE_NAMES_H_
