#include "engine/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/check.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "drilldown/drilldown.h"
#include "regex/numbers.h"
#include "totals/totals.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace vantorel::engine {

namespace {

using core::PadRight;
using regex::FormatEQ2Number;

constexpr std::string_view kNoFights = "No combat encounters recorded.\n";
// Abilities listed per ally and category.
constexpr size_t kTopAbilities = 5;

std::string rule(char c, size_t n) { return std::string(n, c); }

std::string timeOfDay(const models::Encounter& fight) { return fight.StartTime.Format("%H:%M:%S"); }

// cut shortens text of max bytes or more to keep bytes (never splitting a
// character) followed by "...".
std::string cut(std::string_view text, size_t max, size_t keep) {
  if (text.size() < max) return std::string(text);
  return std::string(core::utf8::Truncate(text, keep)) + "...";
}

std::string num(int64_t n, size_t width) { return PadRight(std::to_string(n), width); }

std::string eq2(double x, size_t width) { return PadRight(FormatEQ2Number(x), width); }

// pad appends text and then blanks up to width characters, as %-<width>s
// writes it: the report's long parts are written straight into their text.
void pad(std::string& out, std::string_view text, size_t width) {
  out += text;
  const size_t n = core::utf8::RuneCount(text);
  if (n < width) out.append(width - n, ' ');
}

void padInt(std::string& out, int64_t n, size_t width) {
  const fmt::format_int text(n);
  pad(out, std::string_view(text.data(), text.size()), width);
}

// padPct appends a percentage as %-<width>.1f%% writes it.
void padPct(std::string& out, double x, size_t width) {
  const size_t at = out.size();
  fmt::format_to(std::back_inserter(out), "{:.1f}", x);
  if (out.size() - at < width) out.append(width - (out.size() - at), ' ');
  out += '%';
}

// abilitiesOf gives every name's abilities of one category, read in one
// pass over the fight: a report lists them for every ally, and a pass per
// ally made long fights' reports quadratic. Only sums are kept: the report
// shows no medians.
std::unordered_map<std::string_view, drilldown::AbilityStats> abilitiesOf(const models::Encounter& fight,
                                                                          std::string_view category_key) {
  std::optional<drilldown::Category> category = drilldown::CategoryByKey(category_key);
  if (!category) return {};
  return drilldown::AbilitiesByName(fight.Events.Views(), *category, /*sums_only=*/true);
}

void appendAbilities(std::string& out, const drilldown::AbilityStats& stats, bool heal) {
  const size_t n = std::min(stats.Abilities.size(), kTopAbilities);
  for (size_t i = 0; i < n; ++i) {
    const drilldown::Stat& a = stats.Abilities[i];
    if (!(a.Total > 0)) continue;
    out += "     * ";
    pad(out, a.Name, 35);
    out += ' ';
    pad(out, FormatEQ2Number(a.Total), 10);
    if (heal) {
      out += " (Heal)  ";
    } else {
      const double of = stats.All.Total > 0 ? a.Total / stats.All.Total * 100 : 0;
      fmt::format_to(std::back_inserter(out), " ({:5.1f}%)", of);
    }
    out += " | Hits: ";
    pad(out, regex::FormatWithCommas(a.Hits), 5);
    out += " | Max: ";
    out += FormatEQ2Number(a.Max);
    out += '\n';
  }
}

// indexRow is a fight's row of the encounter index.
std::string indexRow(const models::Encounter& fight, int64_t number) {
  return fmt::format("{} {} {} {} {} {} {}\n", num(number, 4), PadRight(timeOfDay(fight), 10),
                     PadRight(cut(fight.Zone, 32, 28), 32), PadRight(cut(fight.Title, 30, 26), 30),
                     PadRight(FormatDuration(fight.Duration()), 9), eq2(fight.TotalDamage, 14),
                     PadRight(FormatEQ2Number(fight.TotalDPS()) + "/s", 14));
}

// indexOf is the encounter index of count fights with their rows.
std::string indexOf(int64_t count, std::string_view rows) {
  if (count == 0) return std::string(kNoFights);
  std::string out = "\n" + rule('=', 120) + "\n";
  out += fmt::format(" ENCOUNTER INDEX ({} Encounters)\n", count);
  out += rule('=', 120) + "\n";
  out += fmt::format("{} {} {} {} {} {} {}\n", PadRight("#", 4), PadRight("Time", 10), PadRight("Zone", 32),
                     PadRight("Target / Encounter", 30), PadRight("Duration", 9), PadRight("Total Damage", 14),
                     PadRight("Total DPS", 14));
  out += rule('-', 120) + "\n";
  out += rows;
  out += rule('=', 120) + "\n";
  return out;
}

std::string summaryOf(const models::Encounter& fight, const totals::Fight* sums);

// detailOf is a fight's detailed block of the full report.
std::string detailOf(const models::Encounter& fight, int64_t number, const totals::Fight* sums) {
  std::string out =
      fmt::format("\n--- [Encounter #{}: {} | {} | {}] ---\n", number, fight.Title, fight.Zone, timeOfDay(fight));
  out += summaryOf(fight, sums);
  return out;
}

}  // namespace

