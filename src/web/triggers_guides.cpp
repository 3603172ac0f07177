/*
 * Turns parsed guide files into what the Triggers page shows: cards, tree rows, links, lint lines
 * and the check of an edited section. A card has a part that depends on the file alone, built by
 * staticCard, and states that depend on the current zone, added by sectionStatus and countActive.
 * GuideCards keeps the first part under a mutex, so guidesView and guidesTreeJSON redo only the
 * second, then drop cards of files no longer listed. checkEdit tries an edit on text in memory and
 * saves nothing; sectionEditView runs it on the unchanged section.
 */
#include "web/triggers_guides.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "timeline/guide_edit.h"
#include "timeline/tokens.h"
#include "triggers/describe.h"
#include "update/crypto.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/triggers_share.h"

namespace vantorel::web {

namespace {

namespace fs = std::filesystem;
using Statuses = triggers::GuideEditing::Statuses;

// A higher number wins when a section has several timelines: one "on" (6) and one "zone" (2) show
// as "on". std::less<> lets a string_view be looked up without making a string.
const std::map<std::string, int, std::less<>>& stateRanks() {
  static const std::map<std::string, int, std::less<>> ranks = {
      {"off", 1}, {"zone", 2}, {"tags", 3}, {"class", 4}, {"waiting", 5}, {"on", 6}, {"running", 7},
  };
  return ranks;
}

// "waiting" counts as active; "off", "zone", "tags" and "class" don't, nor does an empty or
// unknown state.
bool activeState(std::string_view state) { return state == "on" || state == "running" || state == "waiting"; }

// counted: "1 entry" or "3 entries" as the two words say.
std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", n, many);
}

// baseTitle is a file's base name without its extension ("." for none).
std::string baseTitle(std::string_view name) {
  // "raids/boss.v2.md" gives "boss.v2". A leading dot is not taken for an extension, so ".md"
  // stays whole.
  const size_t slash = name.find_last_of('/');
  std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  if (base.empty()) return ".";
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// countActive counts the sections in an active state and, with none,
// gives the sections' reasons, each once; stateWhy(i) is section i's
// state and reason.
template <typename StateWhy>
void countActive(size_t sections, StateWhy stateWhy, int64_t& active, std::string& why) {
  active = 0;
  // These are views into the caller's strings, so what stateWhy returns must outlive the loop.
  std::vector<std::string_view> whys;
  for (size_t i = 0; i < sections; ++i) {
    const auto [state, reason] = stateWhy(i);
    if (activeState(state)) ++active;
    if (!state.empty() && !reason.empty() && std::find(whys.begin(), whys.end(), reason) == whys.end()) {
      whys.push_back(reason);
    }
  }
  // With an active section, why is left as it was. Otherwise the reasons "a", "b", "a" give "a;
  // b", and sections without a state or reason, or no sections, give "notes only".
  if (active < 1) why = whys.empty() ? "notes only" : core::Join(whys, "; ");
}

// Reads the states from the card itself, so they must be filled in before this is called.
void countActive(GuideView& g) {
  countActive(
      g.Sections.size(),
      [&g](size_t i) { return std::pair<std::string_view, std::string_view>(g.Sections[i].State, g.Sections[i].Why); },
      g.Active, g.Why);
}

// sectionStatus is the status a section shows: the highest ranked of its
// timelines' (the first of a tie), or a lone timer's; null for none.
const timeline::Status* sectionStatus(const Statuses* statuses,
                                      const std::vector<std::shared_ptr<const timeline::Timeline>>& timelines) {
  if (statuses == nullptr) return nullptr;
  auto statusOf = [statuses](const std::shared_ptr<const timeline::Timeline>& tl) -> const timeline::Status* {
    auto it = statuses->find(tl);
    return it == statuses->end() ? nullptr : &it->second;
  };
  const timeline::Status* shown = nullptr;
  // Below the lowest rank of 0, so a status with an unknown state is still shown rather than none.
  // The strict comparison below keeps the first of equals.
  int best = -1;
  for (const auto& tl : timelines) {
    // A timer doesn't compete with the section's timelines.
    if (tl->Timer) continue;
    if (const timeline::Status* st = statusOf(tl)) {
      const int rank = sectionStateRank(st->State);
      if (rank > best) {
        best = rank;
        shown = st;
      }
    }
  }
  // Reached with best still -1 when no ordinary timeline had a status. The timer's own status is
  // used only when it comes first in the section.
  if (best < 0 && !timelines.empty() && timelines.front()->Timer) return statusOf(timelines.front());
  return shown;
}

int64_t fixable(const std::vector<LintView>& lint) {
  return std::count_if(lint.begin(), lint.end(), [](const LintView& l) { return !l.Fix.empty(); });
}

GuideNode triggerNode(const std::string& file, const GuideItemView& t) {
  // Row ids build on each other: "boss.md" for the guide, "boss.md#1" for its second section and
  // "boss.md#1#0" for that section's first trigger.
  return GuideNode{.ID = fmt::format("{}#{}#{}", file, t.Section, t.Index),
                   .Kind = "trigger",
                   .Name = t.Name,
                   .Tags = t.Tags,
                   .Off = t.Off,
                   .Icons = t.Icons,
                   .URL = t.URL,
                   .Toggle = t.Toggle,
                   .Tip = t.Tip,
                   .Search = t.Search};
}

// guideHead is a guide's row without the rows under it.
GuideNode guideHead(const GuideView& g, bool active, bool broken, const std::string& why) {
  // Lint adds the repeated triggers to the findings, so the number on the row covers both. For a
  // broken guide the reason is the file's error instead of why.
  GuideNode n{.ID = g.File,
              .Kind = "guide",
              .Name = g.Title,
              .Why = broken ? g.Err : why,
              .Active = active,
              .Lint = static_cast<int64_t>(g.Lint.size() + g.Same.size()),
              .URL = g.URL,
              .Search = core::ToLowerText(g.Title + " " + g.File + " " + g.Zone)};
  if (broken) n.State = "broken";
  return n;
}

// sectionHead is section i's row, in the given state, without its
// triggers.
GuideNode sectionHead(const GuideView& g, size_t i, const std::string& state, const std::string& why) {
  const GuideSectionView& s = g.Sections[i];
  return GuideNode{.ID = fmt::format("{}#{}", g.File, i),
                   .Kind = "section",
                   .Name = s.Name,
                   .Tags = s.Tags,
                   .State = state,
                   .Why = why,
                   .Empty = s.EmptyIn(state),
                   .URL = s.URL,
                   .Search = core::ToLowerText(s.Name + " " + s.Tags)};
}

GuideNode guideNode(const GuideView& g, bool active, bool broken) {
  GuideNode n = guideHead(g, active, broken, g.Why);
  if (broken) return n;
  // A list has no section rows: its triggers hang directly under the guide. Their ids still hold
  // the section's index, taken from the item.
  if (g.List) {
    for (const GuideSectionView& s : g.Sections) {
      for (const GuideItemView& t : s.Triggers) n.Children.push_back(triggerNode(g.File, t));
    }
    return n;
  }
  for (size_t i = 0; i < g.Sections.size(); ++i) {
    const GuideSectionView& s = g.Sections[i];
    GuideNode sec = sectionHead(g, i, s.State, s.Why);
    for (const GuideItemView& t : s.Triggers) sec.Children.push_back(triggerNode(g.File, t));
    n.Children.push_back(std::move(sec));
  }
  return n;
}

// appendRow writes a row with the given "_children" JSON ("" for none) as
// core::ToJSON writes the row with its children.
void appendRow(std::string& out, const GuideNode& head, std::string_view children) {
  // The closing brace is taken off and put back after the children: {"a":1} with [2] gives
  // {"a":1,"_children":[2]}. The head must have no children of its own and at least one member, or
  // the comma would be wrong.
  std::string row = core::ToJSON(head);
  if (!children.empty()) {
    row.pop_back();  // the closing brace: "_children" is the last member
    row += R"(,"_children":)";
    row += children;
    row += '}';
  }
  out += row;
}

// byTitle orders cards by their titles in lower case, those with a zone
// first when zoneFirst; title and zoned read an element.
template <typename T, typename Title, typename Zoned>
void byTitle(std::vector<T>& list, bool zoneFirst, Title title, Zoned zoned) {
  // Sorts indexes and then moves each element once, so large cards are not shuffled about during
  // the sort. Equal titles keep the order they came in.
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (zoneFirst) {
      const bool az = zoned(list[a]), bz = zoned(list[b]);
      if (az != bz) return az;
    }
    return title(list[a]) < title(list[b]);
  });
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// staticCard is a file's card without its statuses, with each section's
// timelines.
GuideView staticCard(const triggers::TimelineFile& file,
                     std::vector<std::vector<std::shared_ptr<const timeline::Timeline>>>& timelines) {
  GuideView g;
  g.File = file.Name;
  g.URL = guidePaneURL(file.Name);
  g.Title = baseTitle(file.Name);
  // A failed file gets only its name, link and error. timelines stays empty, so callers return on
  // Err before they index it.
  if (!file.Err.empty()) {
    g.Err = file.Err;
    return g;
  }
  // A file with a parsed guide can be edited; one with only blocks shows a section for each block
  // that isn't a timer and gets no edit links.
  if (file.Guide != nullptr) {
    const timeline::Guide& guide = *file.Guide;
    g.Editable = true;
    if (!guide.Title.empty()) g.Title = guide.Title;
    g.Zone = guide.Zone;
    g.Class = guide.Class;
    g.List = guide.IsList();
    g.Lint = lintViews(file.Lint);
    g.Same = sameViews(file.Same);
    for (size_t i = 0; i < guide.Sections.size(); ++i) {
      const timeline::Section& sec = guide.Sections[i];
      const auto si = static_cast<int64_t>(i);
      // The null statuses leave the state empty, which is what allows the card to be kept while
      // zone and class change.
      GuideSectionView sv = sectionView(sec.Name, sec.Tags.String(), nullptr, sec.Bullets, sec.Timelines);
      sv.Editable = true;
      sv.URL = guidePaneURL(file.Name, si);
      for (size_t j = 0; j < sec.Triggers.size(); ++j) {
        const auto ti = static_cast<int64_t>(j);
        GuideItemView iv = itemView(sec.Triggers[j], guidePaneURL(file.Name, si, ti));
        iv.Section = si;
        iv.Index = ti;
        iv.Toggle = guideToggleURL(file.Name, si, ti, sec.Triggers[j].Name);
        sv.Triggers.push_back(std::move(iv));
      }
      g.Sections.push_back(std::move(sv));
      // Grows in step with g.Sections: timelines[i] belongs to section i, and the status code
      // relies on it.
      timelines.push_back(sec.Timelines);
    }
    if (g.List && !g.Sections.empty()) g.Bullets = g.Sections.front().Bullets;
  } else {
    for (const auto& block : file.Blocks) {
      // Skipped in both lists at once, so the indexes still match.
      if (block->Timer) continue;
      g.Sections.push_back(sectionView(block->Name, block->Tags.String(), nullptr, {}, {block}));
      timelines.push_back({block});
    }
  }
  for (LintView& l : g.Lint) {
    // Only findings that offer a move need to know their file.
    if (!l.Move.empty()) l.Path = g.File;
  }
  g.Fixable = fixable(g.Lint);
  return g;
}

// keyOf is what a file's card is kept under: its parsed guide, or its
// first block; null for a file that failed or holds nothing.
std::shared_ptr<const void> keyOf(const triggers::TimelineFile& file) {
  if (!file.Err.empty()) return nullptr;
  if (file.Guide != nullptr) return file.Guide;
  if (!file.Blocks.empty()) return file.Blocks.front();
  return nullptr;
}

std::shared_ptr<const GuideCards::Card> buildCard(const triggers::TimelineFile& file) {
  auto c = std::make_shared<GuideCards::Card>();
  // Kept with the card so that the address used as the map key can't be taken by a later parse
  // while the entry exists.
  c->Key = keyOf(file);
  c->View = staticCard(file, c->Timelines);
  c->LowerTitle = core::ToLowerText(c->View.Title);
  const GuideView& g = c->View;
  if (!g.Err.empty()) return c;
  std::vector<GuideNode> rows;
  if (g.List) {
    for (const GuideSectionView& s : g.Sections) {
      for (const GuideItemView& t : s.Triggers) rows.push_back(triggerNode(g.File, t));
    }
    // A list puts the triggers of all its sections in this single entry, while other guides get
    // one entry per section, so that Rows[i] goes with section i. An empty string means no
    // children.
    c->Rows.push_back(rows.empty() ? std::string() : core::ToJSON(rows));
    return c;
  }
  for (const GuideSectionView& s : g.Sections) {
    rows.clear();
    for (const GuideItemView& t : s.Triggers) rows.push_back(triggerNode(g.File, t));
    c->Rows.push_back(rows.empty() ? std::string() : core::ToJSON(rows));
  }
  return c;
}

// The zone callback is optional; without it an empty zone is passed on.
std::string statusZone(const GuideSource& src) { return src.Zone ? src.Zone() : std::string(); }

}  // namespace

