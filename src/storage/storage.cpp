#include "storage/storage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/json_record.h"
#include "core/rfc3339.h"
#include "core/strings.h"

namespace vantorel::storage {

namespace fs = std::filesystem;
using core::Error;
using core::Errorf;
using core::Fail;
using core::Quote;
using core::Result;
using core::Status;

// The stored records' forms (core/json_record.h).

template <typename V, core::RecordOf<Header> R>
void JSONFields(V& v, R& h) {
  using core::Omit;
  v("id", h.ID);
  v("sessionId", h.SessionID);
  v("title", h.Title);
  v("kind", h.Kind, Omit::kEmpty);
  v("zone", h.Zone);
  v("zoneEntered", h.ZoneEntered);
  v("player", h.Player);
  v("server", h.Server, Omit::kEmpty);
  v("startTime", h.StartTime);
  v("endTime", h.EndTime);
  v("durationSec", h.DurationSec);
  v("timeoutSec", h.TimeoutSec);
  v("damage", h.Damage);
  v("heal", h.Heal);
  v("kills", h.Kills);
  v("deaths", h.Deaths);
  // A shared part is read over the record's own value like any field; one
  // left as it was stays shared.
  const auto shared = [&v](const char* key, auto& field, Omit omit) {
    if constexpr (std::is_const_v<R>) {
      v(key, field.Get(), omit);
    } else {
      auto value = field.Get();
      v(key, value, omit);
      if (value != field.Get()) field = std::move(value);
    }
  };
  shared("allies", h.Allies, Omit::kNullWhenEmpty);
  shared("players", h.Players, Omit::kEmpty);
  shared("classes", h.Classes, Omit::kEmpty);
  shared("enemies", h.Enemies, Omit::kEmpty);
  v("statNames", h.StatNames, Omit::kEmpty);
  v("hasStats", h.HasStats, Omit::kEmpty);
  v("statMon", h.StatMon, Omit::kEmpty);
  v("insights", h.Insights, Omit::kEmpty);
  v("lines", h.Lines);
  v("keeps", h.Keeps, Omit::kEmpty);
  v("file", h.File);
  v("kept", h.Kept, Omit::kEmpty);
  v("archived", h.Archived, Omit::kEmpty);
  v("archiveTag", h.ArchiveTag, Omit::kEmpty);
  v("archiveNotes", h.ArchiveNotes, Omit::kEmpty);
  v("note", h.Note, Omit::kEmpty);
}

template <typename V, core::RecordOf<SessionInfo> R>
void JSONFields(V& v, R& info) {
  using core::Omit;
  v("imported", info.Imported, Omit::kEmpty);
  v("source", info.Source, Omit::kEmpty);
  v("player", info.Player, Omit::kEmpty);
  v("server", info.Server, Omit::kEmpty);
  v("importedAt", info.ImportedAt);
}

namespace {

constexpr size_t kMaxLine = 1 << 20;  // longest line a lines file may hold
constexpr mode_t kFileMode = 0644;

// The fields a replaced record keeps from the one it replaces.
void carryOver(const Header& from, Header& onto) {
  onto.ID = from.ID;
  onto.File = from.File;
  onto.Zone = from.Zone;
  onto.ZoneEntered = from.ZoneEntered;
  onto.Note = from.Note;
  onto.Archived = from.Archived;
  onto.ArchiveTag = from.ArchiveTag;
  onto.ArchiveNotes = from.ArchiveNotes;
  onto.Kept = from.Kept;
}

Error invalidSession(std::string_view id) { return Errorf("invalid session id {}", Quote(id)); }

core::Time timeOfStat(const struct stat& st) {
  return core::Time::FromUnixNano(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
}

std::optional<core::Time> modTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return timeOfStat(st);
}

// The names of the folders in a folder (symbolic links not followed), in
// name order.
Result<std::vector<std::string>> listDirs(const std::string& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return Fail(core::OSError("open", path, ec));
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->symlink_status(sec).type() == fs::file_type::directory) names.push_back(it->path().filename().string());
  }
  if (ec) return Fail(core::OSError("readdir", path, ec));
  std::sort(names.begin(), names.end());
  return names;
}

// A parser message without its "[json.exception.parse_error.101] " head.
Error parseError(const Error& e) { return Error(std::string(core::JSONMessageBody(e.message()))); }

core::JSONStyle fileStyle() {
  core::JSONStyle style = core::JSONStyle::Indent("  ");
  style.final_newline = true;
  return style;
}

std::string encodeInfo(const SessionInfo& info) { return core::ToJSON(info, fileStyle()); }

Result<SessionInfo> decodeInfo(std::string_view text) {
  auto doc = core::ParseJSON(text);
  if (!doc) return Fail(parseError(doc.error()));
  SessionInfo info;
  const core::JSONNode root = doc->Root();
  if (root.IsNull()) return info;
  if (!root.IsObject()) return Fail("session info is not an object");
  if (auto read = core::DecodeJSON(root, info); !read) return Fail(internal::fieldError(read.error()));
  return info;
}

Result<SessionInfo> readInfo(const std::string& dir) {
  auto text = core::ReadFile(internal::inDir(dir, "session.json"));
  if (!text) return Fail(text.error());
  return decodeInfo(*text);
}

core::Duration durationOf(double seconds) {
  const double ns = seconds * 1e9;
  if (!(ns == ns)) return core::Duration(0);
  if (ns >= 9.2e18) return core::Duration(std::numeric_limits<int64_t>::max());
  if (ns <= -9.2e18) return core::Duration(std::numeric_limits<int64_t>::min());
  return core::Duration(static_cast<int64_t>(ns));
}

// The end of a saved fight: its end, or its start plus its duration.
core::Time fightEnd(const Header& h) {
  if (!h.EndTime.IsZero()) return h.EndTime;
  return h.StartTime + durationOf(h.DurationSec);
}

std::string gzipError(const z_stream& zs, int rc) {
  if (rc == Z_MEM_ERROR) return "gzip: out of memory";
  std::string_view msg = zs.msg != nullptr ? zs.msg : "corrupt input";
  if (msg == "incorrect data check" || msg == "incorrect length check") return "gzip: invalid checksum";
  if (msg == "incorrect header check" || msg == "unknown compression method" || msg == "unknown header flags set") {
    return "gzip: invalid header";
  }
  return fmt::format("gzip: {}", msg);
}

// The cores this process may run on.
int usableCores() {
  int cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, cores);
}

// How many workers save side by side: as asked, else one per core this
// process may run on less the one that reads the log, at least one and at
// most three. Three keep up with a log read at once on any machine (the
// helpers below take the last long fights); more only held more fights'
// buffers at once, for a higher peak and no shorter run.
int saveWorkers(int asked) {
  if (asked > 0) return asked;
  return std::clamp(usableCores() - 1, 1, 3);
}

// Adds the complete lines of *buf to *lines and keeps the unfinished rest.
Status takeLines(std::string* buf, std::vector<std::string>* lines) {
  size_t start = 0;
  for (;;) {
    const size_t nl = buf->find('\n', start);
    if (nl == std::string::npos) break;
    size_t end = nl;
    if (end > start && (*buf)[end - 1] == '\r') --end;
    if (end - start > kMaxLine) return Fail("line too long");
    lines->emplace_back(*buf, start, end - start);
    start = nl + 1;
  }
  buf->erase(0, start);
  if (buf->size() > kMaxLine + 1) return Fail("line too long");
  return {};
}

// A fight estimated at least this large (EstimatedBytes) has its side file
// made beside its lines (see Work).
constexpr size_t kSideBesideFrom = 1 << 20;

}  // namespace

// --- Records ---