std::string FormatDuration(double seconds) {
  const int64_t whole = std::isfinite(seconds) ? static_cast<int64_t>(seconds) : 0;
  const int64_t m = whole / 60;
  const int64_t s = whole % 60;
  if (m > 0) return fmt::format("{}m {:02}s", m, s);
  return fmt::format("{}s", s);
}

std::string FightLine(const models::Encounter& fight, int64_t number) {
  return fmt::format("[{}] Fight #{}: {} | Zone: {} | {} | DPS: {}/s", timeOfDay(fight), number, fight.Title,
                     fight.Zone, FormatDuration(fight.Duration()), FormatEQ2Number(fight.TotalDPS()));
}

std::string FormatEncounterIndex(Fights fights) {
  std::string rows;
  int64_t number = 0;
  for (const auto& fight : fights) rows += indexRow(*fight, ++number);
  return indexOf(number, rows);
}

std::string FormatEncounterSummary(const models::Encounter* fight) {
  if (fight == nullptr) return "";
  return summaryOf(*fight, nullptr);
}

namespace {

// summaryOf is FormatEncounterSummary; with the fight's totals its top
// abilities are read from them instead of from another pass over the
// events.
std::string summaryOf(const models::Encounter& f, const totals::Fight* sums) {
  const models::Encounter* fight = &f;
  const double duration = fight->Duration();

  std::vector<const models::CombatantStats*> allies;
  double sum = 0;
  for (const auto& [name, c] : fight->Combatants) {
    if (!c.IsAlly || !(c.Damage > 0 || c.Heal > 0 || c.DamageTaken > 0)) continue;
    allies.push_back(&c);
    sum += c.Damage;
  }
  std::stable_sort(allies.begin(), allies.end(), [](const models::CombatantStats* a, const models::CombatantStats* b) {
    return a->Damage > b->Damage;
  });

  std::string out = "\n" + rule('=', 95) + "\n";
  out += fmt::format(" ENCOUNTER: {} | ZONE: {} | TIME: {} | DURATION: {} | ALLY DPS: {}/s | BLEEDTHROUGH: {:.1f}%\n",
                     fight->Title, fight->Zone, timeOfDay(*fight), FormatDuration(duration),
                     FormatEQ2Number(sum / duration), fight->BleedThroughRate());
  out += rule('=', 95) + "\n";
  out += fmt::format("{} {} {} {} {} {} {} {} {}\n", PadRight("#", 4), PadRight("Name", 20), PadRight("Damage", 10),
                     PadRight("DPS", 12), PadRight("Dmg%", 7), PadRight("Crit%", 7), PadRight("Multi%", 8),
                     PadRight("Kills", 6), PadRight("Heals", 10));
  out += rule('-', 95) + "\n";
  int64_t number = 0;
  for (const models::CombatantStats* c : allies) {
    const double share = sum > 0 ? c->Damage / sum * 100 : 0;
    padInt(out, ++number, 4);
    out += ' ';
    pad(out, c->Name, 20);
    out += ' ';
    pad(out, FormatEQ2Number(c->Damage), 10);
    out += ' ';
    pad(out, FormatEQ2Number(c->Damage / duration) + "/s", 12);
    out += ' ';
    padPct(out, share, 6);
    out += ' ';
    padPct(out, c->CritRate(), 6);
    out += ' ';
    padPct(out, c->MultiAttackRate(), 7);
    out += ' ';
    padInt(out, c->Kills, 6);
    out += ' ';
    pad(out, FormatEQ2Number(c->Heal), 10);
    out += '\n';
    if (c->WardAbsorbed > 0) out += fmt::format("     └─> [Wards: {}]\n", FormatEQ2Number(c->WardAbsorbed));
  }
  out += rule('-', 95) + "\n";
  out += " TOP ABILITIES:\n";
  if (sums != nullptr) {
    const std::optional<drilldown::Category> damage = drilldown::CategoryByKey("outgoing-damage");
    const std::optional<drilldown::Category> heals = drilldown::CategoryByKey("healed-out");
    for (const models::CombatantStats* c : allies) {
      if (c->Damage == 0 && c->Heal == 0) continue;
      out += fmt::format("   [{}]\n", c->Name);
      if (damage) appendAbilities(out, sums->Abilities(c->Name, *damage), false);
      if (heals) appendAbilities(out, sums->Abilities(c->Name, *heals), true);
    }
  } else {
    const auto damage = abilitiesOf(*fight, "outgoing-damage");
    const auto heals = abilitiesOf(*fight, "healed-out");
    auto append = [&out](const auto& byName, std::string_view name, bool heal) {
      if (auto found = byName.find(name); found != byName.end()) appendAbilities(out, found->second, heal);
    };
    for (const models::CombatantStats* c : allies) {
      if (c->Damage == 0 && c->Heal == 0) continue;
      out += fmt::format("   [{}]\n", c->Name);
      append(damage, c->Name, false);
      append(heals, c->Name, true);
    }
  }
  out += rule('=', 95) + "\n\n";
  return out;
}

}  // namespace