int sectionStateRank(std::string_view state) {
  // An unknown state gets 0, below the named ones.
  const auto& ranks = stateRanks();
  auto it = ranks.find(state);
  return it == ranks.end() ? 0 : it->second;
}

std::string guidePaneURL(std::string_view file, int64_t section, int64_t trigger) {
  std::string url = "/triggers?file=" + QueryEscape(file);
  // Without a section a trigger index means nothing, so it is dropped as well. File "my
  // guides/a.md" with section 1 and trigger 0 gives
  // "/triggers?file=my+guides%2Fa.md&section=1&trigger=0".
  if (section < 0) return url;
  url += fmt::format("&section={}", section);
  if (trigger >= 0) url += fmt::format("&trigger={}", trigger);
  return url;
}

std::string guideToggleURL(std::string_view file, int64_t section, int64_t trigger, std::string_view name) {
  return fmt::format("/triggers/guides/trigger/toggle?file={}&section={}&trigger={}&name={}", QueryEscape(file),
                     section, trigger, QueryEscape(name));
}

std::string refURL(const timeline::TriggerRef& ref) {
  if (ref.Section < 0) return guidePaneURL(ref.File);
  return guidePaneURL(ref.File, ref.Section, ref.Item);
}

std::string textHash(std::string_view text) {
  // Line ends are made equal before hashing, because browsers send form text with CRLF while a
  // file may have LF: "a\r\nb" and "a\nb" give one hash. A CR on its own is hashed as it is. The
  // text is fed in pieces, without a copy.
  update::internal::Sha256 h;
  size_t start = 0;
  while (true) {
    const size_t cr = text.find("\r\n", start);
    if (cr == std::string_view::npos) break;
    h.Add(text.substr(start, cr - start));
    h.Add("\n");
    start = cr + 2;
  }
  h.Add(text.substr(start));
  return h.Hex();
}