bool ValidSessionID(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string Header::FightKind() const {
  if (!Kind.empty()) return Kind;
  return models::IsNamedMob(Title) ? "named" : "trash";
}

double Header::DPS() const {
  if (DurationSec <= 0) return 0;
  return Damage / DurationSec;
}

void RecordSharing::Share(Header& h) {
  h.Classes = Classes.Share(std::move(h.Classes));
  h.Allies = Allies.Share(std::move(h.Allies));
  h.Players = Players.Share(std::move(h.Players));
  h.Enemies = Enemies.Share(std::move(h.Enemies));
}

std::string Session::ZoneLabel() const {
  std::vector<std::string> names;
  for (const auto& z : Zones) {
    std::string name = models::ZoneParts(z).Name;
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  if (names.size() <= 2) return core::Join(names, ", ");
  return fmt::format("{}, {} +{} more", names[0], names[1], names.size() - 2);
}

// --- File routines ---

namespace internal {

std::string sessionStem(int64_t id) { return fmt::format("enc_{:03d}", id); }

std::string archiveStem(std::string_view session, int64_t id) { return fmt::format("{}_enc_{:03d}", session, id); }

std::string inDir(const std::string& dir, std::string_view name) { return (fs::path(dir) / name).string(); }

std::string sessionsDir(const std::string& base) { return inDir(base, "sessions"); }

std::string sessionDir(const std::string& base, std::string_view session) {
  return inDir(sessionsDir(base), session);
}

std::string archiveDir(const std::string& base) { return inDir(base, "archive"); }

Status sessionFolderOK(const std::string& base, std::string_view session) {
  const std::string dir = sessionDir(base, session);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {};
  return Fail(Errorf("session {} is not a folder of its own", Quote(session)));
}

Result<std::string> fileStem(const std::string& base, const Header& h) {
  if (!ValidSessionID(h.SessionID)) return Fail(invalidSession(h.SessionID));
  if (h.Archived) return inDir(archiveDir(base), archiveStem(h.SessionID, h.ID));
  if (auto ok = sessionFolderOK(base, h.SessionID); !ok) return Fail(ok.error());
  return inDir(sessionDir(base, h.SessionID), sessionStem(h.ID));
}

Error fieldError(const core::JSONProblem& p) {
  if (p.cause) return core::Wrap(fmt::format("field {}: ", Quote(p.key)), *p.cause);
  const char* want = "a value";
  switch (p.want) {
    case core::JSONWant::kBool: want = "true or false"; break;
    case core::JSONWant::kInt: want = p.out_of_range ? "a 64-bit integer" : "an integer"; break;
    case core::JSONWant::kNumber: want = "a number"; break;
    case core::JSONWant::kText: want = p.element ? "a list of strings" : "a string"; break;
    case core::JSONWant::kTime: want = "a time"; break;
    case core::JSONWant::kList: want = "a list"; break;
    case core::JSONWant::kObject: want = "an object"; break;
  }
  return Errorf("field {}: want {}", Quote(p.key), want);
}

std::string encodeHeaders(const std::vector<Header>& records) { return core::ToJSON(records, fileStyle()); }

// The list's layout: "[\n", the records' texts joined by ",\n", "\n]\n";
// an empty list is "[]\n".
std::string encodeRecord(const Header& record) {
  std::string text = encodeHeaders({record});
  constexpr std::string_view kHead = "[\n";
  constexpr std::string_view kTail = "\n]\n";
  return text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
}

void writeRecords(const std::vector<HeaderRef>& records, const std::function<void(std::string_view)>& write) {
  if (records.empty()) {
    write("[]\n");
    return;
  }
  constexpr size_t kPiece = 64 << 10;
  std::string out = "[\n";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ",\n";
    out += encodeRecord(*records[i]);
    if (out.size() >= kPiece) {
      write(out);
      out.clear();
    }
  }
  out += "\n]\n";
  write(out);
}

Result<std::vector<Header>> decodeHeaders(std::string_view json) {
  auto doc = core::ParseJSON(json);
  if (!doc) return Fail(parseError(doc.error()));
  std::vector<Header> out;
  const core::JSONNode root = doc->Root();
  if (root.IsNull()) return out;
  if (!root.IsList()) return Fail("the index is not a list");
  out.reserve(root.Size());
  RecordSharing sharing;
  for (size_t i = 0; i < root.Size(); ++i) {
    const core::JSONNode record = root.Item(i);
    if (!record.IsObject()) return Fail("a record is not an object");
    Header& h = out.emplace_back();
    if (auto read = core::DecodeJSON(record, h); !read) return Fail(fieldError(read.error()));
    sharing.Share(h);
  }
  return out;
}

std::string journalLine(const Header& record) {
  std::string line = core::ToJSON(record);
  line += '\n';
  return line;
}

void foldJournal(std::string_view journal, std::vector<Header>* records) {
  RecordSharing sharing;
  if (!records->empty()) {
    // The journal's records most likely repeat the parts of the last one
    // the index holds.
    Header last = records->back();
    sharing.Share(last);
  }
  size_t start = 0;
  for (size_t nl; (nl = journal.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    // A line cut short by a crash (power lost before the data reached the
    // disk) or otherwise damaged names no fight the store can trust.
    auto doc = core::ParseJSON(journal.substr(start, nl - start));
    if (!doc || !doc->Root().IsObject()) continue;
    Header h;
    if (!core::DecodeJSON(doc->Root(), h)) continue;
    sharing.Share(h);
    auto same = std::find_if(records->begin(), records->end(), [&](const Header& r) { return r.ID == h.ID; });
    if (same != records->end()) {
      *same = std::move(h);
      continue;
    }
    auto at = records->end();
    while (at != records->begin() && std::prev(at)->ID > h.ID) --at;
    records->insert(at, std::move(h));
  }
}

Result<std::vector<Header>> readIndexFolder(const std::string& dir) {
  auto journal = core::ReadFile(inDir(dir, kJournal));
  auto text = core::ReadFile(inDir(dir, "index.json"));
  std::vector<Header> records;
  if (text) {
    auto got = decodeHeaders(*text);
    if (!got) return got;
    records = std::move(*got);
  } else if (!journal || !text.error().Is(std::errc::no_such_file_or_directory)) {
    // A killed run may leave a journal before its first index.json.
    return Fail(text.error());
  }
  if (journal) foldJournal(*journal, &records);
  return records;
}

Header newHeader(const models::Encounter& fight, std::string_view player, core::Duration timeout,
                 std::string_view session, RecordSharing* sharing) {
  Header h;
  h.ID = fight.ID;
  h.SessionID = session;
  h.Title = fight.Title;
  h.Kind = fight.Kind;
  h.Zone = fight.Zone;
  h.ZoneEntered = fight.ZoneEntered;
  h.Player = player;
  h.Server = fight.Server;
  h.StartTime = fight.StartTime;
  h.EndTime = fight.EndTime;
  h.DurationSec = fight.Duration();
  h.TimeoutSec = core::Seconds(timeout);
  h.Lines = static_cast<int64_t>(fight.RawLines.size());
  h.File = sessionStem(fight.ID) + ".log.gz";
  const auto is_boss = [&](const std::string& name) {
    return std::find(fight.Bosses.begin(), fight.Bosses.end(), name) != fight.Bosses.end();
  };
  // The store keeps every record of the session: its lists are sized
  // exactly, not left with the room that growing them one by one leaves.
  std::vector<std::string> allies;
  std::vector<std::string> enemies;
  allies.reserve(static_cast<size_t>(
      std::count_if(fight.Combatants.begin(), fight.Combatants.end(), [](const auto& c) { return c.second.IsAlly; })));
  // Combatants is ordered by name in byte order.
  for (const auto& [name, st] : fight.Combatants) {
    if (st.IsAlly) {
      allies.push_back(name);
      h.Damage += st.Damage;
      h.Heal += st.Heal;
      h.Deaths += st.Deaths;
      h.Kills += st.Kills;
    } else if (models::IsNamedMob(name) && enemies.size() < 12 && !is_boss(name)) {
      enemies.push_back(name);
    }
  }
  enemies.insert(enemies.end(), fight.Bosses.begin(), fight.Bosses.end());
  enemies.shrink_to_fit();
  std::sort(enemies.begin(), enemies.end());
  std::sort(allies.begin(), allies.end());
  const auto took_part = [&](const std::string& name) { return fight.Combatants.contains(name); };
  std::vector<std::string> players;
  players.reserve(static_cast<size_t>(std::count_if(fight.Proven.begin(), fight.Proven.end(), took_part)));
  for (const auto& name : fight.Proven) {
    if (took_part(name)) players.push_back(name);
  }
  h.Allies = std::move(allies);
  h.Players = std::move(players);
  h.Enemies = std::move(enemies);
  h.Classes = fight.Classes;
  if (sharing != nullptr) sharing->Share(h);
  h.HasStats = !fight.Stats.empty();
  h.Insights = static_cast<int64_t>(fight.Insights.size());
  h.Keeps = 1;
  return h;
}

Status atomicWrite(const std::string& path, std::string_view content) {
  if (auto s = core::MakeDirs(fs::path(path).parent_path().string()); !s) return s;
  return atomicfile::WriteFile(path, content, kFileMode);
}

Status atomicWriteWith(const std::string& path, const std::function<void(const atomicfile::Sink&)>& fill) {
  if (auto s = core::MakeDirs(fs::path(path).parent_path().string()); !s) return s;
  return atomicfile::WriteFileWith(path, fill, kFileMode);
}

Status cacheWrite(const std::string& path, std::string_view content) {
  if (auto s = core::MakeDirs(fs::path(path).parent_path().string()); !s) return s;
  return atomicfile::WriteCacheFile(path, content, kFileMode);
}

// The lines are compressed straight from the blocks the fight keeps them
// in, a run of whole lines at a time (see core::TextArray), each run (or
// each piece of a long one, kMemberBytes) a gzip member of its own: a
// series of members is one gzip file to every reader (ours included), and
// compressing a whole piece at once at the default level costs far less
// time than a stream compressor at the same level, which matters on long
// fights. The deflate window is 32 KiB, so the cuts lose next to nothing.
// A writer keeps this much of its output buffers for the next fight and
// lets go of the rest: every save worker has a writer, and the buffers a
// long fight grew, kept by each, raised the peak of a long night.
constexpr size_t kKeptOutput = 256 << 10;
// Lines of at least this size may be compressed by helper threads.
constexpr size_t kHelpedFrom = 1 << 20;
// A member holds at most this much of a run (but always whole lines): the
// last long fight of a run, which the run waits for, is then shared among
// the helpers a piece each, where whole runs of 1 MiB kept them idle
// behind the one that took the last; a new member every 256 KiB makes the
// file about 1.6 % larger.
constexpr size_t kMemberBytes = 256 * 1024;

LinesWriter::LinesWriter() : compressor_(libdeflate_alloc_compressor(6)) {}  // gzip's and zlib's default level

LinesWriter::~LinesWriter() { libdeflate_free_compressor(compressor_); }

Status LinesWriter::Write(const std::string& path, const core::TextList& lines,
                          const std::function<int()>& helpers) {
  if (compressor_ == nullptr) return Fail("gzip: out of memory");
  std::vector<std::string_view> runs;
  size_t total = 0;
  lines.ForEachRun([&](std::string_view run) {
    total += run.size();
    while (run.size() > kMemberBytes) {
      // Cut after the last line that ends within the piece; a longer line
      // goes whole.
      size_t end = run.rfind('\n', kMemberBytes - 1);
      if (end == std::string_view::npos) end = run.find('\n', kMemberBytes);
      if (end == std::string_view::npos || end + 1 == run.size()) break;
      runs.push_back(run.substr(0, end + 1));
      run.remove_prefix(end + 1);
    }
    runs.push_back(run);
  });
  // An empty fight still gets one (empty) member: a gzip file is never empty.
  if (runs.empty()) runs.emplace_back("", 0);
  if (parts_.size() < runs.size()) parts_.resize(runs.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  // Compresses the next run not yet taken into the thread's scratch, and
  // keeps just the compressed bytes: a part made at the bound's size would
  // hold about as much as the lines themselves until the file is written,
  // for every long fight the workers and their helpers have in hand.
  // False once none is left.
  const auto step = [&](libdeflate_compressor* c, std::string& scratch) {
    const size_t i = next.fetch_add(1);
    if (i >= runs.size()) return false;
    const std::string_view run = runs[i];
    const size_t bound = libdeflate_gzip_compress_bound(c, run.size());
    size_t n = 0;
    scratch.resize_and_overwrite(std::max(bound, scratch.size()), [&](char* buf, size_t size) {
      n = libdeflate_gzip_compress(c, run.data(), run.size(), buf, bound);
      return size;
    });
    if (n == 0) failed = true;
    parts_[i].assign(scratch, 0, n);
    return true;
  };
  {
    // A long fight that someone waits for (the last of a night, say) is
    // compressed by helper threads beside this one, a run each at a time.
    std::vector<std::jthread> threads;
    do {
      if (threads.empty() && helpers && total >= kHelpedFrom && next.load() + 1 < runs.size()) {
        const int n = std::min<int>(helpers(), static_cast<int>(runs.size() - next.load()) - 1);
        for (int h = 0; h < n; ++h) {
          threads.emplace_back([&] {
            libdeflate_compressor* c = libdeflate_alloc_compressor(6);
            if (c == nullptr) {
              failed = true;
              return;
            }
            std::string scratch;
            while (step(c, scratch)) {
            }
            libdeflate_free_compressor(c);
          });
        }
      }
    } while (step(compressor_, scratch_));
  }
  Status st;
  if (failed) {
    st = Fail("gzip: compression failed");
  } else {
    const size_t count = runs.size();
    st = atomicWriteWith(path, [&](const atomicfile::Sink& write) {
      for (size_t i = 0; i < count; ++i) write(parts_[i]);
    });
  }
  size_t kept = 0;
  for (auto& part : parts_) {
    kept += part.capacity();
    if (kept > kKeptOutput) std::string().swap(part);
  }
  if (scratch_.capacity() > kKeptOutput) std::string().swap(scratch_);
  return st;
}

Status writeLines(const std::string& path, const core::TextList& lines) {
  LinesWriter writer;
  return writer.Write(path, lines);
}

Status readLines(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  auto f = core::File::Open(path);
  if (!f) return Fail(f.error());
  std::vector<char> in(1 << 16);
  auto first = f->Read(in.data(), in.size());
  if (!first) return Fail(first.error());
  size_t have = *first;
  // A gzip stream begins with the magic bytes and the deflate method.
  if (have < 3 || static_cast<unsigned char>(in[0]) != 0x1f || static_cast<unsigned char>(in[1]) != 0x8b ||
      in[2] != 8) {
    return Fail(have == 0 ? "EOF" : "gzip: invalid header");
  }
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return Fail("gzip: out of memory");
  std::string pending;
  char out[1 << 16];
  Status st;
  bool ended = false;    // the last member ended and no input followed yet
  bool out_full = false;  // the last call filled the output: more may wait
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(have);
  for (;;) {
    if (zs.avail_in == 0 && !out_full) {
      auto n = f->Read(in.data(), in.size());
      if (!n) {
        st = Fail(n.error());
        break;
      }
      if (*n == 0) {
        if (!ended) st = Fail("unexpected EOF");
        break;
      }
      zs.next_in = reinterpret_cast<Bytef*>(in.data());
      zs.avail_in = static_cast<uInt>(*n);
    }
    if (ended) {
      // Another member follows: it must be a gzip stream of its own.
      if (inflateReset(&zs) != Z_OK) {
        st = Fail("gzip: invalid header");
        break;
      }
      ended = false;
    }
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = sizeof out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out_full = zs.avail_out == 0;
    pending.append(out, sizeof out - zs.avail_out);
    if (st = takeLines(&pending, lines); !st) break;
    if (rc == Z_STREAM_END) {
      ended = true;
      out_full = false;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      st = Fail(gzipError(zs, rc));
      break;
    }
  }
  inflateEnd(&zs);
  if (!st) return st;
  if (!pending.empty()) {
    if (pending.back() == '\r') pending.pop_back();
    lines->push_back(std::move(pending));
  }
  return {};
}

}  // namespace internal

using internal::inDir;

// --- Construction ---

Manager::Manager(std::string_view base, std::string_view prefix, std::optional<SessionInfo> info,
                 const core::Clock& clock, SaveLimits limits, core::Log log)
    : clock_(&clock),
      limits_(limits),
      log_(std::move(log)),
      baseDir_(base.empty() ? "data" : base),
      info_(std::move(info)) {
  RemoveLeftovers();
  ReserveSessionID(prefix);
  const int n = saveWorkers(limits_.Workers);
  // The last fights of a run are saved by one or two workers while the
  // others idle and the run waits: each may take up to three more cores
  // for its compression.
  helpers_ = std::clamp(usableCores() - 2, 0, 3);
  workers_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
}

std::unique_ptr<Manager> NewManager(std::string_view base, const core::Clock& clock, SaveLimits limits,
                                    core::Log log) {
  return std::unique_ptr<Manager>(new Manager(base, "session", std::nullopt, clock, limits, std::move(log)));
}

std::unique_ptr<Manager> NewImport(std::string_view base, SessionInfo info, const core::Clock& clock,
                                   SaveLimits limits, core::Log log) {
  info.Imported = true;
  if (info.ImportedAt.IsZero()) info.ImportedAt = clock.Now();
  return std::unique_ptr<Manager>(new Manager(base, "import", std::move(info), clock, limits, std::move(log)));
}

Manager::~Manager() { Close(); }

// An interrupted atomic write leaves its temporary file behind: remove
// those, and only those, from the session folders and the archive.
void Manager::RemoveLeftovers() {
  std::vector<std::string> dirs;
  const std::string sessions = internal::sessionsDir(baseDir_);
  if (auto names = listDirs(sessions)) {
    for (const auto& name : *names) {
      if (ValidSessionID(name)) dirs.push_back(inDir(sessions, name));
    }
  }
  for (const auto& name : dirs) {
    const std::string session = fs::path(name).filename().string();
    if (auto s = SettleJournal(session); !s) {
      log_.Info(fmt::format("[Storage] could not fold the journal of session {} into its index: {}", session,
                            s.error()));
    }
  }
  dirs.push_back(internal::archiveDir(baseDir_));
  for (const auto& dir : dirs) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
      if (!atomicfile::IsTempName(it->path().filename().string())) continue;
      fs::remove(it->path(), sec);
    }
  }
}

// The id is the prefix and the local time; a taken one gets "-2", "-3" and
// so on. Only a folder this call made itself is ever used: when none can
// be made, the store keeps the last id tried for its listing and every save
// fails with the reason.
void Manager::ReserveSessionID(std::string_view prefix) {
  const std::string base = fmt::format("{}-{}", prefix, clock_->Now().Format("%Y%m%d-%H%M%S"));
  const std::string dir = internal::sessionsDir(baseDir_);
  (void)core::MakeDirs(dir);
  std::string candidate = base;
  for (int counter = 2;; ++counter) {
    const std::string path = inDir(dir, candidate);
    if (::mkdir(path.c_str(), 0755) == 0) {
      sessionID_ = candidate;
      return;
    }
    const int e = errno;
    if (e != EEXIST) {
      sessionID_ = candidate;
      reserveErr_ = core::OSError("mkdir", path, e);
      return;
    }
    if (counter > 999) break;
    candidate = fmt::format("{}-{}", base, counter);
  }
  sessionID_ = candidate;
  reserveErr_ = Errorf("no free session folder for {}", Quote(base));
}

// --- Reading ---

Result<std::vector<storage::Header>> Manager::ReadIndex(std::string_view session) const {
  if (!internal::sessionFolderOK(baseDir_, session)) return Fail("not a folder of its own");
  auto records = internal::readIndexFolder(internal::sessionDir(baseDir_, session));
  if (!records) return records;
  // The folder names the session, whatever a damaged or foreign record says.
  for (auto& h : *records) h.SessionID = session;
  return records;
}

namespace {
std::vector<HeaderRef> refsOf(std::vector<Header>&& records) {
  std::vector<HeaderRef> out;
  out.reserve(records.size());
  for (auto& h : records) out.push_back(std::make_shared<const Header>(std::move(h)));
  return out;
}
}  // namespace

std::vector<HeaderRef> Manager::Shown(std::vector<HeaderRef> list) const {
  list = WithOldMarks(std::move(list));
  if (!Judge) return list;
  for (auto& slot : list) {
    const std::string kind = slot->FightKind();
    sides::FightTitle got = Judge(slot->Zone, slot->Title, kind, slot->Enemies.Get());
    if (got.Title != slot->Title || got.Kind != kind) {
      auto copy = std::make_shared<storage::Header>(*slot);
      copy->Title = std::move(got.Title);
      copy->Kind = std::move(got.Kind);
      slot = std::move(copy);
    }
  }
  return list;
}

Result<std::vector<HeaderRef>> Manager::Headers(std::string_view session) const {
  if (session.empty() || IsRunning(session)) {
    std::vector<HeaderRef> copy;
    {
      std::shared_lock lock(mu_);
      copy.reserve(entries_.size());
      for (const auto& e : entries_) copy.push_back(e.hdr);
    }
    return Shown(std::move(copy));
  }
  if (!ValidSessionID(session)) return Fail(invalidSession(session));
  auto records = ReadIndex(session);
  if (!records) return Fail(core::Wrap(fmt::format("session {}: ", Quote(session)), records.error()));
  return Shown(refsOf(std::move(*records)));
}

Result<HeaderRef> Manager::Header(std::string_view session, int64_t id) const {
  auto list = Headers(session);
  if (!list) return Fail(list.error());
  for (const auto& h : *list) {
    if (h->ID == id) return h;
  }
  return Fail(Errorf("encounter {} not found in session {}", id, Quote(session)));
}

Status Manager::Lines(const storage::Header& h, std::vector<std::string>* lines) const {
  lines->clear();
  auto stem = internal::fileStem(baseDir_, h);
  if (!stem) return Fail(stem.error());
  if (IsRunning(h.SessionID)) Flush();
  return internal::readLines(*stem + ".log.gz", lines);
}

std::vector<Saved> Manager::AllSaved() const {
  std::vector<Saved> out;
  std::set<std::string, std::less<>> listed;
  const std::string dir = internal::sessionsDir(baseDir_);
  if (auto names = listDirs(dir)) {
    for (const auto& name : *names) {
      if (!ValidSessionID(name) || IsRunning(name)) continue;
      auto records = ReadIndex(name);
      if (!records) continue;
      Saved s;
      s.ID = name;
      s.Headers = Shown(refsOf(std::move(*records)));
      const std::string folder = inDir(dir, name);
      s.ModTime = modTime(folder).value_or(core::Time());
      if (auto info = readInfo(folder)) {
        s.Imported = info->Imported;
        s.Source = info->Source;
        s.Server = info->Server;
      }
      listed.insert(name);
      out.push_back(std::move(s));
    }
  }
  {
    std::shared_lock lock(mu_);
    Saved s;
    s.ID = sessionID_;
    s.ModTime = clock_->Now();
    std::vector<HeaderRef> copy;
    copy.reserve(entries_.size());
    for (const auto& e : entries_) copy.push_back(e.hdr);
    s.Headers = Shown(std::move(copy));
    listed.insert(sessionID_);
    out.push_back(std::move(s));
  }
  if (auto archived = Archived("", "")) {
    std::map<std::string, size_t, std::less<>> gone;
    for (const auto& h : *archived) {
      if (listed.contains(h->SessionID)) continue;
      auto it = gone.find(h->SessionID);
      if (it == gone.end()) {
        Saved s;
        s.ID = h->SessionID;
        s.Gone = true;
        it = gone.emplace(h->SessionID, out.size()).first;
        out.push_back(std::move(s));
      }
      out[it->second].Headers.push_back(h);
    }
  }
  for (auto& s : out) {
    s.Encounters = static_cast<int64_t>(s.Headers.size());
    for (const auto& h : s.Headers) {
      if (s.Start.IsZero() || !s.Start.Before(h->StartTime)) s.Start = h->StartTime;
      if (h->EndTime.After(s.End)) s.End = h->EndTime;
      if (!h->Zone.empty() && std::find(s.Zones.begin(), s.Zones.end(), h->Zone) == s.Zones.end()) {
        s.Zones.push_back(h->Zone);
      }
    }
  }
  return out;
}

std::vector<HeaderRef> Manager::AllHeaders() const {
  std::vector<HeaderRef> out;
  for (auto& s : AllSaved()) out.insert(out.end(), s.Headers.begin(), s.Headers.end());
  return out;
}

std::vector<Session> Manager::Sessions() const {
  std::vector<Session> out;
  for (auto& s : AllSaved()) {
    if (!s.Gone) out.push_back(static_cast<Session&&>(s));
  }
  const auto time_of = [](const Session& s) { return s.Start.IsZero() ? s.ModTime : s.Start; };
  std::stable_sort(out.begin(), out.end(), [&](const Session& a, const Session& b) {
    const bool ar = IsRunning(a.ID);
    const bool br = IsRunning(b.ID);
    if (ar != br) return ar;
    const core::Time ta = time_of(a);
    const core::Time tb = time_of(b);
    if (ta != tb) return ta.After(tb);
    return a.ID > b.ID;
  });
  return out;
}

std::vector<HeaderRef> Manager::StatFights() const {
  std::vector<HeaderRef> out;
  for (auto& h : AllHeaders()) {
    if (h->OwnerStats()) out.push_back(std::move(h));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const HeaderRef& a, const HeaderRef& b) { return a->StartTime.After(b->StartTime); });
  return out;
}