std::string FormatAllEncounters(Fights fights) {
  // The whole text is made at once here: a file would not lower the peak.
  ReportBook book({.InMemory = true});
  for (const auto& fight : fights) book.Add(*fight);
  return book.All();
}

namespace {

// openTemp opens a new file with no name in the system's temporary folder
// for reading and writing, not handed to child processes; -1 if none can
// be made.
int openTemp() {
  std::error_code failed;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(failed);
  if (!failed) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  // Where the file system makes no unnamed files, the C library's
  // temporary file is unlinked as soon as it is made; its stream is not
  // used, only a descriptor of its own.
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  const int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
  std::fclose(file);
  return fd;
}

// readAt reads up to n bytes at offset, as many as it can: short reads and
// interrupted ones go on where they stopped. Fewer than n means the end of
// the file or a failure.
size_t readAt(int fd, char* buf, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

}  // namespace

// Packed is text appended piece by piece to one raw deflate stream, each
// piece flushed to a byte boundary, so that everything appended so far can
// be read back without ending the stream. The stream's bytes are appended
// to a temporary file; from the first piece the file does not take whole,
// the pieces are kept in memory instead, each in a string of its own size,
// and follow the file's bytes in the stream. The stream is deflated at the
// fastest level: the report's text repeats itself so much that it still
// shrinks to a fraction, and the deflate runs once per fight of the night.
class ReportBook::Packed {
 public:
  explicit Packed(const ReportBookOptions& options) : limit_(options.FileLimit) {
    // Fails only without memory, as any allocation would.
    const int init = deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    VANTOREL_CHECK(init == Z_OK, "engine: deflateInit2: zlib error {}", init);
    if (!options.InMemory) fd_ = openTemp();
  }
  Packed(const Packed&) = delete;
  Packed& operator=(const Packed&) = delete;
  ~Packed() {
    deflateEnd(&z_);
    if (fd_ >= 0) ::close(fd_);
  }