int64_t textRows(std::string_view text) {
  // Line breaks plus two leaves a spare row below the last line: 10 breaks give 12 rows. Short
  // texts still get 6, and from 38 breaks on the box stays at 40.
  const int64_t rows = std::count(text.begin(), text.end(), '\n') + 2;
  return std::clamp<int64_t>(rows, 6, 40);
}

std::string GuideTextBox::Keywords() {
  std::string out;
  for (std::string_view k : timeline::Keywords) {
    if (!out.empty()) out += ' ';
    out += k;
  }
  return out;
}

// Text, Rows, Name and URL must be set first, as sectionEditView does; the box copies them.
GuideTextBox GuideEditView::Box() const {
  return GuideTextBox{.Text = Text,
                      .Rows = Rows,
                      .Label = Name + ", as Markdown",
                      .CheckURL = "/triggers/guides/check",
                      .Include = "closest form",
                      .Cursor = true,
                      .CursorBase = URL};
}

std::vector<LintView> lintViews(const std::vector<timeline::Finding>& findings) {
  std::vector<LintView> out;
  for (size_t i = 0; i < findings.size(); ++i) {
    const timeline::Finding& f = findings[i];
    // Errors are left out, but N stays the index in the full list: for an error followed by a
    // warning, the one line returned has N = 1.
    if (f.Level == timeline::kLevelError) continue;
    out.push_back(LintView{.Line = f.Line,
                           .Level = f.Level,
                           .Msg = f.Msg,
                           .Fix = f.Fix ? f.Fix->Label : std::string(),
                           .N = static_cast<int64_t>(i),
                           .Move = f.Move});
  }
  return out;
}

