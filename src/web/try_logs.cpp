/*
 * Runs one trigger's pattern over a character's log files and renders what it would have matched.
 * The handler turns the posted form into a trigger, settles whether there is anything to search,
 * then gives searchLogs the file list, a compiled matcher and a deadline. The search fills a
 * TryLogsView with totals, places and sample lines, and tryLogsData flattens that view into
 * template values. Errors and notes travel in the same view, so every outcome but an unreadable
 * form ends in one partial. File order matters: the sample lines are the latest only because
 * tryLogFiles sorts by modification time.
 */
#include "web/try_logs.h"
#include "web/routes.h"

#include <string.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file.h"
#include "core/strings.h"
#include "engine/fight_reader.h"
#include "reader/logswitch.h"
#include "reader/reader.h"
#include "regex/header.h"
#include "web/funcs.h"
#include "web/pages.h"
#include "web/request.h"
#include "web/triggers_builder.h"
#include "web/try_logs_action.h"

namespace vantorel::web {

namespace fs = std::filesystem;

namespace {

// The deadline is looked at once per block of lines: a clock read per
// line would cost more than most lines' matching.
constexpr uint64_t kLinesPerCheck = 65536;
// Limits the rows only; the total number of places still reaches the page, along with a flag that
// there are more.
constexpr size_t kPlacesShown = 8;

// DayOf gives a time's local day, remembering the last one: matches come
// in runs on one day.
class DayOf {
 public:
  struct Day {
    core::Time Midnight;
    std::string Key;  // year-month-day
  };
  // The returned reference points into this object and a later call may overwrite it, so use it
  // before asking about another time. In UTC, 1704110400 gives the key 2024-01-01 and caches the
  // range from 1704067200 up to, but not including, 1704153600.
  const Day& operator()(core::Time t) {
    const int64_t s = t.Unix();
    if (known_ && s >= from_ && s < to_) return day_;
    std::tm tm = t.Local();
    day_.Key = fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // Minus one makes mktime work out whether daylight saving applies at midnight, which can
    // differ from the hour t fell in.
    tm.tm_isdst = -1;
    std::tm next = tm;
    from_ = static_cast<int64_t>(std::mktime(&tm));
    // mktime carries a day past the month's end into the next month. Stepping by calendar day, not
    // by 86400 seconds, keeps days of 23 or 25 hours right.
    next.tm_mday += 1;
    to_ = static_cast<int64_t>(std::mktime(&next));
    day_.Midnight = core::Time::FromUnix(from_);
    known_ = true;
    return day_;
  }

 private:
  bool known_ = false;
  int64_t from_ = 0, to_ = 0;
  Day day_;
};

bool passed(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() >= deadline; }

// The day is appended as a number because %d would pad it: Jan 1, not Jan 01.
std::string shortDay(core::Time t) { return t.Format("%b ") + std::to_string(t.Local().tm_mday); }

}  // namespace

core::Time lineTime(std::string_view line) {
  if (!line.starts_with('(')) return {};
  return regex::ParseHeader(line).At().value_or(core::Time{});
}

std::vector<TryLogFile> tryLogFiles(std::string_view current) {
  std::vector<TryLogFile> out;
  if (current.empty()) return out;
  const std::string who = core::ToLowerText(reader::DerivePlayerNameFromFilename(current));
  fs::path dir = fs::path(current).parent_path();
  // A bare file name has no parent path, and an empty path can't be listed.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    const fs::directory_entry& e = *it;
    std::error_code stat;
    const bool folder = e.is_directory(stat);
    // An entry that can't be examined is passed over; it doesn't end the listing.
    if (stat || folder) continue;
    const std::string name = e.path().filename().string();
    if (!core::ToLowerText(name).ends_with(".txt")) continue;
    if (core::ToLowerText(reader::DerivePlayerNameFromFilename(name)) != who) continue;
    const fs::file_time_type mod = e.last_write_time(stat);
    if (stat) continue;
    out.push_back(TryLogFile{.path = e.path().string(), .mod = mod});
  }
  std::stable_sort(out.begin(), out.end(), [](const TryLogFile& a, const TryLogFile& b) { return a.mod > b.mod; });
  return out;
}

std::vector<TryLogsPlace> sortedPlaces(std::vector<TryLogsPlace> places) {
  std::stable_sort(places.begin(), places.end(),
                   [](const TryLogsPlace& a, const TryLogsPlace& b) { return a.Day > b.Day; });
  return places;
}

