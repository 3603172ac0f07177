/*
 * Keeps loot rows as JSON lines in one file per month, and the tags of rows in a separate JSON
 * file. Append turns a LootEntry into a savedRow and then into one line for the journal of its UTC
 * month; Load goes the other way through readMonth and fromSaved. A bad line costs only that line,
 * and a file that cannot be read does not stop the later ones, so rows can come back together with
 * an error. The open journals in files_ are shared by Append and Close under mu_.
 */
#include "loot/ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/strings.h"

namespace vantorel::loot {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTagsFile = "tags.json";
constexpr std::string_view kTagsBad = "tags.json.bad";
// In bytes, 1048576, without the line's newline; readMonth gives up on a file at the first longer
// line.
constexpr size_t kMaxLine = 1 << 20;

// savedRow is one line of a month file: the row without its item data,
// its tag or anything the engine derives.
struct savedRow {
  int64_t T = 0;
  std::string Zone;
  int64_t Run = 0;
  std::string Who;
  std::string By;
  std::string Item;
  int64_t ID1 = 0;
  int64_t ID2 = 0;
  int64_t Qty = 0;
  std::string Src;
  std::string How;
  std::string Lo;
  std::vector<int64_t> Adorn;
  std::vector<double> Loc;
};

// These names are the format on disk, used for both writing and reading, so a changed name would
// no longer match lines already saved.
template <typename V, core::RecordOf<savedRow> R>
void JSONFields(V& v, R& r) {
  v("t", r.T);
  v("zone", r.Zone, core::Omit::kEmpty);
  v("run", r.Run, core::Omit::kEmpty);
  v("who", r.Who);
  v("by", r.By, core::Omit::kEmpty);
  v("item", r.Item);
  v("id1", r.ID1);
  v("id2", r.ID2);
  v("qty", r.Qty);
  v("src", r.Src, core::Omit::kEmpty);
  v("how", r.How);
  v("lo", r.Lo, core::Omit::kEmpty);
  v("adorn", r.Adorn, core::Omit::kEmpty);
  v("loc", r.Loc, core::Omit::kEmpty);
}

savedRow toSaved(const LootEntry& e) {
  savedRow r;
  r.T = e.Timestamp.Unix();
  r.Zone = e.Zone;
  r.Run = e.ZoneEntered.Unix();
  r.Who = e.Player;
  r.By = e.SeenBy;
  r.Item = e.ItemName;
  r.ID1 = e.RawID1;
  r.ID2 = e.RawID2;
  r.Qty = e.Quantity;
  r.Src = e.Source;
  r.How = e.Action;
  r.Lo = e.LeaderOnly;
  r.Adorn.reserve(e.Adorns.size());
  // Only the raw numbers are saved; fromSaved works the census ids out again and leaves names and
  // tiers empty for item data to fill.
  for (const Adornment& a : e.Adorns) r.Adorn.push_back(a.RawID);
  r.Loc = e.Loc;
  return r;
}

// unixTime reads a saved second; 0 is the zero time.
bool unixTime(int64_t sec, core::Time& out) {
  if (!core::Time::UnixInRange(sec)) return false;
  out = core::Time::FromUnix(sec);
  return true;
}

// fromSaved makes the row of a saved line; false when its times cannot be
// held (no line this program writes has such).
bool fromSaved(savedRow&& r, LootEntry& e) {
  // On failure e may already hold one of the times, so the caller must drop it.
  if (!unixTime(r.T, e.Timestamp) || !unixTime(r.Run, e.ZoneEntered)) return false;
  // The zero time gets a fixed text, whatever the local zone.
  e.FormattedTime = e.Timestamp.IsZero() ? "00:00:00" : e.Timestamp.Format("%H:%M:%S");
  e.Zone = std::move(r.Zone);
  e.Player = std::move(r.Who);
  e.SeenBy = std::move(r.By);
  e.ItemName = std::move(r.Item);
  e.RawID1 = r.ID1;
  e.RawID2 = r.ID2;
  e.CensusID = internal::censusID(r.ID1);
  e.Quantity = r.Qty;
  e.Source = std::move(r.Src);
  e.Action = std::move(r.How);
  e.LeaderOnly = std::move(r.Lo);
  e.Adorns.reserve(r.Adorn.size());
  for (int64_t raw : r.Adorn) e.Adorns.push_back(Adornment{raw, internal::censusID(raw), {}, {}});
  // A list of another length is ignored, which leaves Loc empty, the form for an unknown place.
  if (r.Loc.size() == 3) e.Loc = std::move(r.Loc);
  return true;
}

// monthOf names the month file of a row: its time's month in UTC.
std::string monthOf(core::Time t) {
  if (t.IsZero()) return "0001-01";  // the month the zero time falls in
  const std::time_t sec = static_cast<std::time_t>(t.Unix());
  std::tm tm{};
  ::gmtime_r(&sec, &tm);
  // tm_year counts from 1900 and tm_mon from 0: second 1700000000 gives 123 and 10, so "2023-11".
  // Using UTC keeps a row's file the same when the local zone changes.
  return fmt::format("{:04}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1);
}

std::string wantText(core::JSONWant w) {
  switch (w) {
    case core::JSONWant::kBool: return "true or false";
    case core::JSONWant::kInt: return "a whole number";
    case core::JSONWant::kNumber: return "a number";
    case core::JSONWant::kText: return "text";
    case core::JSONWant::kTime: return "a time";
    case core::JSONWant::kList: return "a list";
    case core::JSONWant::kObject: return "an object";
  }
  // Reached only by a value outside the cases above.
  return "a value";
}

core::Error problemError(const core::JSONProblem& p) {
  // An empty path means the problem lies with the document as a whole, not with one member.
  const std::string where = p.path.empty() ? "the file" : fmt::format("\"{}\"", p.path);
  if (p.out_of_range) return core::Errorf("{} is out of range", where);
  return core::Errorf("{} must be {}", where, wantText(p.want));
}

// readMonth appends the rows of one month file's text to out; a read error
// ends the file there.
core::Status readMonth(std::string_view all, const std::string& name, std::vector<LootEntry>& out,
                       const core::Log& log) {
  int skipped = 0;
  std::optional<core::Error> err;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    // The last line may lack its newline; it then runs to the end of the text.
    if (end == std::string_view::npos) end = all.size();
    if (end - start > kMaxLine) {
      // The rows read so far stay in out, and the skipped count is still logged before this error
      // is returned.
      err = core::Error(name + ": line too long");
      break;
    }
    const std::string_view line = core::TrimSpace(all.substr(start, end - start));
    // Moved on before the checks below, so that a blank or unreadable line cannot hold the loop in
    // place.
    start = end + 1;
    if (line.empty()) continue;
    savedRow row;
    auto doc = core::ParseJSON(line);
    if (!doc || !core::DecodeJSON(doc->Root(), row)) {
      ++skipped;
    } else if (!fromSaved(std::move(row), out.emplace_back())) {
      // emplace_back has already added the row, so a failed one is taken off again.
      out.pop_back();
      ++skipped;
    }
  }
  if (skipped > 0) log.Error(fmt::format("[Loot] {}: skipped {} unreadable lines", name, skipped));
  if (err) return core::Fail(std::move(*err));
  return {};
}

}  // namespace