std::vector<SameView> sameViews(const std::vector<timeline::Same>& same) {
  std::vector<SameView> out;
  out.reserve(same.size());
  for (const timeline::Same& s : same) {
    out.push_back(SameView{.Line = s.Line,
                           .Name = s.Name,
                           .URL = refURL(s),
                           .Other = s.Other.Name + " in " + s.Other.File,
                           .OtherURL = refURL(s.Other),
                           .Exact = s.Exact});
  }
  return out;
}

GuideItemView itemView(const timeline::Trigger& item, std::string url) {
  GuideItemView v;
  v.Name = item.Name;
  v.Tags = item.Tags.String();
  v.Off = item.Off();
  v.URL = std::move(url);
  // An item that can't be converted just has no tip.
  if (auto rec = triggers::FromGuide(item)) v.Tip = triggers::Describe(*rec);
  std::vector<std::string> does;
  bool timer = false, speech = false, sound = false, bar = false;
  std::vector<std::string> search = {item.Name, v.Tags};
  for (const auto& a : item.Alerts) {
    if (!a->TTS.empty()) {
      does.push_back("says “" + a->TTS + "”");
      speech = true;
    }
    if (!a->Sound.empty()) {
      does.push_back(a->Sound);
      sound = true;
    }
    if (!a->Bar.empty()) {
      does.push_back("info bar “" + a->Bar + "”");
      bar = true;
    }
    // The alert gives only a timer's name, so its length is looked up among the item's timers,
    // ignoring letter case, and read from the first entry: 30 seconds gives "30 s timer". The icon
    // is set even when no such timer with an entry is found.
    if (!a->Timer.empty()) {
      timer = true;
      for (const auto& t : item.Timers) {
        if (!core::EqualFold(t->Name, a->Timer) || t->Entries.empty()) continue;
        does.push_back(core::FormatFloat(core::Seconds(t->Entries.front().At), 'f', -1) + " s timer");
      }
    }
    search.push_back(a->TTS);
    search.push_back(a->Bar);
    if (a->On) {
      search.push_back(a->On->Name);
      if (a->On->Re.valid()) {
        std::string_view src = a->On->Re.pattern();
        // The case-insensitive prefix is not part of what the user would search for.
        if (src.starts_with("(?i)")) src.remove_prefix(4);
        search.emplace_back(src);
      }
    }
  }
  v.Does = core::Join(does, " · ");
  // An item that has alerts which do none of the above keeps an empty text, so it isn't mistaken
  // for notes.
  if (v.Does.empty() && item.Alerts.empty()) v.Does = "notes only";
  // The letters have a fixed order whatever the order of the alerts: a timer with speech is always
  // "ts".
  if (timer) v.Icons += 't';
  if (speech) v.Icons += 's';
  if (sound) v.Icons += 'n';
  if (bar) v.Icons += 'b';
  // Empty parts would leave doubled spaces in the joined text.
  std::erase_if(search, [](const std::string& s) { return s.empty(); });
  v.Search = core::ToLowerText(core::Join(search, " "));
  return v;
}