// --- Saving ---

HeaderRef Manager::Save(std::shared_ptr<const models::Encounter> fight, std::string_view player,
                        core::Duration timeout, std::shared_ptr<const totals::Fight> sums) {
  if (!fight) return nullptr;
  auto hdr =
      std::make_shared<const storage::Header>(internal::newHeader(*fight, player, timeout, sessionID_, &sharing_));
  const size_t bytes = fight->EstimatedBytes();
  SaveJob job{0, hdr, std::move(fight), bytes, nullptr};
  job.sums = std::move(sums);
  {
    std::unique_lock lock(mu_);
    if (closed_) return nullptr;
    job.serial = nextSerial_++;
    entries_.push_back(Entry{job.serial, hdr, false});
    ++pending_;
  }
  // Waits while the queue is full; it is closed only after pending drops
  // to 0, so the job always goes in.
  Enqueue(std::move(job));
  return hdr;
}

Result<HeaderRef> Manager::Replace(std::string_view session, int64_t id,
                                   std::shared_ptr<const models::Encounter> fight, std::string_view player,
                                   core::Duration timeout) {
  if (!fight) return Fail("nothing to save");
  storage::Header next = internal::newHeader(*fight, player, timeout, session, &sharing_);
  if (IsRunning(session)) {
    const size_t bytes = fight->EstimatedBytes();
    SaveJob job;
    {
      std::unique_lock lock(mu_);
      auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.hdr->ID == id; });
      if (it == entries_.end() || closed_) return Fail(Errorf("encounter {} not found", id));
      carryOver(*it->hdr, next);
      auto ref = std::make_shared<const storage::Header>(std::move(next));
      job = SaveJob{it->serial, ref, std::move(fight), bytes, it->hdr};
      it->hdr = std::move(ref);
      ++pending_;
    }
    HeaderRef out = job.hdr;
    Enqueue(std::move(job));
    return out;
  }
  const totals::Fight sums = totals::Of(*fight);
  const std::string path = inDir(internal::sessionDir(baseDir_, session), internal::sessionStem(id) + ".log.gz");
  auto st = UpdateIndex(session, id, [&](storage::Header& rec) -> Status {
    carryOver(rec, next);
    if (auto s = internal::writeLines(path, fight->RawLines); !s) return s;
    rec = next;
    return {};
  });
  if (!st) return Fail(st.error());
  auto out = std::make_shared<const storage::Header>(std::move(next));
  WriteSide(*out, SideBytes(sums));
  return out;
}