  void Append(std::string_view text) {
    std::string piece;
    std::array<char, 16 * 1024> buf;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z_.avail_in = static_cast<uInt>(text.size());
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buf.data());
      z_.avail_out = static_cast<uInt>(buf.size());
      deflate(&z_, Z_SYNC_FLUSH);
      piece.append(buf.data(), buf.size() - z_.avail_out);
    } while (z_.avail_in > 0 || z_.avail_out == 0);
    if (pieces_.empty() && fd_ >= 0) {
      if (writeToFile(piece)) {
        fileBytes_ += piece.size();
        return;
      }
    }
    piece.shrink_to_fit();
    pieces_.push_back(std::move(piece));
  }

  uint64_t FileBytes() const { return fileBytes_; }

  // InflateTo hands everything appended so far to write, a buffer at a
  // time; false when a failed read cut it short. It ends there: what
  // follows in memory would not inflate without the bytes before it.
  bool InflateTo(const std::function<void(std::string_view)>& write) const {
    z_stream in{};
    const int init = inflateInit2(&in, -15);
    VANTOREL_CHECK(init == Z_OK, "engine: inflateInit2: zlib error {}", init);
    std::vector<char> buf(64 * 1024);
    auto inflateAll = [&](const char* data, size_t size) {
      in.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      in.avail_in = static_cast<uInt>(size);
      for (;;) {
        in.next_out = reinterpret_cast<Bytef*>(buf.data());
        in.avail_out = static_cast<uInt>(buf.size());
        const int got = inflate(&in, Z_SYNC_FLUSH);
        const size_t made = buf.size() - in.avail_out;
        if (made > 0) write(std::string_view(buf.data(), made));
        // A full buffer may leave more output behind; a stream the book
        // wrote itself never fails, but a failure must not spin.
        if ((in.avail_in == 0 && in.avail_out != 0) || (got != Z_OK && made == 0)) break;
      }
    };
    bool whole = true;
    std::vector<char> raw(std::min<uint64_t>(fileBytes_, 64 * 1024));
    for (uint64_t at = 0; at < fileBytes_;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(raw.size(), fileBytes_ - at));
      const size_t got = readAt(fd_, raw.data(), want, at);
      inflateAll(raw.data(), got);
      if (got < want) {
        whole = false;
        break;
      }
      at += got;
    }
    if (whole) {
      for (const std::string& piece : pieces_) inflateAll(piece.data(), piece.size());
    }
    inflateEnd(&in);
    return whole;
  }

 private:
  // writeToFile appends bytes to the file; false if they are not all there.
  // A part written before a failure lies past the file's bytes and is
  // never read.
  bool writeToFile(std::string_view bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const uint64_t at = fileBytes_ + done;
      if (at >= limit_) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size() - done, limit_ - at));
      const ssize_t w = ::pwrite(fd_, bytes.data() + done, n, static_cast<off_t>(at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }

  z_stream z_{};
  int fd_ = -1;                      // the temporary file, -1 if none was made
  uint64_t limit_;                   // the most bytes the file may take
  uint64_t fileBytes_ = 0;           // the stream's first bytes, in the file
  std::vector<std::string> pieces_;  // the pieces after them, in memory
};

ReportBook::ReportBook(const ReportBookOptions& options) : details_(std::make_unique<Packed>(options)) {}

ReportBook::~ReportBook() = default;

void ReportBook::Add(const models::Encounter& fight, const totals::Fight* sums) {
  ++count_;
  rows_ += indexRow(fight, count_);
  details_->Append(detailOf(fight, count_, sums));
}

uint64_t ReportBook::FileBytes() const { return details_->FileBytes(); }

std::string ReportBook::Index() const { return indexOf(count_, rows_); }

bool ReportBook::WriteAll(const std::function<void(std::string_view)>& write) const {
  if (count_ == 0) {
    write(kNoFights);
    return true;
  }
  std::string head = Index();
  head += "\n\n" + rule('=', 95) + "\n";
  head += std::string(27, ' ') + "DETAILED ENCOUNTER BREAKDOWNS\n";
  head += rule('=', 95) + "\n";
  write(head);
  return details_->InflateTo(write);
}

std::string ReportBook::All() const {
  std::string out;
  WriteAll([&out](std::string_view text) { out += text; });
  return out;
}

}  // namespace vantorel::engine