GuideSectionView sectionView(std::string_view name, std::string_view tags, const Statuses* statuses,
                             const std::vector<std::string>& bullets,
                             const std::vector<std::shared_ptr<const timeline::Timeline>>& timelines) {
  GuideSectionView v{.Name = std::string(name), .Tags = std::string(tags), .Bullets = bullets};
  // With null statuses the state and reason stay empty and only the counts are filled in.
  if (const timeline::Status* st = sectionStatus(statuses, timelines)) {
    v.State = st->State;
    v.Why = st->Why;
  }
  int64_t triggerCount = 0, entries = 0, timers = 0;
  for (const auto& tl : timelines) {
    if (tl->Timer) ++timers;
    for (const timeline::Alert& a : tl->Alerts) {
      // Switched-off alerts are not counted.
      if (a.Kind == timeline::AlertKind::kOn && !a.Off) ++triggerCount;
    }
    entries += static_cast<int64_t>(tl->Entries.size());
    // A loop's entries count once, however often it would repeat. Timers add their entries here
    // too, besides being counted as timers.
    for (const timeline::Loop& loop : tl->Loops) entries += static_cast<int64_t>(loop.Entries.size());
  }
  // Zero counts are left out: 3 entries and 1 trigger read "3 entries on the clock · 1 trigger",
  // and a section with none has an empty summary.
  std::vector<std::string> parts;
  if (entries > 0) parts.push_back(counted(entries, "entry on the clock", "entries on the clock"));
  if (triggerCount > 0) parts.push_back(counted(triggerCount, "trigger", "triggers"));
  if (timers > 0) parts.push_back(counted(timers, "timer", "timers"));
  v.Summary = core::Join(parts, " · ");
  return v;
}

std::shared_ptr<const GuideCards::Card> GuideCards::Of(const triggers::TimelineFile& file) {
  std::shared_ptr<const void> key = keyOf(file);
  // A file that failed or is empty has nothing to be kept under, so its small card is built on
  // each call.
  if (key == nullptr) return buildCard(file);
  {
    // Held only for the lookup, so building one card doesn't stop requests for others.
    std::lock_guard lock(mu_);
    auto it = cards_.find(key.get());
    if (it != cards_.end()) return it->second;
  }
  // Built outside the lock: two requests may build the same card, and
  // either is kept.
  std::shared_ptr<const Card> card = buildCard(file);
  std::lock_guard lock(mu_);
  // If another request got its card in first, try_emplace leaves that one in place and it is
  // returned, so callers end up sharing one card.
  return cards_.try_emplace(key.get(), std::move(card)).first->second;
}

void GuideCards::KeepOnly(const std::vector<triggers::TimelineFile>& files) {
  // Addresses are collected before the lock is taken. A file that was parsed again has a new
  // address, so its old card goes here.
  std::set<const void*> keep;
  for (const triggers::TimelineFile& f : files) {
    if (auto key = keyOf(f)) keep.insert(key.get());
  }
  std::lock_guard lock(mu_);
  std::erase_if(cards_, [&keep](const auto& entry) { return !keep.contains(entry.first); });
}

GuideView guideCard(const Statuses& statuses, const triggers::TimelineFile& file) {
  // Builds its own card instead of asking GuideCards, so the caller gets one it may change freely.
  std::vector<std::vector<std::shared_ptr<const timeline::Timeline>>> timelines;
  GuideView g = staticCard(file, timelines);
  if (!g.Err.empty()) return g;
  for (size_t i = 0; i < g.Sections.size(); ++i) {
    if (const timeline::Status* st = sectionStatus(&statuses, timelines[i])) {
      g.Sections[i].State = st->State;
      g.Sections[i].Why = st->Why;
    }
  }
  // Comes after the loop because it reads the states just set.
  countActive(g);
  return g;
}