Status Manager::UpdateIndex(std::string_view session, int64_t id, const FailingEdit& edit) {
  if (!ValidSessionID(session)) return Fail(invalidSession(session));
  std::lock_guard index(indexMu_);
  if (auto s = SettleJournal(session); !s) return Fail(core::Wrap(fmt::format("session {}: ", Quote(session)), s.error()));
  auto records = ReadIndex(session);
  if (!records) return Fail(core::Wrap(fmt::format("session {}: ", Quote(session)), records.error()));
  auto it = std::find_if(records->begin(), records->end(), [&](const storage::Header& h) { return h.ID == id; });
  if (it == records->end()) return Fail(Errorf("encounter {} not found in session {}", id, Quote(session)));
  if (auto s = edit(*it); !s) return s;
  return internal::atomicWrite(inDir(internal::sessionDir(baseDir_, session), "index.json"),
                               internal::encodeHeaders(*records));
}

Status Manager::Change(std::string_view session, int64_t id, const Edit& edit) {
  if (!IsRunning(session)) {
    return UpdateIndex(session, id, [&](storage::Header& h) -> Status {
      edit(h);
      return {};
    });
  }
  uint64_t serial = 0;
  {
    std::unique_lock lock(mu_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.hdr->ID == id; });
    if (it == entries_.end()) return Fail(Errorf("encounter {} not found", id));
    auto copy = std::make_shared<storage::Header>(*it->hdr);
    edit(*copy);
    it->hdr = std::move(copy);
    serial = it->serial;
  }
  Flush();
  return Record(serial);
}

