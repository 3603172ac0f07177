/*
 * Supports importing a log: lists the logs to choose from, settles whose log it is, matches parsed
 * fights against stored spans, and turns a running job's state into display text. A job's byte and
 * line counts are atomics read without its lock, while its results and done flag are guarded by
 * mu. Cancelling only sets a flag and requests a stop; the job still counts as writing to its
 * session until done is set.
 */
#include "web/import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "reader/logfinder.h"
#include "reader/logswitch.h"
#include "web/fight_log.h"
#include "web/funcs.h"
#include "web/statlab_page.h"

namespace vantorel::web {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMiB = 1024 * 1024;

std::string baseName(std::string_view path) {
  // Accepts both separators, so a Windows path works too; a path without one is returned whole.
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string monthDay(core::Time t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = t.Local();
  return fmt::format("{} {} {:02d}:{:02d}", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min);
}

core::Result<size_t> CountingReader::Read(char* buf, size_t n) {
  auto got = in_.Read(buf, n);
  // Only successful reads count, by the bytes really delivered. Relaxed order is enough for a
  // plain tally that guards no other data.
  if (got) n_.fetch_add(static_cast<int64_t>(*got), std::memory_order_relaxed);
  return got;
}

ImportProgress ImportJob::progress(core::Time now) const {
  ImportProgress p;
  p.Name = Name;
  p.Owner = Owner;
  p.MinSecs = MinSecs;
  p.Cancelled = stopped.load();
  int64_t bytes = read.load();
  const int64_t count = lines.load();
  std::lock_guard lock(mu);
  p.Fights = fights;
  p.Saved = saved;
  p.Dupes = dupes;
  p.Restats = restats;
  p.Upgraded = upgraded;
  p.OtherView = otherView;
  p.Short = shortFights;
  p.Done = done;
  // Multiplying first keeps the integer division from giving 0: 50 of 200 bytes is 5000 / 200 =
  // 25. An empty log skips the division.
  if (Size > 0) p.Percent = std::min<int64_t>(100, bytes * 100 / Size);
  // A successful import shows as complete even if the byte count differs from Size; a failed or
  // cancelled one keeps the point it reached.
  if (done && !err && !p.Cancelled) {
    p.Percent = 100;
    bytes = Size;
  }
  p.Read = fmt::format("{} of {}", sizeText(bytes), sizeText(Size));
  const core::Time end = done ? finished : now;
  const core::Duration elapsed = end.Sub(Started);
  p.Elapsed = elapsedText(elapsed);
  p.Lines = commas(count);
  const double secs = std::chrono::duration<double>(elapsed).count();
  // No rate is shown during the first second, when it would jump about. A finished job always gets
  // one, and the 0.001 floor prevents dividing by zero.
  if (secs >= 1 || done) p.PerSecond = perSecondText(static_cast<double>(count) / std::max(secs, 0.001));
  if (err) p.Error = err->message();
  if (!sessionID.empty() && saved > 0) {
    p.OpenURL = pageURL({"encounters"}, {{"session", sessionID}, {"view", "session"}});
  }
  return p;
}

bool ImportJob::Done() const {
  std::lock_guard lock(mu);
  return done;
}

bool ImportJob::writesTo(std::string_view session) const {
  std::lock_guard lock(mu);
  return !done && sessionID == session;
}

bool ImportJob::cancel() {
  bool was = false;
  // The exchange succeeds for one caller only, so repeated or simultaneous cancels return false.
  if (!stopped.compare_exchange_strong(was, true)) return false;
  stop.request_stop();
  return true;
}

core::Result<std::string> logOwner(std::string_view path, std::string_view typed) {
  // A name found in the file name wins, and the typed one is then not even checked.
  if (std::string named = reader::DerivePlayerNameFromFilename(path); !named.empty()) return named;
  const std::string_view name = core::TrimSpace(typed);
  if (name.empty()) {
    return core::Fail(core::Errorf(
        "{} doesn't say whose log it is (a name like eq2log_Name.txt does). Fill in whose log it is: the "
        "character who wrote it.",
        baseName(path)));
  }
  std::string out;
  bool first = true;
  for (std::string_view rest = name; !rest.empty();) {
    const core::utf8::Decoded d = core::utf8::DecodeRune(rest);
    // Rejects broken UTF-8 as well as digits and inner spaces, so "Bob Smith" fails while "bOB"
    // becomes "Bob".
    if (d.rune == core::utf8::kRuneError || !core::IsLetter(d.rune)) {
      return core::Fail(
          core::Errorf("{} isn't a character's name: letters only, as in the game.", core::Quote(typed)));
    }
    core::utf8::AppendRune(out, first ? core::ToUpper(d.rune) : core::ToLower(d.rune));
    first = false;
    rest.remove_prefix(d.size);
  }
  return out;
}

bool sameFight(const models::Encounter& fight, const storage::Span& span) {
  constexpr core::Duration kSlack = std::chrono::seconds(1);
  if (fight.Title == span.Title) {
    // With equal titles an overlap is enough, stretched by the slack: a fight ending at 10:00:30.0
    // matches a span starting at 10:00:30.5, but not one starting at 10:00:31.0.
    return span.Start.Before(fight.EndTime.Add(kSlack)) && fight.StartTime.Before(span.End.Add(kSlack));
  }
  auto near = [&](core::Time a, core::Time b) {
    const core::Duration d = a.Sub(b);
    return (d < core::Duration::zero() ? -d : d) < kSlack;
  };
  // With different titles both ends must lie less than a second apart; mere overlap could join two
  // separate fights.
  return near(fight.StartTime, span.Start) && near(fight.EndTime, span.End);
}

std::string sizeText(int64_t bytes) {
  if (bytes >= kMiB) return fmt::format("{:.0f} MB", static_cast<double>(bytes) / kMiB);
  // Rounds up, so 1 byte shows as 1 KB and only zero or a negative size shows as 0 KB.
  return fmt::format("{} KB", (std::max<int64_t>(bytes, 0) + 1023) / 1024);
}

std::string elapsedText(core::Duration d) {
  int64_t s = std::chrono::round<std::chrono::seconds>(d).count();
  // A clock set back during the import can make the duration negative.
  if (s < 0) s = 0;
  const int64_t h = s / 3600, m = s / 60 % 60, sec = s % 60;
  if (h > 0) return fmt::format("{}h{}m{}s", h, m, sec);
  if (m > 0) return fmt::format("{}m{}s", m, sec);
  return fmt::format("{}s", sec);
}

std::string perSecondText(double perSecond) {
  // Converting NaN or infinity to an integer is undefined, so they become 0 first.
  if (!std::isfinite(perSecond) || perSecond < 0) perSecond = 0;
  double v = std::round(perSecond);  // halves away from zero
  if (v >= 1000) {
    // Keeps three significant digits: 12,345 has log10 about 4.09, so unit is 10^2 and the result
    // is 12,300.
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - 2);
    v = std::round(perSecond / unit) * unit;
  }
  return commas(static_cast<int64_t>(v));
}

double importMinSecs(std::string_view text) {
  auto v = core::ParseFloat(core::TrimSpace(text));
  // Blank, malformed, negative or infinite input counts as 0 instead of an error.
  if (!v || !std::isfinite(*v) || *v < 0) return 0;
  return *v;
}

std::vector<LogChoice> importLogChoices(const std::vector<std::string>& folders, std::string_view current) {
  std::vector<LogChoice> out;
  const reader::Sizes sizes = reader::LogSizes(folders);
  for (const auto& [path, size] : sizes) {
    if (!reader::IsCharacterLog(path)) continue;
    LogChoice c;
    c.Path = path;
    c.Name = baseName(path);
    c.Size = sizeText(size);
    c.Current = path == current;
    for (size_t i = 0; i < folders.size(); ++i) {
      if (folders[i].empty()) continue;
      const fs::path rel = fs::path(path).lexically_relative(fs::path(folders[i]));
      const std::string r = rel.generic_string();
      // An empty or ".." result means the log lies outside this folder; the first folder that
      // contains it supplies the label.
      if (rel.empty() || r.starts_with("..")) continue;
      std::string folder = rel.parent_path().generic_string();
      if (folder == ".") folder.clear();
      if (i > 0) {
        // Logs beyond the first folder are labelled with the directory above theirs:
        // /games/b/logs/x/f.txt under /games/b/logs gives "b/x". Trailing slashes must go first,
        // or parent_path would only strip the slash and yield "logs".
        std::string dir = fs::path(folders[i]).lexically_normal().generic_string();
        while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
        const std::string parent = fs::path(dir).parent_path().filename().string();
        folder = folder.empty() ? parent : parent + "/" + folder;
      }
      c.Folder = folder;
      break;
    }
    struct stat st {};
    // If stat fails, the log stays in the list with its default Modified time.
    if (::stat(path.c_str(), &st) == 0) {
      c.Modified = core::Time::FromUnixNano(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                                            st.st_mtim.tv_nsec);
    }
    if (const LogSpan span = spanOf(path); !span.First.IsZero() && !span.Last.IsZero()) {
      c.Covers = monthDay(span.First) + " – " + monthDay(span.Last);
    }
    out.push_back(std::move(c));
  }
  // Newest first; the stable sort keeps logs with equal times in the order LogSizes gave them.
  std::stable_sort(out.begin(), out.end(),
                   [](const LogChoice& a, const LogChoice& b) { return a.Modified.After(b.Modified); });
  return out;
}

}  // namespace vantorel::web