namespace {

// cardWithStatuses is a kept card with the statuses applied.
GuideView cardWithStatuses(const GuideCards::Card& card, const Statuses& statuses) {
  // A copy, because the kept card is shared with other requests and must stay without states.
  GuideView g = card.View;
  if (!g.Err.empty()) return g;
  for (size_t i = 0; i < g.Sections.size(); ++i) {
    if (const timeline::Status* st = sectionStatus(&statuses, card.Timelines[i])) {
      g.Sections[i].State = st->State;
      g.Sections[i].Why = st->Why;
    }
  }
  countActive(g);
  return g;
}

std::shared_ptr<GuideCards> cardsOf(const GuideSource& src) {
  // Without a shared cache the cards live for this one call; the result is the same, only slower
  // to make.
  return src.Cards != nullptr ? src.Cards : std::make_shared<GuideCards>();
}

}  // namespace

GuidesView guidesView(const GuideSource& src) {
  GuidesView v;
  // With the engine not running the view is empty, not an error.
  if (!src.Running()) return v;
  triggers::GuideEditing& ed = *src.Triggers.Editing;
  v.Dir = ed.TimelinesDir();
  if (!v.Dir.empty()) {
    std::error_code ec;
    fs::path abs = fs::absolute(v.Dir, ec);
    // If the absolute path can't be made, the folder is shown as the engine gave it.
    if (!ec) v.Dir = abs.lexically_normal().string();
  }
  v.Moved = ed.Moved();
  auto [zone, statuses] = ed.TimelineStatus(statusZone(src));
  v.Zone = zone;
  if (src.Triggers.Alerts != nullptr) {
    const triggers::ClassInfo cls = src.Triggers.Alerts->YourClass();
    v.Class = cls.Class;
    if (!cls.Class.empty()) v.ClassWhy = classNote(cls.Class, cls.Source);
  }
  const std::shared_ptr<GuideCards> cards = cardsOf(src);
  const std::vector<triggers::TimelineFile> files = src.Triggers.Guides->TimelineFiles();
  for (const triggers::TimelineFile& f : files) {
    // An error decides first: a broken guide goes to its own list and never counts as inactive.
    GuideView card = cardWithStatuses(*cards->Of(f), statuses);
    if (!card.Err.empty()) {
      v.Broken.push_back(std::move(card));
    } else if (card.Active <= 0) {
      v.Inactive.push_back(std::move(card));
    } else {
      v.Active.push_back(std::move(card));
    }
  }
  cards->KeepOnly(files);
  // Titles are compared in lower case once each, not on every comparison.
  auto sortList = [](std::vector<GuideView>& list, bool zoneFirst) {
    std::vector<std::pair<std::string, GuideView>> keyed;
    keyed.reserve(list.size());
    // The title is read before the card is moved; the braces of emplace_back don't matter, since
    // ToLowerText makes a new string first.
    for (GuideView& g : list) keyed.emplace_back(core::ToLowerText(g.Title), std::move(g));
    byTitle(
        keyed, zoneFirst, [](const auto& k) -> const std::string& { return k.first; },
        [](const auto& k) { return !k.second.Zone.empty(); });
    list.clear();
    for (auto& k : keyed) list.push_back(std::move(k.second));
  };
  // Among the active guides those bound to a zone come first, while the inactive ones go by title
  // alone.
  sortList(v.Active, true);
  sortList(v.Inactive, false);
  return v;
}