Status Manager::Record(uint64_t serial, bool force) {
  if (reserveErr_) return Fail(*reserveErr_);
  std::lock_guard index(indexMu_);
  HeaderRef hdr;
  {
    std::shared_lock lock(mu_);
    const Entry* e = EntryLocked(serial);
    if (e == nullptr || !e->saved) return {};
    hdr = e->hdr;
  }
  const auto now = std::chrono::steady_clock::now();
  if (force || limits_.IndexEvery <= core::Duration::zero() || indexWritten_ == std::chrono::steady_clock::time_point{} ||
      now - indexWritten_ >= limits_.IndexEvery) {
    return WriteIndexLocked();
  }
  return AppendLocked(serial, *hdr);
}

namespace {

// The journal's room on the disk grows in steps of this size (a few hundred
// fights' lines); once preallocation failed it is not tried again.
constexpr off_t kJournalRoom = 256 * 1024;
constexpr off_t kNoJournalRoom = std::numeric_limits<off_t>::max();

}  // namespace

Status Manager::AppendLocked(uint64_t serial, const storage::Header& h) {
  const std::string path = inDir(internal::sessionDir(baseDir_, sessionID_), internal::kJournal);
  if (journalFd_ < 0) {
    journalFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
    if (journalFd_ < 0) return Fail(core::OSError("open", path, errno));
    journalRoom_ = 0;
  }
  const std::string line = internal::journalLine(h);
  struct stat st {};
  const off_t before = ::fstat(journalFd_, &st) == 0 ? st.st_size : -1;
  if (before >= 0 && before + static_cast<off_t>(line.size()) > journalRoom_) {
    // The journal takes its room on the disk ahead, in one piece: grown a
    // line at a time between the fights' files it lay in as many pieces as
    // lines, and where the disk is told of every freed piece (mounted with
    // discard) emptying it waited for each. The file's size stays that of
    // its lines. A file system without preallocation just grows the file.
    const off_t want = (before + static_cast<off_t>(line.size())) / kJournalRoom * kJournalRoom + kJournalRoom;
    journalRoom_ = ::fallocate(journalFd_, FALLOC_FL_KEEP_SIZE, 0, want) == 0 ? want : kNoJournalRoom;
  }
  // One write of the whole line: a kill -9 after it returns loses nothing
  // (the line is the kernel's to keep); the sync makes it outlast a power
  // cut, as the lines file it names does.
  std::string_view rest = line;
  int err = 0;
  while (!rest.empty()) {
    const ssize_t n = ::write(journalFd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (err == 0 && ::fdatasync(journalFd_) != 0) err = errno;
  if (err != 0) {
    // A part of a line would spoil the next one appended after it.
    if (before >= 0) {
      (void)::ftruncate(journalFd_, before);
      journalRoom_ = 0;
    }
    return Fail(core::OSError("write", path, err));
  }
  std::unique_lock lock(mu_);
  indexed_.insert(serial);
  indexLags_ = true;
  return {};
}

Status Manager::WriteIndexLocked() {
  if (reserveErr_) return Fail(*reserveErr_);
  std::vector<uint64_t> serials;
  std::vector<HeaderRef> records;
  {
    std::shared_lock lock(mu_);
    for (const auto& e : entries_) {
      if (!e.saved) continue;
      serials.push_back(e.serial);
      records.push_back(e.hdr);
    }
  }
  // The records are encoded outside the lock as they are written, so that
  // neither their texts nor the whole file are held: both grew with every
  // fight of a long night, and the index is written whole only now and
  // then (the journal takes the fights between).
  const std::string dir = internal::sessionDir(baseDir_, sessionID_);
  Status written = internal::atomicWriteWith(
      inDir(dir, "index.json"), [&records](const atomicfile::Sink& write) { internal::writeRecords(records, write); });
  // index.json now holds every record the journal holds, each as new as
  // its last line there or newer: the journal may start again empty. A
  // journal left whole by a kill meanwhile folds to the same records.
  if (written && journalFd_ >= 0) {
    (void)::ftruncate(journalFd_, 0);
    journalRoom_ = 0;  // the room ahead went with the lines
  }
  std::unique_lock lock(mu_);
  if (written) {
    indexed_.clear();
    for (const uint64_t serial : serials) indexed_.insert(serial);
    indexLags_ = false;
    indexWritten_ = std::chrono::steady_clock::now();
  }
  return written;
}

Status Manager::SettleJournal(std::string_view session) {
  const std::string dir = internal::sessionDir(baseDir_, session);
  const std::string journal = inDir(dir, internal::kJournal);
  struct stat st {};
  if (::lstat(journal.c_str(), &st) != 0) return {};
  if (auto ok = internal::sessionFolderOK(baseDir_, session); !ok) return ok;
  auto records = internal::readIndexFolder(dir);
  if (!records) return Fail(records.error());
  if (auto s = internal::atomicWrite(inDir(dir, "index.json"), internal::encodeHeaders(*records)); !s) return s;
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return Fail(core::OSError("remove", journal, errno));
  return {};
}

// entries_ stays in serial order: records are appended with rising serials
// and only ever erased.
Manager::Entry* Manager::EntryLocked(uint64_t serial) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), serial,
                             [](const Entry& e, uint64_t s) { return e.serial < s; });
  if (it == entries_.end() || it->serial != serial) return nullptr;
  return &*it;
}

