/*
 * Answers the two log forms and the setup banner. A post is parsed, checked, written through the
 * settings face and then put in force through a port callback; after that the form's view is built
 * afresh from the ports, so the answer shows the state after the change. The free functions do the
 * list work: moreFolders tidies what was typed, serverLogs groups log files by server, and the two
 * data functions turn the views into what the templates read.
 */
#include "web/log_settings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "reader/logfinder.h"
#include "reader/logswitch.h"
#include "web/guard.h"
#include "web/routes.h"
#include "web/view.h"

namespace vantorel::web {

namespace fs = std::filesystem;

namespace {

// In seconds, and itself allowed. The refusal text in handleMainSettings spells the number out, so
// the two must change together.
constexpr int64_t kMaxWait = 3600;

// cleanPath is a folder's path after lexical cleaning, for comparing.
std::string cleanPath(std::string_view p) {
  std::string s(p);
  // Done before fs::path sees the text, because on POSIX systems a backslash is an ordinary
  // character of a name and would not separate folders.
  std::replace(s.begin(), s.end(), '\\', '/');
  // Normalising keeps a trailing separator, so the loop after it strips one: "/games/Beta/logs/"
  // ends as "/games/Beta/logs". The size test lets a bare "/" survive.
  s = fs::path(s).lexically_normal().generic_string();
  while (s.size() > 1 && s.ends_with('/')) s.pop_back();
  return s;
}

// The error_code overload makes a missing or unreadable path answer false where the other one
// would throw.
bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::vector<std::string> dirsOf(const LogStatus& st) {
  std::vector<std::string> out;
  if (!st.Dir.empty()) out.push_back(st.Dir);
  out.insert(out.end(), st.More.begin(), st.More.end());
  return out;
}

}  // namespace

View logSettingsData(const LogSettingsView& s) {
  View v;
  v.set("file", s.Status.File);
  v.set("hasFile", View(!s.Status.File.empty()));
  // A known file wins over the Waiting flag, so the form cannot show both states at once.
  v.set("waiting", View(s.Status.File.empty() && s.Status.Waiting));
  v.set("logDirectory", s.Status.Dir);
  v.set("moreText", s.MoreText);
  ViewList found;
  for (const std::string& f : s.Found) {
    View o;
    o.set("path", f);
    found.push_back(o);
  }
  v.set("found", found);
  v.set("canBrowse", View(s.CanBrowse));
  v.set("saved", View(s.Saved));
  v.set("error", s.Error);
  v.set("hasError", View(!s.Error.empty()));
  return v;
}

View mainSettingsData(const MainSettingsView& m) {
  View v;
  ViewList servers;
  for (const ServerLogsView& s : m.Servers) {
    View o;
    o.set("label", s.Server.empty() ? std::string("Logs folder") : s.Server);
    // handleMainSettings cuts this "main_" prefix off again to get the server back, so both sides
    // must keep it. Logs right in a logs folder give plain "main_".
    o.set("fieldName", "main_" + s.Server);
    o.set("noMain", View(s.Main.empty()));
    ViewList chars;
    for (const CharacterLogView& c : s.Characters) {
      // Case is ignored here, so a main saved as "aldar" still selects Aldar.
      View ch = optionView(c.Name, c.Name, core::EqualFold(c.Name, s.Main));
      ch.set("current", View(c.Current));
      chars.push_back(ch);
    }
    o.set("characters", chars);
    servers.push_back(o);
  }
  v.set("servers", servers);
  v.set("hasServers", View(!m.Servers.empty()));
  v.set("idle", std::to_string(m.MainIdleSec));
  v.set("saved", View(m.Saved));
  v.set("error", m.Error);
  v.set("hasError", View(!m.Error.empty()));
  return v;
}

// Works on the text alone and does not touch the disk, so two links to one folder count as two
// folders.
bool hasFolder(const std::vector<std::string>& folders, std::string_view folder) {
  const std::string want = cleanPath(folder);
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return cleanPath(f) == want; });
}