std::string guidesTreeJSON(const GuideSource& src) {
  if (!src.Running()) return core::ToJSON(std::vector<GuideNode>());
  // Must live to the end of the function, since each Placed below keeps pointers into it.
  const Statuses statuses = src.Triggers.Editing->TimelineStatus(statusZone(src)).second;
  const std::shared_ptr<GuideCards> cards = cardsOf(src);
  const std::vector<triggers::TimelineFile> files = src.Triggers.Guides->TimelineFiles();
  // Placed is a kept card with its sections' statuses and its count.
  struct Placed {
    std::shared_ptr<const GuideCards::Card> card;
    std::vector<const timeline::Status*> states;
    int64_t active = 0;
    std::string why;
  };
  std::vector<Placed> broken, active, inactive;
  for (const triggers::TimelineFile& f : files) {
    // Only a pointer to the shared card is taken. The states are kept beside it, which saves the
    // copy that cardWithStatuses makes.
    Placed p{.card = cards->Of(f)};
    const GuideView& g = p.card->View;
    if (!g.Err.empty()) {
      broken.push_back(std::move(p));
      continue;
    }
    p.states.reserve(g.Sections.size());
    for (size_t i = 0; i < g.Sections.size(); ++i) p.states.push_back(sectionStatus(&statuses, p.card->Timelines[i]));
    countActive(
        p.states.size(),
        [&p](size_t i) {
          // A section without a status gives two empty texts, which countActive neither counts nor
          // lists.
          const timeline::Status* st = p.states[i];
          return st == nullptr ? std::pair<std::string_view, std::string_view>()
                               : std::pair<std::string_view, std::string_view>(st->State, st->Why);
        },
        p.active, p.why);
    (p.active <= 0 ? inactive : active).push_back(std::move(p));
  }
  cards->KeepOnly(files);
  auto title = [](const Placed& p) -> const std::string& { return p.card->LowerTitle; };
  auto zoned = [](const Placed& p) { return !p.card->View.Zone.empty(); };
  byTitle(active, true, title, zoned);
  byTitle(inactive, false, title, zoned);

  // Gives the choices below a lasting string to refer to when a section has no status.
  static const std::string none;
  std::string out = "[";
  bool first = true;
  auto guide = [&](const Placed& p, bool isActive, bool isBroken) {
    if (!first) out += ',';
    first = false;
    const GuideView& g = p.card->View;
    const GuideNode head = guideHead(g, isActive, isBroken, p.why);
    if (isBroken) return appendRow(out, head, "");
    // The triggers' JSON was made with the card and is pasted in as it is, because it doesn't
    // depend on the states.
    if (g.List) return appendRow(out, head, p.card->Rows.empty() ? std::string_view() : p.card->Rows.front());
    std::string sections;
    for (size_t i = 0; i < g.Sections.size(); ++i) {
      const timeline::Status* st = p.states[i];
      // The first section opens the array and later ones add a comma. With no sections the text
      // stays empty, so appendRow writes no "_children" at all.
      sections += sections.empty() ? '[' : ',';
      appendRow(sections, sectionHead(g, i, st != nullptr ? st->State : none, st != nullptr ? st->Why : none),
                p.card->Rows[i]);
    }
    if (!sections.empty()) sections += ']';
    appendRow(out, head, sections);
  };
  // The same order as guideNodes: broken, active, inactive.
  for (const Placed& p : broken) guide(p, false, true);
  for (const Placed& p : active) guide(p, true, false);
  for (const Placed& p : inactive) guide(p, false, false);
  out += ']';
  return out;
}

std::vector<GuidePlace> guidePlaces(const GuidesView& list, std::string_view file) {
  std::vector<GuidePlace> out;
  bool selected = false;
  for (const std::vector<GuideView>* guides : {&list.Active, &list.Inactive}) {
    for (const GuideView& g : *guides) {
      if (!g.Editable) continue;
      for (size_t i = 0; i < g.Sections.size(); ++i) {
        const GuideSectionView& s = g.Sections[i];
        // The index comes first, as in "2:boss.md", so the value can be split at its first colon
        // even if the file name has one.
        GuidePlace p{.Guide = g.Title,
                     .Section = std::string(core::TrimSpace(s.Name + " " + s.Tags)),
                     .Value = fmt::format("{}:{}", i, g.File)};
        // Only the file's first section is preselected; the flag stops the later ones.
        if (!selected && g.File == file) p.Selected = selected = true;
        out.push_back(std::move(p));
      }
    }
  }
  return out;
}

GuidePaneView guideOverview(const GuideSource& src, std::string_view file, std::string_view message) {
  GuidePaneView p;
  p.Message = std::string(message);
  if (!src.Running()) {
    p.Err = "Triggers aren't running.";
    return p;
  }
  auto statuses = src.Triggers.Editing->TimelineStatus(statusZone(src)).second;
  const std::vector<triggers::TimelineFile> files = src.Triggers.Guides->TimelineFiles();
  auto it = std::find_if(files.begin(), files.end(), [file](const triggers::TimelineFile& f) { return f.Name == file; });
  if (it == files.end()) {
    p.Err = fmt::format("There's no guide {} (renamed or deleted?).", file);
    return p;
  }
  // Made fresh, since the lint, hash and share menu are put into it below.
  GuideView card = guideCard(statuses, *it);
  card.Share = shareMenu(src.Triggers.Sharing);
  // If the text can't be read, the hash stays empty and the card keeps the lint from when the file
  // was parsed.
  if (auto text = src.Triggers.Editing->TimelineFileText(file)) {
    card.Hash = textHash(*text);
    if (card.Err.empty()) {
      // Run on the very text that was hashed, so the findings and their numbers belong to that
      // hash.
      card.Lint = lintViews(timeline::Lint(file, *text));
      for (LintView& l : card.Lint) {
        if (!l.Move.empty()) l.Path = card.File;
      }
      if (src.CardLint) {
        for (LintView& l : src.CardLint(*text)) card.Lint.push_back(std::move(l));
      }
      // Counted again because the list was replaced and may have grown.
      card.Fixable = fixable(card.Lint);
    }
  }
  p.Guide = std::move(card);
  return p;
}

std::vector<GuideNode> guideNodes(const GuidesView& list) {
  std::vector<GuideNode> out;
  out.reserve(list.Broken.size() + list.Active.size() + list.Inactive.size());
  for (const GuideView& g : list.Broken) out.push_back(guideNode(g, false, true));
  for (const GuideView& g : list.Active) out.push_back(guideNode(g, true, false));
  for (const GuideView& g : list.Inactive) out.push_back(guideNode(g, false, false));
  return out;
}