void Manager::Enqueue(SaveJob job) {
  std::vector<SaveJob> dropped;
  std::unique_lock lock(queueMu_);
  // A fight's newer job writes its files anew: a failed one of the same
  // fight that waits to be tried again goes.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->serial == job.serial && !it->counted) {
      queuedBytes_ -= it->bytes;
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  // The fights being written count against the room as well as those
  // waiting: while the workers lag, what they hold and what waits for them
  // together make the peak.
  const auto fits = [&] {
    if (jobs_.empty() && writingBytes_ == 0) return true;
    return jobs_.size() < limits_.Queued && queuedBytes_ + writingBytes_ + job.bytes <= limits_.QueuedBytes;
  };
  const auto room = [&] {
    // Fights that wait to be tried again give up their room, oldest
    // first, rather than hold up the reading of the log.
    while (!fits()) {
      auto old = std::find_if(jobs_.begin(), jobs_.end(), [](const SaveJob& j) { return !j.counted; });
      if (old == jobs_.end()) return false;
      queuedBytes_ -= old->bytes;
      dropped.push_back(std::move(*old));
      jobs_.erase(old);
    }
    return true;
  };
  if (!room()) {
    // The caller waits for the workers as a Flush does: a long fight they
    // write meanwhile is compressed by helpers, on the cores the caller
    // leaves idle.
    waiting_.fetch_add(1);
    room_.wait(lock, room);
    waiting_.fetch_sub(1);
  }
  queuedBytes_ += job.bytes;
  jobs_.push_back(std::move(job));
  ++queueChanges_;
  lock.unlock();
  queued_.notify_one();
  std::string reason;
  {
    std::shared_lock read(mu_);
    reason = retryError_;
  }
  for (const SaveJob& j : dropped) GiveUp(j, "for room in the save queue", reason);
}

std::optional<Manager::SaveJob> Manager::NextJob(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(queueMu_);
  // Two jobs of one fight (a save and a Replace) are written in the order
  // they came, never side by side. A job tried before waits until due.
  auto next = jobs_.end();
  for (;;) {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> wake;
    next = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (busy_.contains(it->serial)) continue;
      if (it->due <= now) {
        next = it;
        break;
      }
      if (!wake || it->due < *wake) wake = it->due;
    }
    if (next != jobs_.end()) break;
    if (queueClosed_ && jobs_.empty()) return std::nullopt;
    const uint64_t seen = queueChanges_;
    const auto changed = [&] { return queueChanges_ != seen; };
    if (wake) {
      (void)queued_.wait_until(lock, stop, *wake, changed);
    } else {
      (void)queued_.wait(lock, stop, changed);
    }
    if (stop.stop_requested()) return std::nullopt;
  }
  SaveJob job = std::move(*next);
  jobs_.erase(next);
  queuedBytes_ -= job.bytes;
  writingBytes_ += job.bytes;
  busy_.insert(job.serial);
  lock.unlock();
  room_.notify_all();
  return job;
}