std::vector<std::string> moreFolders(std::string_view text, std::string_view added, std::string_view main) {
  std::vector<std::string_view> lines = core::Split(text, "\n");
  lines.push_back(added);
  std::vector<std::string> out;
  // Starting with the main folder makes a repeat of it drop out like any other repeat, while it
  // stays out of the result.
  std::vector<std::string> seen{std::string(main)};
  for (std::string_view line : lines) {
    std::string f = unquote(line);
    if (f.empty() || hasFolder(seen, f)) continue;
    seen.push_back(f);
    // The first spelling is kept as typed, less its quotes and outer space; the cleaned form
    // serves for comparing and is not stored.
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<ServerLogsView> serverLogs(const std::vector<std::string>& folders, std::string_view current,
                                       const std::map<std::string, std::string>& mains) {
  std::map<std::string, ServerLogsView> byServer;
  for (const auto& [path, size] : reader::LogSizes(folders)) {
    const std::string name = reader::DerivePlayerNameFromFilename(path);
    // Skipped before byServer is touched, so a server with nothing but archived logs gets no
    // entry.
    if (name.empty() || reader::IsArchivedLog(path)) continue;
    const std::string server = reader::ServerFromPath(path);
    ServerLogsView& s = byServer[server];
    s.Server = server;
    if (auto m = mains.find(server); m != mains.end()) s.Main = m->second;
    // One character may have logs in several folders. They share one row, which is marked current
    // if any of them is the file being read.
    auto it = std::find_if(s.Characters.begin(), s.Characters.end(),
                           [&](const CharacterLogView& c) { return c.Name == name; });
    if (it == s.Characters.end()) it = s.Characters.insert(s.Characters.end(), CharacterLogView{name, false});
    if (path == current) it->Current = true;
  }
  std::vector<ServerLogsView> out;
  for (auto& [server, s] : byServer) {
    // With a single character there is no main to choose. The count is taken after all files are
    // grouped, since a server's logs may be spread over folders.
    if (s.Characters.size() < 2) continue;
    std::sort(s.Characters.begin(), s.Characters.end(),
              [](const CharacterLogView& a, const CharacterLogView& b) { return a.Name < b.Name; });
    out.push_back(std::move(s));
  }
  return out;
}

void LogSettingsFamily::Register(RouteTable& table) const {
  table.Add("POST", "/settings/logs", "handleLogSettings", this, &LogSettingsFamily::handleLogSettings);
  table.Add("POST", "/settings/logs/main", "handleMainSettings", this, &LogSettingsFamily::handleMainSettings);
  table.Add("GET", "/setup/status", "handleSetupStatus", this, &LogSettingsFamily::handleSetupStatus);
}

std::optional<LogSettingsView> LogSettingsFamily::logSettingsView(const Request& r) const {
  if (!s_.Ports.LogStatusOf) return std::nullopt;
  LogSettingsView v;
  v.Status = s_.Ports.LogStatusOf();
  v.CanBrowse = s_.Ports.PickPath && isLocalRequest(r);
  v.DirExists = !v.Status.Dir.empty() && isFolder(v.Status.Dir);
  v.MoreText = core::Join(v.Status.More, "\n");
  if (s_.Ports.FoundLogDirs) {
    const std::vector<std::string> dirs = dirsOf(v.Status);
    for (const std::string& f : s_.Ports.FoundLogDirs()) {
      if (!hasFolder(dirs, f)) v.Found.push_back(f);
    }
  }
  return v;
}

std::optional<MainSettingsView> LogSettingsFamily::mainSettingsView() const {
  if (!s_.Ports.Mains || !s_.Ports.LogStatusOf) return std::nullopt;
  const LogStatus st = s_.Ports.LogStatusOf();
  const auto [mains, wait] = s_.Ports.Mains();
  MainSettingsView v;
  v.Servers = serverLogs(dirsOf(st), st.File, mains);
  // Returning none here lets a caller leave the form out when no server offers a choice.
  if (v.Servers.empty()) return std::nullopt;
  v.MainIdleSec = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return v;
}

void LogSettingsFamily::handleLogSettings(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  const std::string dir = unquote(formField(*form, "log_directory"));
  // The main folder goes in too, so repeating it in the text box or the added path is dropped and
  // not saved twice.
  const std::vector<std::string> more = moreFolders(formField(*form, "more_log_directories"), formField(*form, "add"), dir);
  std::string error;
  if (dir.empty()) {
    error = "Enter the EQ2 logs folder.";
  } else if (!s_.Ports.UseLogDirectory) {
    error = "The logs folder can't be changed in this mode.";
  } else {
    std::vector<std::string> all{dir};
    all.insert(all.end(), more.begin(), more.end());
    // Every folder has to exist before anything is saved; the first one missing is named and the
    // whole change is refused.
    for (const std::string& f : all) {
      if (!isFolder(f)) {
        error = "No folder by that name on this computer: " + f;
        break;
      }
    }
    if (error.empty()) {
      // Saving comes before UseLogDirectory, so a failed save leaves the folders in use as they
      // were.
      auto st = s_.Settings.Update([&](config::Config& c) {
        c.LogDirectory = dir;
        c.MoreLogDirectories = more;
      });
      if (!st) {
        error = st.error().message();
      } else {
        s_.Ports.UseLogDirectory(dir, more);
      }
    }
  }
  // Read after the change is in force, so a successful answer lists the new folders and drops them
  // from the found ones. Without log state an empty view carries the error.
  LogSettingsView v = logSettingsView(r).value_or(LogSettingsView{});
  if (!error.empty()) {
    // What was typed stays in the form.
    v.Error = error;
    v.Status.Dir = dir;
    v.MoreText = core::Join(more, "\n");
  } else {
    v.Saved = true;
  }
  s_.Render.partial(w, "log_settings", logSettingsData(v));
}

void LogSettingsFamily::handleMainSettings(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  std::map<std::string, std::string> mains;
  for (const auto& [key, value] : *form) {
    // The wait's field shares the prefix and would otherwise be taken for a server called
    // "idle_seconds".
    if (!key.starts_with("main_") || key == "main_idle_seconds") continue;
    const std::string character(core::TrimSpace(value));
    // A blank choice leaves the server out, and as the new map replaces the saved one whole, that
    // clears its main. "main_Halls=&main_=Eli" gives just {"": "Eli"}.
    if (!character.empty()) mains[key.substr(5)] = character;
  }
  const auto wait = core::ParseInt(core::TrimSpace(formField(*form, "main_idle_seconds")));
  // Text that is no number counts as 0 and is accepted, not refused.
  const int64_t seconds = wait ? *wait : 0;
  std::string error;
  if (!s_.Ports.UseMains) {
    error = "The main character can't be set in this mode.";
  } else if (seconds < 0 || seconds > kMaxWait) {
    error = "The wait must be between 0 and 3600 seconds.";
  } else if (auto st = s_.Settings.Update([&](config::Config& c) {
               c.MainCharacters = mains;
               c.MainLogIdleSeconds = seconds;
             });
             !st) {
    error = st.error().message();
  } else {
    // Reached when the save in the condition above succeeded, so settings and follower do not part
    // ways on a failed save.
    s_.Ports.UseMains(mains, seconds);
  }
  // Unlike the logs form, a refused post shows the mains in force and not what was chosen.
  MainSettingsView v = mainSettingsView().value_or(MainSettingsView{});
  v.Error = error;
  v.Saved = error.empty();
  s_.Render.partial(w, "main_settings", mainSettingsData(v));
}

void LogSettingsFamily::handleSetupStatus(const Request& r, Response& w) const {
  const auto v = logSettingsView(r);
  if (!v || !v->Status.Waiting) {
    // 286 tells the page's request library to stop asking.
    w.status = 286;
    return;
  }
  View b;
  b.set("dir", v->Status.Dir);
  b.set("hasDir", View(!v->Status.Dir.empty()));
  b.set("dirExists", View(v->DirExists));
  // Separates a folder that is set but absent from one that was not set at all, as the banner
  // words them differently.
  b.set("dirMissing", View(!v->Status.Dir.empty() && !v->DirExists));
  s_.Render.partial(w, "setup_banner", b);
}

}  // namespace vantorel::web