GuideCheckView checkFailed(const timeline::EditError& err) {
  GuideCheckView c{.OK = false, .Msg = err.String()};
  // Not every error has a place in the text; without one the line keeps its default.
  if (const timeline::EditProblem* p = err.problem()) c.Line = p->Line;
  return c;
}

std::vector<LintView> sectionLint(std::string_view file, std::string_view text, int64_t first,
                                  std::string_view sectionText) {
  // Trailing line breaks are ignored so that the range ends at the last line with text and doesn't
  // reach into the next section.
  std::string_view trimmed = sectionText;
  while (trimmed.ends_with('\n')) trimmed.remove_suffix(1);
  const int64_t n = std::count(trimmed.begin(), trimmed.end(), '\n');
  std::vector<LintView> out;
  int64_t kept = 0;
  for (const timeline::Finding& f : timeline::Lint(file, text)) {
    if (f.Line < first || f.Line > first + n) continue;
    // Taken before errors are skipped, so N is the position among all the section's findings.
    const int64_t index = kept++;
    if (f.Level == timeline::kLevelError) continue;
    out.push_back(LintView{.Line = f.Line - first + 1,
                           .Level = f.Level,
                           .Msg = f.Msg,
                           .Fix = f.Fix ? f.Fix->Label : std::string(),
                           .N = index});
  }
  return out;
}

std::pair<std::string, GuideCheckView> checkEdit(std::string_view file, std::string_view text, int64_t section,
                                                 std::string_view sectionText) {
  // May fail when the file already has an error; the edit is still tried, and the section count
  // below then falls back to 1.
  auto old = timeline::ParseGuide(text);
  auto edited = timeline::ReplaceSection(text, section, sectionText);
  if (!edited) return {std::string(), checkFailed(edited.error())};
  GuideCheckView c{.OK = true};
  // Blank text stands for deleting the section. The replacement has already succeeded at this
  // point, so the returned text is the file without it.
  if (core::TrimSpace(sectionText).empty()) {
    c.Msg = "Saving removes this section.";
    return {std::move(edited->Text), std::move(c)};
  }
  // How many sections the edited one became: 5 before and 7 after give 7 - 5 + 1 = 3.
  const int64_t count =
      old ? static_cast<int64_t>(edited->Guide.Sections.size()) - static_cast<int64_t>(old->Sections.size()) + 1 : 1;
  if (count > 1) {
    c.Msg = fmt::format("Reads fine: {} sections.", count);
    return {std::move(edited->Text), std::move(c)};
  }
  // After the edit the index may lie past the last section, and then there is nothing to
  // summarise.
  if (section >= 0 && static_cast<size_t>(section) < edited->Guide.Sections.size()) {
    const timeline::Section& sec = edited->Guide.Sections[static_cast<size_t>(section)];
    const GuideSectionView sv = sectionView(sec.Name, sec.Tags.String(), nullptr, sec.Bullets, sec.Timelines);
    c.Msg = sv.Summary.empty() ? "Reads fine." : "Reads fine: " + sv.Summary + ".";
    // Linted within the whole edited file, then narrowed to this section by its new first line.
    c.Lint = sectionLint(file, edited->Text, sec.Line, sectionText);
  } else {
    c.Msg = "Reads fine.";
  }
  return {std::move(edited->Text), std::move(c)};
}

core::Result<GuideEditView> sectionEditView(std::string_view file, std::string_view text, int64_t section) {
  auto sec = timeline::SectionText(text, section);
  if (!sec) return std::unexpected(sec.error());
  auto guide = timeline::ParseGuide(text);
  if (!guide) return core::Fail(guide.error().String());
  // Guards the index used on the next line.
  if (section < 0 || static_cast<size_t>(section) >= guide->Sections.size()) return core::Fail("which section?");
  const timeline::Section& s = guide->Sections[static_cast<size_t>(section)];
  GuideEditView v;
  v.File = std::string(file);
  v.Index = section;
  v.Title = guide->Title;
  v.URL = guidePaneURL(file, section);
  v.Name = s.Name;
  v.List = guide->IsList();
  v.Boss = std::any_of(s.Timelines.begin(), s.Timelines.end(), [](const auto& tl) { return !tl->Boss.empty(); });
  v.Text = *sec;
  // Covers this section's text only, so changes elsewhere in the file don't alter it.
  v.Hash = textHash(*sec);
  v.Rows = textRows(*sec);
  // The section is checked against itself, so the editor opens with its summary and lint already
  // shown; the text that comes back is not needed.
  v.Check = checkEdit(file, text, section, *sec).second;
  return v;
}

}  // namespace vantorel::web
