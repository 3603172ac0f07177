/*
 * Turns fight records and session info into JSON text and back, and builds a record from a parsed
 * fight. One field list per type serves both directions, so what is written and what is read
 * cannot drift apart. A record starts in newHeader and is then encoded as part of the indented
 * list or as a single journal line. On the way back decodeHeaders reads the list, and foldJournal
 * lays the journal's lines over it, relying on records in rising ID order. Both readers pass each
 * record through a RecordSharing, so that equal name lists and class maps can be held in common.
 */
#include "storage/records.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json_record.h"
#include "core/rfc3339.h"
#include "core/strings.h"
#include "models/naming.h"
#include "storage/files.h"

namespace vantorel::storage {

namespace fs = std::filesystem;
using core::Error;
using core::Errorf;
using core::Fail;
using core::Quote;
using core::Result;


// R is const when a record is written and mutable when one is read; the visitor v does the work
// either way. The keys are the stored format: renaming one makes the field unreadable in files
// already on disk.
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
      // The shared value is read into a copy, since other records may hold the same one. Only a
      // copy that came out different replaces the field.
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

// --- Records ---

bool ValidSessionID(std::string_view id) {
  // The limits keep an id usable as one folder name: without dots or slashes it can be neither
  // ".." nor a nested path.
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
  // Guards the division for fights without a measured length. Otherwise 9000 damage over 60
  // seconds gives 150.
  if (DurationSec <= 0) return 0;
  return Damage / DurationSec;
}

// Each part is moved out and replaced by what its own Sharer returns, so a list of allies is
// compared with earlier allies and not with enemies.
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
    // Repeats are looked for after the instance is stripped, so two instances of one zone count
    // once. The linear search keeps the order of first appearance.
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  if (names.size() <= 2) return core::Join(names, ", ");
  // Four distinct names A, B, C and D give "A, B +2 more".
  return fmt::format("{}, {} +{} more", names[0], names[1], names.size() - 2);
}
namespace internal {

// A parser message without its "[json.exception.parse_error.101] " head.
Error parseError(const Error& e) { return Error(std::string(core::JSONMessageBody(e.message()))); }

// encodeRecord cuts fixed text off what this style produces, so a change to the indent's line
// breaks or the final newline must be matched there.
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
  // A document that is just null reads as default session info, not as a failure.
  if (root.IsNull()) return info;
  if (!root.IsObject()) return Fail("session info is not an object");
  if (auto read = core::DecodeJSON(root, info); !read) return Fail(internal::fieldError(read.error()));
  return info;
}

Error fieldError(const core::JSONProblem& p) {
  // A problem with an underlying cause reports that cause under the field's name; only the others
  // get a description of the expected type.
  if (p.cause) return core::Wrap(fmt::format("field {}: ", Quote(p.key)), *p.cause);
  const char* want = "a value";
  switch (p.want) {
    case core::JSONWant::kBool: want = "true or false"; break;
    // A whole number too large for the field is told apart from a value that is no integer at all.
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
  // Encoding a list of one gives the record the indentation it has inside the full list. From a
  // text of 100 bytes, the 2 of the head and the 3 of the tail are cut, leaving 95.
  std::string text = encodeHeaders({record});
  constexpr std::string_view kHead = "[\n";
  constexpr std::string_view kTail = "\n]\n";
  return text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
}

// Gives the same layout as encodeHeaders without holding the whole text in memory. A piece is
// passed on once it reaches 64 KiB, so it may run over by up to a record; write must append the
// pieces in order.
void writeRecords(const std::vector<HeaderRef>& records, const std::function<void(std::string_view)>& write) {
  if (records.empty()) {
    write("[]\n");
    return;
  }
  constexpr size_t kPiece = 64 << 10;
  std::string out = "[\n";
  for (size_t i = 0; i < records.size(); ++i) {
    // The separator goes before a record, not after it, so a piece may begin with ",\n" and the
    // last record gets no trailing comma.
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

// All or nothing: one bad record fails the whole list, unlike foldJournal, which skips what it
// cannot read. A null document gives an empty list.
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

// The line break ends the record for foldJournal, so the text before it must hold none; JSON
// escapes those inside strings.
std::string journalLine(const Header& record) {
  std::string line = core::ToJSON(record);
  line += '\n';
  return line;
}

// Later lines win over earlier ones and over the index. Records must come in sorted by rising ID,
// and they leave that way.
void foldJournal(std::string_view journal, std::vector<Header>* records) {
  RecordSharing sharing;
  if (!records->empty()) {
    // The journal's records most likely repeat the parts of the last one
    // the index holds.
    Header last = records->back();
    sharing.Share(last);
  }
  size_t start = 0;
  // Only text ended by a line break is read, so a last line without one is ignored.
  for (size_t nl; (nl = journal.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    // A line cut short by a crash (power lost before the data reached the
    // disk) or otherwise damaged names no fight the store can trust.
    auto doc = core::ParseJSON(journal.substr(start, nl - start));
    if (!doc || !doc->Root().IsObject()) continue;
    // Decoding into a local record keeps a half-read line from touching the list.
    Header h;
    if (!core::DecodeJSON(doc->Root(), h)) continue;
    sharing.Share(h);
    auto same = std::find_if(records->begin(), records->end(), [&](const Header& r) { return r.ID == h.ID; });
    // A record with a known ID is replaced where it stands, which leaves the order intact.
    if (same != records->end()) {
      *same = std::move(h);
      continue;
    }
    // Searching from the back is short because new fights usually belong at the end. With IDs 3,
    // 5, 9 and a new 7, the position steps back over 9 and the result is 3, 5, 7, 9.
    auto at = records->end();
    while (at != records->begin() && std::prev(at)->ID > h.ID) --at;
    records->insert(at, std::move(h));
  }
}

// Builds the record from the fight alone, writing no files. A null sharing leaves the record with
// its own copies of the lists and map.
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
    // Only allies add to the sums. Others are merely considered for the enemy list, where bosses
    // are passed over because they are all added below; 15 named mobs and 2 bosses give 12 + 2 =
    // 14 enemies.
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
  // Bosses are added even beyond the limit of 12 and even if they are not among the combatants.
  // The list is sorted afterwards because they land at its end.
  enemies.insert(enemies.end(), fight.Bosses.begin(), fight.Bosses.end());
  enemies.shrink_to_fit();
  std::sort(enemies.begin(), enemies.end());
  std::sort(allies.begin(), allies.end());
  const auto took_part = [&](const std::string& name) { return fight.Combatants.contains(name); };
  std::vector<std::string> players;
  // A proven player who is not among this fight's combatants is left out, both in this count and
  // in the loop.
  players.reserve(static_cast<size_t>(std::count_if(fight.Proven.begin(), fight.Proven.end(), took_part)));
  for (const auto& name : fight.Proven) {
    if (took_part(name)) players.push_back(name);
  }
  h.Allies = std::move(allies);
  h.Players = std::move(players);
  h.Enemies = std::move(enemies);
  h.Classes = fight.Classes;
  // Sharing comes after all four parts are set; a part assigned later would stay unshared.
  if (sharing != nullptr) sharing->Share(h);
  h.HasStats = !fight.Stats.empty();
  h.Insights = static_cast<int64_t>(fight.Insights.size());
  h.Keeps = 1;
  return h;
}

}  // namespace internal

}  // namespace vantorel::storage