bool searchLogs(const std::vector<TryLogFile>& files, const triggers::LineMatcher& matcher, TryLogsView& view,
                std::chrono::steady_clock::time_point deadline) {
  // Indexes stay valid while Places grows, where pointers would not. Reordering Places would break
  // them, so sorting waits until the search ends.
  std::map<std::string, size_t> placeOf;  // zone "|" day → its index in view.Places
  DayOf dayOf;
  // Shared by the files to reuse its strings. The count of kept lines restarts for each file, so
  // only slots that file has written are read back.
  std::vector<std::string> window(kTryLogsLines);  // the file's last matching lines, a ring
  for (size_t i = 0; i < files.size(); ++i) {
    core::Result<core::File> file = core::File::Open(files[i].path);
    if (!file) continue;
    ++view.Files;
    std::string zone;
    // The zone of the previously read file must not carry over, so each file starts with an empty
    // name and the matcher is asked about that too.
    bool allowed = matcher.ZoneAllows(zone);
    uint64_t kept = 0;  // matching lines of this file; the ring holds the last of them
    // keep hands the file's window to the answer, newest first.
    auto keep = [&] {
      const uint64_t n = std::min<uint64_t>(kept, kTryLogsLines);
      for (uint64_t k = 0; k < n && view.Lines.size() < kTryLogsLines; ++k) {
        // With 40 matches the newest line is in slot 39 % 15 = 9 and the fifteenth newest in slot
        // 25 % 15 = 10. Older files only fill the room that newer ones left.
        view.Lines.push_back(std::move(window[(kept - 1 - k) % kTryLogsLines]));
      }
    };
    // Reading stops at the next line once the deadline has passed.
    std::stop_source stop;
    uint64_t count = 0;
    (void)reader::ParseReader(
        *file,
        [&](std::string_view line) {
          if (stop.stop_requested()) return;
          // The count restarts with each file, so a file of fewer than 65536 lines is read to its
          // end whatever the clock says.
          if (++count % kLinesPerCheck == 0 && passed(deadline)) {
            stop.request_stop();
            return;
          }
          // A plain byte search comes first so that extraction runs only on lines holding the
          // words. The zone changes before matching, so an entry line is itself judged by the zone
          // it names.
          if (::memmem(line.data(), line.size(), regex::kZoneEntryWords.data(), regex::kZoneEntryWords.size())) {
            if (auto z = regex::ExtractZoneFromLine(line)) {
              zone = std::move(*z);
              allowed = matcher.ZoneAllows(zone);
            }
          }
          if (!allowed || !matcher.Match(line)) return;
          const core::Time at = lineTime(line);
          if (view.From.IsZero() || at < view.From) view.From = at;
          if (view.To.IsZero() || at > view.To) view.To = at;
          const DayOf::Day& day = dayOf(at);
          // The size passed in is the index a new place is about to get; for a known key it is
          // ignored.
          auto [place, made] = placeOf.try_emplace(zone + "|" + day.Key, view.Places.size());
          if (made) view.Places.push_back(TryLogsPlace{.Zone = zone, .Day = day.Midnight});
          ++view.Places[place->second].Count;
          ++view.Matches;
          window[kept % kTryLogsLines].assign(line);
          ++kept;
        },
        stop.get_token());
    // Cut off inside a file, the search still hands over what it found, but reports false even if
    // this was the last file.
    if (stop.stop_requested()) {
      keep();
      view.Places = sortedPlaces(std::move(view.Places));
      return false;
    }
    keep();
    if (passed(deadline)) {
      view.Places = sortedPlaces(std::move(view.Places));
      // Being late after the last file leaves nothing unread, so that still counts as complete.
      return i + 1 == files.size();
    }
  }
  view.Places = sortedPlaces(std::move(view.Places));
  return true;
}

