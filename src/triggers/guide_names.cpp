/*
 * Turns guide names that come from outside into paths and creates files at them. localGuideName
 * checks a name by its text alone, insideFolder checks where the path leads once links are
 * resolved, and createExclusive writes without replacing anything. fileBase serves names made from
 * titles and senders, and shares the device name test with localGuideName. Nothing is kept between
 * calls.
 */
#include "triggers/guide_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "core/strings.h"

namespace vantorel::triggers {
namespace fs = std::filesystem;

bool reservedDevice(std::string_view element) {
  // Everything from the first dot on is ignored, and then blanks at the end: "nul.tar.md" gives
  // "nul", and "con .md" gives "con".
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  const std::string lower = core::ToLowerText(base);
  for (std::string_view r : kPlain) {
    if (lower == r) return true;
  }
  // Exactly four characters, so "com1" is reserved and "com10" is not.
  if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' &&
      lower[3] <= '9') {
    return true;
  }
  return false;
}

std::string fileBase(std::string_view name) {
  std::string_view cut = name;
  size_t runes = 0;
  for (size_t i = 0; i < cut.size(); ++i) {
    // Count characters by their first byte, so that a cut never splits one.
    if ((static_cast<unsigned char>(cut[i]) & 0xC0) == 0x80) continue;
    // True at the first byte of character 101, so the cut keeps exactly 100 whole characters.
    if (runes++ == kMaxBaseName) {
      cut = cut.substr(0, i);
      break;
    }
  }
  std::string out(core::TrimSpace(cut));
  if (reservedDevice(out)) out += " guide";
  return out;
}

std::optional<std::string> localGuideName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::string out;
  size_t start = 0;
  // Ends after the last element, when start becomes size + 1. "a//b/" gives "a", "", "b" and "",
  // and so "a/b".
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view element = name.substr(start, end - start);
    start = end + 1;
    if (element.empty()) continue;
    if (element == "." || element == ".." || reservedDevice(element)) return std::nullopt;
    // Unsigned, so the bytes of UTF-8 letters count as 0x80 and up and not as negative values
    // below 0x20.
    for (unsigned char c : element) {
      if (c < 0x20 || c == 0x7f || c == ':') return std::nullopt;
    }
    if (!out.empty()) out += '/';
    out += element;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool insideFolder(std::string_view dir, std::string_view rel) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::path(dir), ec);
  if (ec) return false;
  const fs::path full = fs::weakly_canonical(fs::path(dir) / fs::path(rel), ec);
  if (ec) return false;
  auto r = root.begin();
  auto f = full.begin();
  // Compares whole path elements, so "guides2" doesn't pass as being inside "guides".
  for (; r != root.end(); ++r, ++f) {
    if (f == full.end() || *r != *f) return false;
  }
  // Something must be left after the root: the folder itself isn't inside itself.
  return f != full.end();
}

core::Status createExclusive(std::string_view dir, std::string_view rel, std::string_view text,
                             std::string_view shown) {
  // An absolute rel would replace dir in this join, so the caller has to check rel first.
  const fs::path path = fs::path(dir) / fs::path(rel);
  std::error_code ec;
  const fs::path parent = path.parent_path();
  // Anything at the path, a folder or a dangling link too, is there.
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec) {
    return core::Fail(fmt::format("{} is there already", shown));
  }
  if (!parent.empty() && !fs::is_directory(parent, ec)) {
    fs::create_directories(parent, ec);
    if (ec) return core::Fail(core::OSError("mkdir", parent.string(), ec));
  }
  // Never over a file that came meanwhile.
  auto written = atomicfile::Write(path.string(), text, {.Mode = 0644, .NoReplace = true});
  if (!written && written.error().Is(std::errc::file_exists)) {
    return core::Fail(fmt::format("{} is there already", shown));
  }
  return written;
}

}  // namespace vantorel::triggers