void Manager::Done(uint64_t serial, size_t bytes) {
  bool waiting = false;
  {
    std::lock_guard lock(queueMu_);
    busy_.erase(serial);
    writingBytes_ -= bytes;
    waiting = !jobs_.empty();
    ++queueChanges_;
  }
  room_.notify_all();
  if (waiting) queued_.notify_all();
}

void Manager::Work(std::stop_token stop) {
  internal::LinesWriter lines;
  while (auto job = NextJob(stop)) {
    bool listed = false;
    {
      std::shared_lock lock(mu_);
      listed = EntryLocked(job->serial) != nullptr;
    }
    // A long fight's side file is made beside the compression of its
    // lines: for the last fights of a run, which the run waits for, the two
    // then take the time of the longer instead of their sum. A short one's
    // is made after them, where handing it over would cost more than it
    // saves.
    const auto makeSide = [this, fight = job->fight, sums = job->sums] {
      if (sums != nullptr) return SideBytes(*sums);
      return SideBytes(totals::Of(*fight));
    };
    const bool beside = listed && job->bytes >= kSideBesideFrom;
    Result<std::string> besideBytes;
    std::jthread besideMaker;  // after the bytes it fills: joined before they go
    if (beside) besideMaker = std::jthread([&] { besideBytes = makeSide(); });
    // A job whose record is gone (its fight was given up) writes nothing.
    const Status written = listed ? Write(*job, lines) : Fail(Errorf("encounter {} not found", job->hdr->ID));
    const Status saved = Finish(*job, written);
    // The side file is a cache that a missing one only makes slower to
    // open, so it comes after the index: a run killed meanwhile still
    // finds the fight listed.
    if (beside) {
      besideMaker.join();
      if (saved) WriteSide(*job->hdr, besideBytes);
    } else if (saved) {
      WriteSide(*job->hdr, makeSide());
    }
    const bool counted = job->counted;
    const uint64_t serial = job->serial;
    const size_t bytes = job->bytes;
    if (!saved && listed) Retry(std::move(*job), saved.error());
    if (counted) {
      std::unique_lock lock(mu_);
      if (--pending_ == 0) idle_.notify_all();
    }
    // The fight goes before its room does.
    job.reset();
    Done(serial, bytes);
  }
}

// Write writes a job's lines file (and the session's info before the
// first fight).
Status Manager::Write(const SaveJob& job, internal::LinesWriter& lines) {
  if (reserveErr_) return Fail(*reserveErr_);
  const std::string dir = internal::sessionDir(baseDir_, sessionID_);
  if (info_) {
    // Before the first fight's files; the workers that come meanwhile wait.
    std::lock_guard lock(infoMu_);
    if (!infoSaved_) {
      if (auto s = internal::atomicWrite(inDir(dir, "session.json"), encodeInfo(*info_)); !s) return s;
      infoSaved_ = true;
    }
  }
  return lines.Write(inDir(dir, internal::sessionStem(job.hdr->ID) + ".log.gz"), job.fight->RawLines,
                     [this] { return waiting_.load() > 0 || hurried_.load() ? helpers_ : 0; });
}

// Finish settles a job once its lines file is written or failed: a written
// fight may now be named by the index, which is rewritten after every
// written fight, so a run killed at any moment leaves listed every fight
// whose lines file is whole, but those whose workers were still writing
// the index. A fight counts as saved once an index names it; until then
// its job is tried again.
Status Manager::Finish(const SaveJob& job, const Status& written) {
  bool wasWaiting = false;
  {
    std::unique_lock lock(mu_);
    Entry* e = EntryLocked(job.serial);
    if (written && e != nullptr) e->saved = true;
    lastID_ = job.hdr->ID;
  }
  if (!written) return written;
  if (auto s = Record(job.serial); !s) return s;
  {
    std::unique_lock lock(mu_);
    wasWaiting = retrying_.erase(job.serial) > 0;
  }
  if (wasWaiting) {
    log_.Info(fmt::format("[Storage] saved encounter {} after all", job.hdr->ID));
    if (OnSaveState) OnSaveState();
  }
  return {};
}

void Manager::Retry(SaveJob job, const core::Error& err) {
  const int64_t id = job.hdr->ID;
  const std::string reason = err.message();
  if (job.tries == 0) log_.Info(fmt::format("[Storage] could not save encounter {}: {}", id, err));
  ++job.tries;
  bool queued = false;
  bool superseded = false;
  {
    std::lock_guard lock(queueMu_);
    if (!lastTry_) {
      queued = true;
      // A newer job of the fight, queued meanwhile, writes it anew.
      superseded = std::any_of(jobs_.begin(), jobs_.end(), [&](const SaveJob& j) { return j.serial == job.serial; });
      if (!superseded) {
        core::Duration delay = limits_.RetryDelay;
        for (int i = 1; i < job.tries && delay < limits_.RetryMax; ++i) delay *= 2;
        delay = std::min(delay, limits_.RetryMax);
        job.due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
        job.counted = false;
        queuedBytes_ += job.bytes;
        jobs_.push_back(job);
        ++queueChanges_;
      }
    }
  }
  if (!queued) return GiveUp(job, "before closing", reason);
  {
    std::unique_lock lock(mu_);
    retrying_.insert(job.serial);
    retryError_ = reason;
  }
  if (!superseded) queued_.notify_all();
  if (OnSaveState) OnSaveState();
}

void Manager::GiveUp(const SaveJob& job, std::string_view why, const std::string& err) {
  const int64_t id = job.hdr->ID;
  const std::string text = fmt::format("could not save encounter {}: {}", id, err);
  log_.Info(fmt::format("[Storage] could not save encounter {} {}: {}", id, why, err));
  std::unique_lock lock(mu_);
  const bool wasWaiting = retrying_.erase(job.serial) > 0;
  Entry* e = EntryLocked(job.serial);
  if (e != nullptr) {
    if (e->saved) {
      // Its files were written before: a Replace gets its previous record
      // back, whose files are still there; a fight whose index write failed
      // stays listed, and counts as failed while the index misses it.
      if (job.prev) {
        auto back = std::make_shared<storage::Header>(*job.prev);
        carryOver(*e->hdr, *back);
        e->hdr = std::move(back);
      }
    } else {
      entries_.erase(entries_.begin() + (e - entries_.data()));
      lost_.insert(job.serial);
    }
  }
  // Workers save fights side by side: the failure told is that of the
  // latest fight, whichever worker finished first.
  if (id >= lastErrorID_) {
    lastErrorID_ = id;
    lastError_ = text;
  }
  lock.unlock();
  if (wasWaiting && OnSaveState) OnSaveState();
}

void Manager::Failed(int64_t id, uint64_t serial, const core::Error& err) {
  const std::string text = fmt::format("could not save encounter {}: {}", id, err);
  log_.Info("[Storage] " + text);
  std::unique_lock lock(mu_);
  if (serial != 0) lost_.insert(serial);
  if (id >= lastErrorID_) {
    lastErrorID_ = id;
    lastError_ = text;
  }
}

std::string SaveStatus::Unsaved() const {
  if (Waiting <= 0) return "";
  return fmt::format("{} {} not saved yet: {}", Waiting, Waiting == 1 ? "fight" : "fights", Reason);
}

SaveStatus Manager::SaveFailures() const {
  std::shared_lock lock(mu_);
  SaveStatus out{static_cast<int64_t>(lost_.size()), lastError_, static_cast<int64_t>(retrying_.size()),
                 retrying_.empty() ? std::string() : retryError_};
  for (const auto& e : entries_) {
    if (e.saved && !retrying_.contains(e.serial) &&
          !indexed_.contains(e.serial)) {
      ++out.Failed;
    }
  }
  return out;
}