View tryLogsData(const TryLogsView& v) {
  View d;
  d.set("error", v.Error);
  d.set("hasError", View(!v.Error.empty()));
  d.set("note", v.Note);
  d.set("hasNote", View(v.Error.empty() && !v.Note.empty()));
  d.set("answer", View(v.Error.empty() && v.Note.empty()));
  d.set("any", View(v.Matches > 0));
  d.set("matches", std::to_string(v.Matches));
  d.set("one", View(v.Matches == 1));
  d.set("logs", View(v.Files > 1));
  d.set("inZone", View(v.InZone));
  d.set("zone", v.Zone);
  std::string dates;
  if (v.Matches > 0) {
    dates = shortDay(v.From);
    // Matches on a single day read as "Jan 1", a longer span as "Jan 1 to Jan 3".
    if (const std::string to = shortDay(v.To); to != dates) dates += " to " + to;
  }
  d.set("dates", dates);
  d.set("stopped", View(v.Stopped));
  ViewList places;
  for (size_t i = 0; i < v.Places.size() && i < kPlacesShown; ++i) {
    const TryLogsPlace& p = v.Places[i];
    View row;
    row.set("day", p.Day.Format("%a %b ") + std::to_string(p.Day.Local().tm_mday));
    row.set("zone", p.Zone);
    row.set("unknown", View(p.Zone.empty()));
    row.set("count", std::to_string(p.Count));
    places.push_back(row);
  }
  d.set("places", places);
  d.set("hasPlaces", View(!v.Places.empty()));
  d.set("more", View(v.Places.size() > kPlacesShown));
  d.set("placeCount", std::to_string(v.Places.size()));
  d.set("zoneHelp", View(v.Places.empty() && v.InZone));
  ViewList lines;
  for (const std::string& l : v.Lines) {
    View row;
    row.set("line", l);
    lines.push_back(row);
  }
  d.set("lines", lines);
  d.set("hasLines", View(!v.Lines.empty()));
  d.set("lineCount", std::to_string(v.Lines.size()));
  d.set("ofMatches", View(static_cast<int64_t>(v.Lines.size()) < v.Matches));
  return d;
}

// ---- Handler ----------------------------------------------------------------------

void TryLogsAction::handleTryLogs(const Request& r, Response& w) const {
  auto parsed = parseForm(r.body);
  if (!parsed) return Error(w, 400, "invalid form");
  FormValues form;
  for (auto& [k, val] : *parsed) form.emplace(k, std::move(val));
  triggers::Trigger t = triggerFromForm(form);
  // An emote or chat trigger reads its own part of a line, as it does live.
  if (auto kind = form.find("startOn"); kind != form.end() && (kind->second == "emote" || kind->second == "chat")) {
    t.StartOn = kind->second;
  }
  TryLogsView v;
  std::vector<TryLogFile> files;
  // Called only once the trigger kind and pattern have passed, so a request that can't be searched
  // never asks for the log's status.
  const auto current = [&] { return deps_.Services->Ports.LogStatusOf ? deps_.Services->Ports.LogStatusOf().File : deps_.Services->Options.LogFile; };
  if (t.StartOn == "ability") {
    v.Note = "Testing against your logs works for log-line triggers; an ability trigger goes off whenever that "
             "ability lands.";
  } else if (core::TrimSpace(t.Pattern).empty()) {
    v.Note = "Enter a log pattern first.";
  } else if (files = tryLogFiles(current()); files.empty()) {
    v.Note = "There's no log to search yet.";
  }
  if (v.Note.empty()) {
    const engine::EncounterTracker* tracker = deps_.Services->Ports.Tracker;
    const std::string player = tracker != nullptr ? tracker->GetPlayerName() : std::string();
    auto matcher = triggers::NewLineMatcher(t, player);
    if (!matcher) {
      v.Error = "The pattern isn't valid: " + matcher.error().message();
    } else {
      const std::string_view cat = core::TrimSpace(t.Category);
      // This only steers the page's wording; the search itself goes by the matcher's own zone
      // answer.
      v.InZone = t.ZoneRestricted && !cat.empty() && !core::EqualFold(cat, "General");
      v.Zone = t.Category;
      const auto budget = deps_.Services->Ports.TryLogsBudget.value_or(kTryLogsBudget);
      // The clock starts here, after the files are listed and the pattern compiled, so the budget
      // covers the search alone.
      v.Stopped = !searchLogs(files, *matcher, v, std::chrono::steady_clock::now() + budget);
    }
  }
  deps_.Services->Render.partial(w, "trigger_try_logs", tryLogsData(v));
}

void TryLogsAction::Register(RouteTable& table) const {
  table.Add("POST", "/triggers/try-logs", "handleTryLogs", this, &TryLogsAction::handleTryLogs);
}

}  // namespace vantorel::web
