#include "reader/logdetect.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/strings.h"
#include "reader/logfinder.h"

namespace vantorel::reader {
namespace {

namespace fs = std::filesystem;

// clean gives a path its plain form: no "." or ".." parts, no doubled or
// trailing separators.
fs::path clean(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return fs::path(s);
}

bool isDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Candidates is the ordered list of game folders to look in, without
// duplicates: two paths are the same when equal after cleaning and
// lowering, or when both exist and are the same folder (Steam's home
// folders on Linux are links to one another).
class Candidates {
 public:
  // Add adds the folder itself, then the existing folders beside it whose
  // names start with its name ("EverQuest II" also finds "EverQuest II
  // Beta"), in name order.
  void Add(const fs::path& candidate) {
    const fs::path c = clean(candidate);
    AddOne(c);
    const std::string prefix = core::ToLowerText(c.filename().string());
    if (prefix.empty()) return;
    std::error_code ec;
    fs::directory_iterator it(c.parent_path(), ec);
    if (ec) return;
    std::vector<fs::path> beside;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path p = it->path();
      if (core::HasPrefix(core::ToLowerText(p.filename().string()), prefix) && isDir(p)) {
        beside.push_back(p);
      }
    }
    std::sort(beside.begin(), beside.end());
    for (const auto& p : beside) AddOne(p);
  }

  const std::vector<fs::path>& List() const { return list_; }

 private:
  void AddOne(const fs::path& p) {
    const fs::path c = clean(p);
    const std::string key = core::ToLowerText(c.string());
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
    if (isDir(c)) {
      for (const auto& q : list_) {
        std::error_code ec;
        if (fs::equivalent(c, q, ec) && !ec) return;
      }
    }
    keys_.push_back(key);
    list_.push_back(c);
  }

  std::vector<fs::path> list_;
  std::vector<std::string> keys_;
};

// noteSteam notes a Steam folder and then every library its
// steamapps/libraryfolders.vdf names. The library paths are only ever used
// as folders to look under.
void noteSteam(const fs::path& steam, std::vector<fs::path>& noted) {
  noted.push_back(steam);
  std::ifstream in(steam / "steamapps" / "libraryfolders.vdf", std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  for (auto& lib : internal::steamLibraryPaths(text)) noted.emplace_back(std::move(lib));
}

// winePrefixes lists the Wine prefixes that hold a drive_c, in this
// order: $WINEPREFIX, Wine's default ~/.wine, Lutris's game prefixes
// (~/Games/<game>), then Bottles' bottles (its own install's, then its
// Flatpak's), each group in name order.
std::vector<fs::path> winePrefixes(const Getenv& getenv) {
  std::vector<fs::path> out;
  const auto add = [&out](const fs::path& prefix) {
    if (!isDir(prefix / "drive_c")) return;
    const fs::path c = clean(prefix);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  };
  // addEach adds every prefix in a folder, in name order.
  const auto addEach = [&add](const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) add(p);
  };
  if (auto prefix = getenv("WINEPREFIX"); prefix && !prefix->empty()) add(*prefix);
  auto home = getenv("HOME");
  if (!home || home->empty()) return out;
  const fs::path h(*home);
  add(h / ".wine");
  addEach(h / "Games");
  addEach(h / ".local" / "share" / "bottles" / "bottles");
  addEach(h / ".var" / "app" / "com.usebottles.bottles" / "data" / "bottles" / "bottles");
  return out;
}

struct Ranked {
  std::string logs;
  int64_t at = 0;  // newest log's modification time, Unix ns; 0 without one
};

}  // namespace