void Manager::Hurry() { hurried_.store(true); }

void Manager::Flush() const {
  // While someone waits, a long fight's lines are compressed by helpers.
  waiting_.fetch_add(1);
  {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return pending_ == 0; });
  }
  waiting_.fetch_sub(1);
}

void Manager::Close() {
  std::call_once(once_, [&] {
    {
      std::unique_lock lock(mu_);
      closed_ = true;
    }
    Flush();
    // Each fight that waits to be tried again gets one last try now; the
    // workers end once the queue is empty.
    {
      std::lock_guard lock(queueMu_);
      lastTry_ = true;
      queueClosed_ = true;
      for (auto& j : jobs_) j.due = {};
      ++queueChanges_;
    }
    queued_.notify_all();
    for (auto& w : workers_) {
      if (w.joinable()) w.join();
    }
    size_t n = 0;
    bool lags = false;
    int64_t last = 0;
    {
      std::shared_lock lock(mu_);
      n = entries_.size();
      last = lastID_;
    }
    {
      // index.json written whole at last, the journal is no longer needed;
      // when that write fails it stays, and the next start folds it in.
      std::lock_guard index(indexMu_);
      bool unindexed = false;
      {
        std::shared_lock lock(mu_);
        for (const auto& e : entries_) unindexed = unindexed || (e.saved && !indexed_.contains(e.serial));
      }
      lags = indexLags_ || unindexed;
      Status st;
      if (lags) {
        st = WriteIndexLocked();
        if (!st) Failed(last, 0, st.error());
      }
      if (journalFd_ >= 0) {
        ::close(journalFd_);
        journalFd_ = -1;
        if (st) (void)::unlink(inDir(internal::sessionDir(baseDir_, sessionID_), internal::kJournal).c_str());
      }
    }
    // Only an empty folder of our own goes: a plain rmdir.
    if (n == 0 && !reserveErr_) (void)::rmdir(internal::sessionDir(baseDir_, sessionID_).c_str());
  });
}

// --- Retention ---

Status Manager::Cleanup(int days) {
  if (days <= 0) return {};
  const std::string dir = internal::sessionsDir(baseDir_);
  auto names = listDirs(dir);
  if (!names) {
    std::error_code ec;
    if (!fs::exists(dir, ec) && !ec) return {};
    return Fail(names.error());
  }
  const core::Time now = clock_->Now();
  std::tm tm = now.Local();
  tm.tm_mday -= days;
  tm.tm_isdst = -1;
  const std::time_t back = std::mktime(&tm);
  const core::Time cutoff =
      core::Time::FromUnix(static_cast<int64_t>(back)) + core::Duration(now.UnixNano() % 1'000'000'000);
  // A fight is aged by the later of its end in log time and when it was
  // saved (its lines file's time), so that an old log replayed today keeps
  // its fights for the whole retention.
  const auto old = [&](const storage::Header& h, const std::string& folder) {
    const core::Time end = fightEnd(h);
    if (h.Kept || end.IsZero() || !end.Before(cutoff)) return false;
    const std::optional<core::Time> saved = modTime(inDir(folder, internal::sessionStem(h.ID)) + ".log.gz");
    return !saved || saved->Before(cutoff);
  };
  const auto fights = [](size_t n) { return fmt::format("{} {}", n, n == 1 ? "fight" : "fights"); };

  std::lock_guard index(indexMu_);
  for (const auto& name : *names) {
    if (IsRunning(name) || !ValidSessionID(name)) continue;
    const std::string folder = inDir(dir, name);
    auto info = readInfo(folder);
    if (!info && !info.error().Is(std::errc::no_such_file_or_directory)) {
      log_.Info(fmt::format("[Storage] left old session {} alone, could not read its {}: {}", name, "session.json",
                          info.error()));
      continue;
    }
    if (info && info->Imported) continue;
    if (auto s = SettleJournal(name); !s) {
      log_.Info(fmt::format("[Storage] left old session {} alone, could not read its index: {}", name, s.error()));
      continue;
    }
    auto records = ReadIndex(name);
    if (!records && !records.error().Is(std::errc::no_such_file_or_directory)) {
      log_.Info(fmt::format("[Storage] left old session {} alone, could not read its index: {}", name,
                          records.error()));
      continue;
    }
    if (records && !records->empty()) {
      std::vector<bool> isOld;
      isOld.reserve(records->size());
      for (const auto& h : *records) isOld.push_back(old(h, folder));
      const size_t gone = static_cast<size_t>(std::count(isOld.begin(), isOld.end(), true));
      if (gone == 0) continue;
      std::vector<storage::Header> keep;
      std::set<int64_t> kept_ids;
      for (size_t i = 0; i < records->size(); ++i) {
        if (!isOld[i]) kept_ids.insert((*records)[i].ID);
      }
      for (size_t i = 0; i < records->size(); ++i) {
        storage::Header& h = (*records)[i];
        if (!isOld[i]) {
          keep.push_back(std::move(h));
        } else if (!kept_ids.contains(h.ID)) {
          // Files are named by the folder and the fight id alone; an id a
          // kept record shares keeps its files.
          const std::string stem = inDir(folder, internal::sessionStem(h.ID));
          std::error_code ec;
          fs::remove(stem + ".log.gz", ec);
          fs::remove(stem + ".side.zip", ec);
        }
      }
      if (auto s = WriteIndexOrRemove(name, keep); !s) {
        log_.Info(fmt::format("[Storage] could not clean up old session {}: {}", name, s.error()));
      } else if (keep.empty()) {
        log_.Info(fmt::format("[Storage] removed old session {} ({} older than {} days)", name, fights(gone), days));
      } else {
        log_.Info(fmt::format("[Storage] removed {} older than {} days from session {}, kept {}", fights(gone), days,
                              name, fights(keep.size())));
      }
      continue;
    }
    auto mt = modTime(folder);
    if (mt && mt->Before(cutoff)) {
      std::error_code ec;
      fs::remove_all(folder, ec);
      if (ec) {
        log_.Info(
            fmt::format("[Storage] could not remove old session {}: {}", name, core::OSError("remove", folder, ec)));
      } else {
        log_.Info(fmt::format("[Storage] removed old session {} (no fights)", name));
      }
    }
  }
  return {};
}

std::vector<std::string> Manager::RemoveEmptySessions() {
  std::vector<std::string> removed;
  const std::string dir = internal::sessionsDir(baseDir_);
  auto names = listDirs(dir);
  if (!names) return removed;
  std::lock_guard index(indexMu_);
  for (const auto& name : *names) {
    if (IsRunning(name) || !ValidSessionID(name)) continue;
    const std::string folder = inDir(dir, name);
    bool holds = false;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end && !holds; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      holds = file == "index.json" || file == internal::kJournal || file.starts_with("enc_");
    }
    if (ec || holds) continue;
    fs::remove_all(folder, ec);
    if (ec) {
      log_.Info(fmt::format("[Storage] could not remove empty session {}: {}", name,
                            core::OSError("remove", folder, ec)));
      continue;
    }
    removed.push_back(folder);
  }
  return removed;
}

std::vector<Span> Manager::FightSpans() const {
  std::vector<Span> out;
  for (const auto& s : AllSaved()) {
    if (s.Gone) continue;
    for (const auto& h : s.Headers) {
      out.push_back(Span{h->SessionID, h->ID, h->Title, h->Zone, h->Enemies, h->StartTime, h->EndTime,
                         h->OwnerStats(), h->Keeps, h->Player});
    }
  }
  return out;
}

}  // namespace vantorel::storage
