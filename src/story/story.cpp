/*
 * Tells a finished fight as a Story: log lines, ability bursts, mob arrivals and kills each add
 * timed entries, which are sorted together and then grouped into rows. The sort must come before
 * rows, which takes the first entry it meets as the start of a row and the latest as its end. Rows
 * are keyed by kind and text, with raid names and numbers blanked out of speech, warnings and
 * control, so that lines differing only in those share one row. The query methods and JSON writers
 * only read the result.
 */
#include "story/story.h"

#include <algorithm>
#include <map>

#include "cadence/cadence.h"
#include "core/strings.h"
#include "sides/roles.h"
#include "story/combat.h"

namespace vantorel::story {

namespace {

// Lines this long after the end still belong to the story.
constexpr double kAfterEnd = 3;
// Entries of a row more than this far apart start a new burst.
constexpr double kRowBurstGap = 3;
// An ability burst this long makes its row constant.
constexpr double kConstantBurst = 60;
constexpr std::string_view kSomeone = "‹someone›";

// Plain ASCII ranges, free of any locale; the bytes of a multi-byte UTF-8 character are no
// letters.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Wider than isLetter: "Ann's" and "Mid-Ann" are each looked up as one word, while replaceWord
// sees a word border at the apostrophe or hyphen.
bool isWordByte(char c) { return isLetter(c) || c == '\'' || c == '-'; }

bool templated(std::string_view kind) { return kind == "says" || kind == "warning" || kind == "control"; }

// rowKey is the key that groups an entry into a row, or "" for an entry
// that makes no row.
std::string rowKey(const Entry& e, const NameSet& raid) {
  // Deaths share one key whatever their text. The other keys join kind and text with a newline,
  // and rows cuts the template out after the first newline.
  if (e.Kind == "death") return "death";
  if (e.Kind == "ability") return "ability\n" + e.Text;
  if (templated(e.Kind)) return e.Kind + "\n" + textTemplate(e.Text, raid);
  return "";
}

// One body serves both Tell overloads, since all it needs of the lines is a loop that yields text.
template <typename Lines>
std::unique_ptr<Story> tell(const models::Encounter& fight, const Lines& lines) {
  auto s = std::make_unique<Story>();
  s->Duration = fight.Duration();
  const StoryClock clock = clockFrom(fight.StartTime);

  // Two name sets with different uses: raid serves line reading and templates, players serves the
  // head count, party word and outcome.
  const NameSet raid = raidNames(fight);
  const sides::Roles roles = sides::Of(fight);
  const NameSet players = playersOf(roles);
  s->Players = static_cast<int64_t>(players.size());
  s->Party = std::string(partyWord(players.size()));
  s->Problem = roles.Problem();

  const NameSet enemies = fight.Enemies();
  const Effects effects = effectsOf(fight);

  for (std::string_view line : lines) {
    std::optional<Entry> e = lineEntry(regex::ParseHeader(line), clock, raid, enemies);
    // With a length of 9 s, a line at 11 s is kept and one at 13 s dropped. HasText is set only
    // after this test, so a line that comes too late does not count as text.
    if (!e || e->T > s->Duration + kAfterEnd) continue;
    s->Entries.push_back(std::move(*e));
    s->HasText = true;
  }

  for (Entry& e : abilityEntries(fight, clock, enemies, effects)) s->Entries.push_back(std::move(e));

  s->Mobs = mobs(fight, clock, enemies);
  for (const Mob& m : s->Mobs) {
    // A mob that came back joins once for each arrival.
    for (const double arrival : m.Arrivals) s->Entries.push_back(joinEntry(m.Name, arrival));
  }

  const models::NameTest isPlayer = [&roles](std::string_view n) { return roles.Player(n); };
  // Counts deaths by the name as logged. The transparent comparison lets find take a view, so a
  // string is built only for a name's first death.
  std::map<std::string, int64_t, std::less<>> deaths;
  for (const models::EventView& e : fight.Events.Views()) {
    if (e.Type != models::EventType::Kill) continue;
    std::optional<Entry> entry = killEntry(isPlayer, enemies, clock(e.Timestamp), e);
    if (!entry) continue;
    if (entry->Kind == "death") {
      ++s->Deaths;
      auto it = deaths.find(e.Target);
      if (it == deaths.end()) it = deaths.emplace(std::string(e.Target), 0).first;
      // Fires at exactly the second death, so a player who dies three times is listed once.
      if (++it->second == 2) s->Again.emplace_back(e.Target);
    }
    s->Entries.push_back(std::move(*entry));
  }

  // Entries of equal time keep the order they were added in: lines, abilities, joins, then kills.
  // An ability thus stands before the death it shares a second with.
  std::stable_sort(s->Entries.begin(), s->Entries.end(), [](const Entry& a, const Entry& b) { return a.T < b.T; });
  s->Died = static_cast<int64_t>(deaths.size());
  s->Rows = rows(s->Entries, raid, s->Party);
  s->Outcome = outcome(fight, clock, players, s->Party);
  return s;
}

}  // namespace

// Neighbours are read from the original text, so earlier replacements cannot change the test. With
// "Ann" and "X", "Ann Annie xAnn Ann" gives "X Annie xAnn X".
std::string replaceWord(std::string_view text, std::string_view word, std::string_view with) {
  std::string out;
  size_t from = 0;
  // An empty word would be found at the same place forever, so it skips the loop and the text
  // comes back unchanged.
  while (!word.empty()) {
    const size_t at = text.find(word, from);
    if (at == std::string_view::npos) break;
    const size_t end = at + word.size();
    // Only letters block a match: "2Ann" and "Ann's" both have their "Ann" replaced.
    const bool alone = (at == 0 || !isLetter(text[at - 1])) && (end == text.size() || !isLetter(text[end]));
    out.append(text.substr(from, at - from));
    out.append(alone ? with : word);
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

std::string textTemplate(std::string_view text, const NameSet& raid) {
  // The views point into the text passed in, not into out, which is reassigned during the
  // replacing.
  std::vector<std::string_view> words;
  for (size_t i = 0; i < text.size();) {
    if (!isWordByte(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && isWordByte(text[i])) ++i;
    words.push_back(text.substr(start, i - start));
  }
  std::string out(text);
  for (std::string_view word : words) {
    // The lookup ignores case, but the replacement uses the word as spelled, so "ANN" is found and
    // replaced too. It covers the whole text: in "Mid-Ann and Ann" the lone "Ann" also changes the
    // one after the hyphen.
    if (raid.contains(core::ToLowerText(word))) out = replaceWord(out, word, kSomeone);
  }
  return numberPattern().ReplaceAll(out, "#");
}

std::vector<Row> rows(const std::vector<Entry>& entries, const NameSet& raid, std::string_view party) {
  std::vector<Row> out;
  // Runs parallel to out: times[i] holds the entry times of out[i], so both must grow together.
  std::vector<std::vector<double>> times;
  // Holds indexes, not pointers, because out may move its rows when it grows.
  std::map<std::string, size_t, std::less<>> rowOf;
  for (const Entry& e : entries) {
    const std::string key = rowKey(e, raid);
    if (key.empty()) continue;
    auto it = rowOf.find(key);
    if (it == rowOf.end()) {
      Row r;
      r.Kind = e.Kind;
      r.Sample = e.Kind == "death" ? "Deaths in the " + std::string(party) : e.Text;
      if (templated(e.Kind)) r.Template = key.substr(key.find('\n') + 1);
      r.First = e.T;
      r.Effect = e.Effect;
      r.Cured = e.Cured;
      it = rowOf.emplace(key, out.size()).first;
      out.push_back(std::move(r));
      times.emplace_back();
    }
    // Taken anew for each entry, after any push_back, which could leave an older reference
    // dangling.
    Row& r = out[it->second];
    if (e.Kind == "ability") {
      // One ability entry can stand for several hits, so its hits are added rather than the entry
      // itself.
      r.Count += e.Hits;
      if (e.Lasts >= kConstantBurst) r.Constant = true;
    } else {
      ++r.Count;
    }
    r.Last = e.T;
    for (const std::string& name : e.Names) {
      if (std::find(r.Names.begin(), r.Names.end(), name) == r.Names.end()) r.Names.push_back(name);
    }
    times[it->second].push_back(e.T);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    // Deaths at 1, 2, 3 and 4 s form one burst, so Times is 1 while Count is 4; lines at 1 and 7 s
    // form two. The rhythm is taken between burst starts, not single entries.
    const cadence::BurstTimes bursts = cadence::Bursts(times[i], kRowBurstGap);
    const cadence::Spacing every = cadence::Every(bursts.Starts);
    out[i].Times = static_cast<int64_t>(bursts.Starts.size());
    out[i].Steady = every.Steady;
    out[i].Every = every.Gap;
    out[i].GapMin = every.Min;
    out[i].GapMax = every.Max;
  }
  return out;
}

std::unique_ptr<Story> Tell(const models::Encounter& fight, const core::TextList& lines) { return tell(fight, lines); }

std::unique_ptr<Story> Tell(const models::Encounter& fight, std::span<const std::string> lines) {
  return tell(fight, lines);
}

Followed Story::Of(std::string_view name) const {
  Followed f;
  for (const Entry& e : Entries) {
    const bool named = std::find(e.Names.begin(), e.Names.end(), name) != e.Names.end();
    // A plain substring test: "Ann" also finds an entry that speaks of "Annabel", and an empty
    // name matches every entry.
    if (named || e.Text.find(name) != std::string::npos) f.Entries.push_back(e);
  }
  for (const Mob& m : Mobs) {
    // Needs the exact name, and points into Mobs rather than copying.
    if (m.Name == name) f.Mob = &m;
  }
  return f;
}

std::vector<Row> Story::rowsWhere(const std::function<bool(const Row&)>& keep) const {
  std::vector<Row> out;
  std::copy_if(Rows.begin(), Rows.end(), std::back_inserter(out), keep);
  return out;
}

std::vector<Row> Story::Lines() const {
  return rowsWhere([](const Row& r) { return r.Kind != "ability"; });
}

std::vector<Row> Story::Abilities() const {
  return rowsWhere([](const Row& r) { return r.Kind == "ability"; });
}

void WriteJSON(core::JSONWriter& w, const Row& r) {
  using core::Omit;
  w.BeginObject()
      .Field("kind", r.Kind)
      .Field("sample", r.Sample)
      .Field("template", r.Template, Omit::kEmpty)
      .Field("count", r.Count)
      .Field("first", r.First)
      .Field("last", r.Last)
      .Field("times", r.Times)
      .Field("every", r.Every)
      .Field("steady", r.Steady)
      .Field("gapMin", r.GapMin)
      .Field("gapMax", r.GapMax)
      .Field("names", r.Names, Omit::kNullWhenEmpty)
      .Field("effect", r.Effect, Omit::kEmpty)
      .Field("cured", r.Cured, Omit::kEmpty)
      .Field("constant", r.Constant, Omit::kEmpty)
      .EndObject();
}

void WriteJSON(core::JSONWriter& w, const Story& s) {
  w.BeginObject().Field("duration", s.Duration);
  w.Key("outcome");
  WriteJSON(w, s.Outcome);
  // Written out by hand so that no rows give [], where writeList gives null for an empty list.
  w.Key("rows").BeginArray();
  for (const Row& r : s.Rows) WriteJSON(w, r);
  w.EndArray();
  writeList(w, "mobs", s.Mobs);
  w.Field("deaths", s.Deaths)
      .Field("players", s.Players)
      .Field("party", s.Party)
      .Field("died", s.Died)
      .Field("again", s.Again, core::Omit::kNullWhenEmpty);
  writeList(w, "entries", s.Entries);
  w.Field("hasText", s.HasText).Field("problem", s.Problem, core::Omit::kEmpty).EndObject();
}

}  // namespace vantorel::story