Ledger::Ledger(std::string dir, core::Log log) : dir_(std::move(dir)), log_(std::move(log)) {}

// A destructor cannot report a failed close; callers who need to know must call Close themselves.
Ledger::~Ledger() { (void)Close(); }

std::shared_ptr<Ledger> OpenLedger(std::string dir, core::Log log) {
  return std::make_shared<Ledger>(std::move(dir), std::move(log));
}

core::Status Ledger::Append(const LootEntry& e) {
  core::JSONWriter w;
  core::EncodeJSON(w, toSaved(e));
  // NaN and infinity have no JSON form. Testing here, before the lock and the file, means that
  // such a row leaves nothing on disk.
  if (w.HadNonFinite()) return core::Fail("json: unsupported value: NaN or infinity");
  std::string line = w.Take();
  line += '\n';
  const std::string month = monthOf(e.Timestamp);

  // Held over lookup, opening and writing, so that two threads cannot open the same month twice or
  // use files_ while it changes.
  std::lock_guard lock(mu_);
  auto it = files_.find(month);
  const std::string path = (fs::path(dir_) / (month + ".jsonl")).string();
  // A journal stays open until Close, so the directory and file are only set up at the first row
  // of a month.
  if (it == files_.end()) {
    if (auto made = core::MakeDirs(dir_); !made) return made;
    auto opened = atomicfile::Journal::Open(path, {.MendCut = true});
    if (!opened) return core::Fail(opened.error());
    it = files_.emplace(month, std::move(*opened)).first;
  }
  return it->second.Append(line);
}