namespace internal {

// A libraryfolders.vdf is Valve's KeyValues text: quoted (or bare) keys,
// each followed by a quoted value or a { } block, with // comments.
std::vector<std::string> steamLibraryPaths(std::string_view vdf) {
  std::vector<std::string> paths;
  size_t i = 0;
  // next reads one token: a string (quoted or bare) or a brace. Returns
  // false at the end of the text or at damage.
  enum class Kind { String, Open, Close };
  auto next = [&](Kind& kind, std::string& text) -> bool {
    for (;;) {
      while (i < vdf.size() && std::isspace(static_cast<unsigned char>(vdf[i]))) ++i;
      if (i >= vdf.size()) return false;
      if (vdf.compare(i, 2, "//") == 0) {
        size_t nl = vdf.find('\n', i);
        i = nl == std::string_view::npos ? vdf.size() : nl + 1;
        continue;
      }
      if (vdf[i] == '[') {  // a platform condition such as [$WIN32]: ignored
        size_t close = vdf.find(']', i);
        if (close == std::string_view::npos) return false;
        i = close + 1;
        continue;
      }
      break;
    }
    text.clear();
    char c = vdf[i];
    if (c == '{' || c == '}') {
      kind = c == '{' ? Kind::Open : Kind::Close;
      ++i;
      return true;
    }
    kind = Kind::String;
    if (c == '"') {
      for (++i; i < vdf.size(); ++i) {
        char d = vdf[i];
        if (d == '"') {
          ++i;
          return true;
        }
        if (d == '\\' && i + 1 < vdf.size() && (vdf[i + 1] == '\\' || vdf[i + 1] == '"')) d = vdf[++i];
        text += d;
      }
      return false;  // unterminated
    }
    while (i < vdf.size() && !std::isspace(static_cast<unsigned char>(vdf[i])) && vdf[i] != '"' &&
           vdf[i] != '{' && vdf[i] != '}') {
      text += vdf[i++];
    }
    return true;
  };

  Kind kind;
  std::string key, value;
  while (next(kind, key)) {
    if (kind != Kind::String) continue;  // braces between pairs
    if (!next(kind, value)) break;
    if (kind == Kind::String && core::EqualFold(key, "path") && !value.empty()) {
      paths.push_back(value);
    }
    // A key followed by "{" opens a block whose pairs are read in turn.
  }
  return paths;
}

}  // namespace internal

SearchRoots DefaultSearchRoots(const Getenv& getenv) {
  SearchRoots roots;
  for (const char* name : {"PUBLIC", "ProgramFiles(x86)", "ProgramFiles"}) {
    auto v = getenv(name);
    if (v && !v->empty()) roots.InstallRoots.push_back(*v);
  }
#ifdef _WIN32
  for (char drive = 'C'; drive <= 'Z'; ++drive) {
    std::string root = std::string(1, drive) + ":\\";
    if (!isDir(root)) continue;
    roots.InstallRoots.push_back(root);
    roots.InstallRoots.push_back(root + "Games");
  }
#endif
  // A Wine prefix's drive_c is searched as a Windows drive: its Public and
  // Program Files folders first, as Windows names them in PUBLIC and
  // ProgramFiles, then the drive and its Games folder.
  for (const fs::path& prefix : winePrefixes(getenv)) {
    const fs::path c = prefix / "drive_c";
    for (const fs::path& root :
         {c / "users" / "Public", c / "Program Files (x86)", c / "Program Files", c, c / "Games"}) {
      roots.InstallRoots.push_back(root.string());
    }
  }
  if (auto home = getenv("HOME"); home && !home->empty()) {
    const fs::path h(*home);
    roots.SteamFolders.push_back((h / ".steam" / "steam").string());
    roots.SteamFolders.push_back((h / ".local" / "share" / "Steam").string());
    roots.SteamFolders.push_back(
        (h / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam").string());
  }
  return roots;
}

SearchRoots DefaultSearchRoots() {
  return DefaultSearchRoots([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

std::vector<std::string> DetectLogDirectoriesUnder(const SearchRoots& roots) {
  Candidates candidates;
  std::vector<fs::path> steam;
  for (const auto& r : roots.InstallRoots) {
    const fs::path root(r);
    candidates.Add(root / "Daybreak Game Company" / "Installed Games" / "EverQuest II");
    candidates.Add(root / "Sony" / "Installed Games" / "EverQuest II");
    noteSteam(root / "Steam", steam);
    noteSteam(root / "SteamLibrary", steam);
  }
  for (const auto& s : roots.SteamFolders) noteSteam(fs::path(s), steam);
  for (const auto& s : steam) {
    candidates.Add(s / "steamapps" / "common" / "EverQuest 2");
    candidates.Add(s / "steamapps" / "common" / "EverQuest II");
  }

  std::vector<Ranked> ranked;
  for (const auto& c : candidates.List()) {
    if (!isDir(c)) continue;
    Ranked r{(c / "logs").string(), 0};
    if (auto newest = FindMostRecentLogFile(r.logs)) {
      if (auto at = internal::modTime(*newest)) r.at = *at;
    }
    ranked.push_back(std::move(r));
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.at > b.at; });
  std::vector<std::string> out;
  out.reserve(ranked.size());
  for (auto& r : ranked) out.push_back(std::move(r.logs));
  return out;
}

std::vector<std::string> DetectLogDirectories() { return DetectLogDirectoriesUnder(DefaultSearchRoots()); }

}  // namespace vantorel::reader