LoadedRows Ledger::Load() const {
  LoadedRows got;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator d(dir_, ec), end; !ec && d != end; d.increment(ec)) {
    std::string name = d->path().filename().string();
    if (core::HasSuffix(name, ".jsonl")) names.push_back(std::move(name));
  }
  // A missing directory just means no rows yet. After another error the names found so far are
  // still read.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    got.Err = core::OSError("open", dir_, ec);
  }
  // Directory order is unspecified; sorting year-month names as text puts the months in time
  // order, "2023-11" before "2024-01".
  std::sort(names.begin(), names.end());
  // Rows are large: every file is read first, so that the list of rows is
  // made once at its size rather than grown and moved.
  std::vector<core::Result<std::string>> texts;
  texts.reserve(names.size());
  size_t lines = 0;
  for (const std::string& name : names) {
    auto& text = texts.emplace_back(core::ReadFile((fs::path(dir_) / name).string()));
    // The extra one counts a last line without a newline. Blank or skipped lines make the sum too
    // high, which only reserves more than needed.
    if (text) lines += static_cast<size_t>(std::count(text->begin(), text->end(), '\n')) + 1;
  }
  got.Entries.reserve(lines);
  for (size_t i = 0; i < names.size(); ++i) {
    core::Status read;
    if (!texts[i]) {
      read = core::Fail(core::Wrap(names[i] + ": ", texts[i].error()));
    } else {
      read = readMonth(*texts[i], names[i], got.Entries, log_);
      // Frees this month's text once its rows are made, so the memory for texts shrinks as the
      // rows grow.
      texts[i] = std::string();
    }
    // Only the first error is kept, and a failed directory listing comes before those of the
    // files.
    if (!read && !got.Err) got.Err = std::move(read.error());
  }
  return got;
}

core::Status Ledger::Close() {
  std::lock_guard lock(mu_);
  core::Status first;
  for (auto& [month, file] : files_) {
    // Goes on after a failure so that the remaining journals are closed too; the first error is
    // the one returned.
    if (auto closed = file.Close(); !closed && first) first = closed;
  }
  // With the map empty, a second Close, such as the destructor's, has nothing to do, and a later
  // Append opens its month anew.
  files_.clear();
  return first;
}

core::Result<Tags> Ledger::LoadTags() const {
  const std::string path = (fs::path(dir_) / kTagsFile).string();
  auto text = core::ReadFile(path);
  if (!text) {
    // No tags file means nothing has been tagged yet, which is not an error.
    if (text.error().Is(std::errc::no_such_file_or_directory)) return Tags{};
    return core::Fail(text.error());
  }
  Tags tags;
  std::optional<core::Error> bad;
  if (auto doc = core::ParseJSON(*text); !doc) {
    bad = core::Error(std::string(core::JSONMessageBody(doc.error().message())));
  } else if (auto read = core::DecodeJSON(doc->Root(), tags); !read) {
    bad = problemError(read.error());
  }
  if (bad) {
    // Kept for the user to look at; a failed move changes nothing here.
    std::error_code ignored;
    // With the bad file moved aside, the next SaveTags does not write over it. An earlier
    // tags.json.bad is replaced.
    fs::rename(path, fs::path(dir_) / kTagsBad, ignored);
    return core::Fail(core::Wrap("tags.json (moved to tags.json.bad): ", *bad));
  }
  return tags;
}

core::Status Ledger::SaveTags(const Tags& tags) const {
  core::JSONWriter w(core::JSONStyle::Indent(" "));
  core::EncodeJSON(w, tags);
  // Returning before the write leaves the existing tags file as it was.
  if (w.HadNonFinite()) return core::Fail("json: unsupported value: NaN or infinity");
  const std::string data = w.Take();
  if (auto made = core::MakeDirs(dir_); !made) return made;
  return atomicfile::WriteFile((fs::path(dir_) / kTagsFile).string(), data, 0644);
}

}  // namespace vantorel::loot
