/*
 * Reads timeline text line by line into Timeline records and links them. Parse feeds lines to
 * Parser::line; readLine tokenizes, sets tags aside and hands the rest to statement, which adds to
 * the open block in open_ or, for indented lines, to the record the last group statement opened. A
 * new block or the end of the text calls finish, which moves the block and its waiting timer
 * clocks into result_, then links and checks the block. done links alerts to timers across all
 * blocks and gives out the records. Parse stops at the first error.
 */
#include "timeline/parser.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/strings.h"
#include "timeline/alerts.h"
#include "timeline/class_words.h"
#include "timeline/colors.h"
#include "timeline/groups.h"
#include "timeline/matches.h"
#include "timeline/timers.h"

namespace vantorel::timeline {

namespace internal {

namespace {

using namespace std::chrono_literals;

// guarded runs one parser step and turns anything it throws (memory
// running out on a huge text) into an error at the line being read.
template <typename F>
auto guarded(int64_t n, F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& e) {
    return std::unexpected(Error{n, e.what()});
  }
}

std::unexpected<Error> failAt(int64_t line, std::string msg) { return std::unexpected(Error{line, std::move(msg)}); }

std::string q(std::string_view s) { return core::Quote(s); }

// Names is a table of names by their lower-cased form.
template <typename T>
class Names {
 public:
  // add enters the record; false when the name is taken.
  bool add(std::string_view name, T* record) { return table_.emplace(core::ToLowerText(name), record).second; }
  bool has(std::string_view name) const { return table_.contains(core::ToLowerText(name)); }
  T* find(std::string_view name) const {
    auto it = table_.find(core::ToLowerText(name));
    return it == table_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string, T*> table_;
};

// namesBoss reports whether an engage match's stored who is a mob's name:
// not anyone, not a group of players, not the boss itself, not a capture.
bool namesBoss(const Matcher& m) {
  const std::string& w = m.Name;
  return m.Kind == MatchKind::kEngage && !w.empty() && w != "me" && w != "boss" && w != "group" && w != "raid" &&
         !w.starts_with('$');
}

// checkBlock runs the checks of a closed block that has a start, in their
// order, and sets its links.
Expected<void> checkBlock(Timeline& block) {
  // A block that starts on an engage and says nothing about stopping gets an idle stop of 30 s.
  // This waits until the block is closed, since a stop line may come after the start line.
  if (block.Start && block.Start->Kind == MatchKind::kEngage && block.Stops.empty() && block.Idle == core::Duration::zero() &&
      block.After == core::Duration::zero()) {
    block.Idle = 30s;
  }
  // Holds the entries of the block and of all its cycles, for a name must be unique across both,
  // and resets and alerts may name either.
  Names<const Entry> entries;
  for (const Entry& e : block.Entries) {
    if (!entries.add(e.Name, &e)) return failAt(e.Line, "two entries named " + q(e.Name));
  }
  for (Loop& l : block.Loops) {
    if (l.Entries.empty()) return failAt(l.Line, "a cycle with no lines: they're indented under it");
    // Entries written at 25 s and 40 s give From 25 s and become At 0 and 15 s. The list must not
    // be empty here, as it would have no minimum. At is changed in place, so a second run over the
    // same block would lose From: the minimum would then be 0.
    l.From = std::ranges::min(l.Entries, {}, &Entry::At).At;
    for (Entry& e : l.Entries) e.At -= l.From;
    for (const Entry& e : l.Entries) {
      if (!entries.add(e.Name, &e)) return failAt(e.Line, "two entries named " + q(e.Name));
    }
  }
  Names<const Track> lists;
  for (const Track& t : block.Tracks) {
    if (t.Begin.empty()) return failAt(t.Line, "show " + q(t.Name) + " per ... needs a begin (what adds a row)");
    if (t.Countdown && t.Timeout <= core::Duration::zero()) {
      return failAt(t.Line, "show " + q(t.Name) + " counts down: it needs a timeout");
    }
    if (!lists.add(t.Name, &t)) return failAt(t.Line, "two shows named " + q(t.Name));
  }
  Names<const Static> shows;
  for (const Static& s : block.Statics) {
    if (lists.has(s.Name) || !shows.add(s.Name, &s)) return failAt(s.Line, "two shows named " + q(s.Name));
  }
  Names<const Map> maps;
  for (const Map& m : block.Maps) {
    if (lists.has(m.Name) || shows.has(m.Name) || !maps.add(m.Name, &m)) {
      return failAt(m.Line, q(m.Name) + " is already a show's or map's name");
    }
    if (m.Entries.empty()) {
      return failAt(m.Line, "map " + q(m.Name) + " is empty: its lines are indented under it (Vorlaxa \"Telmirad\")");
    }
  }
  for (Reset& r : block.Resets) {
    // All entries are in the table by now, so a reset or alert may name one written further down.
    r.entry = entries.find(r.To);
    if (r.entry == nullptr) return failAt(r.Line, "no entry named " + q(r.To));
  }
  for (Alert& a : block.Alerts) {
    if (aboutEntry(a.Kind)) {
      a.entry = entries.find(a.Target);
      if (a.entry == nullptr) return failAt(a.Line, "no entry named " + q(a.Target));
    } else if (aboutList(a.Kind)) {
      a.track = lists.find(a.Target);
      if (a.track == nullptr) {
        return failAt(a.Line, "no show named " + q(a.Target) +
                                  " with per (begin, change, end and timeout are a list's rows)");
      }
    }
    for (Action& act : a.Actions) {
      // Lists and one-value shows have no name in common here, so at most one of the links is set.
      // A list is enough for clear; set and add need the one-value show.
      act.staticShow = shows.find(act.Target);
      act.track = lists.find(act.Target);
      if (act.staticShow == nullptr && !(act.Kind == ActionKind::kClear && act.track != nullptr)) {
        return failAt(a.Line, "no show named " + q(act.Target) +
                                  " without per (set and add change a one-value show)");
      }
    }
  }
  return {};
}

}  // namespace

Expected<void> Parser::begin(Timeline block) {
  return guarded(block.Line, [&]() -> Expected<void> {
    // The block before is closed first, so a fault in it is reported here, at the line finish
    // gives, and the new block is not opened.
    if (auto closed = finish(); !closed) return closed;
    open_ = std::move(block);
    return {};
  });
}

Expected<void> Parser::line(std::string_view text, int64_t n) {
  lastLine_ = n;
  return guarded(n, [&] { return readLine(text, n); });
}

Expected<void> Parser::readLine(std::string_view text, int64_t n) {
  auto tokens = tokenize(text, n);
  if (!tokens) return std::unexpected(tokens.error());
  if (tokens->empty()) return {};  // a blank or comment line keeps an open group open
  const bool indented = text[0] == ' ' || text[0] == '\t';
  // Tags belong to one line. A statement that accepts them calls takeTags, and the flag shows
  // afterwards whether that happened.
  tags_ = Tags();
  tagsTaken_ = false;
  std::vector<Token> rest;
  // Tags may stand anywhere in the line: they are taken out here, so that the statement readers
  // see only the other tokens, in order.
  for (Token& t : *tokens) {
    if (t.kind != Token::kTag) {
      rest.push_back(std::move(t));
      continue;
    }
    if (auto added = tags_.add(t.text); !added) return std::unexpected(Error{n, added.error().message()});
  }
  if (rest.empty()) return std::unexpected(Error{n, "a tag goes on a line with something in it"});
  if (guide_ && rest[0].kind == Token::kWord && core::EqualFold(rest[0].text, "timeline")) {
    return std::unexpected(Error{n, "in a guide, the ## heading names the block: no timeline \"name\" line"});
  }
  const bool tagged = !tags_.Zones.empty() || !tags_.Classes.empty();
  Cursor cur(std::move(rest), n);
  if (auto read = statement(cur, indented); !read) return read;
  if (tagged && !tagsTaken_) {
    return std::unexpected(
        Error{n, "tags go on the timeline line, or on an entry, cycle, show, alert, when or reset"});
  }
  return {};
}

Tags Parser::takeTags() {
  tagsTaken_ = true;
  return tags_;
}

Expected<void> Parser::statement(Cursor& cur, bool indented) {
  const Token& first = *cur.peek();
  const bool isWord = first.kind == Token::kWord;
  const std::string word = isWord ? core::ToLowerText(first.text) : std::string();
  if (triggerFence_) {
    if (core::EqualFold(first.text, "off")) {
      return cur.fail("a trigger is turned off by #off on a line of its own under its ### heading");
    }
    if (word != "trigger" && word != "timer" && word != "alert" && word != "when") {
      return cur.fail("a ### trigger's block has trigger, timer, alert and when lines; " + q(first.text) +
                      " goes in the ## block above it");
    }
  }
  // Comes before the check for an open block because off may stand above the first timeline line,
  // where it turns off the whole file.
  if (!indented && word == "off") return offStatement(cur);
  if (word == "timeline") return timelineStatement(cur);
  if (!open_) return cur.fail("a file starts with timeline \"name\"");
  // An indented line goes to the open group, and the next unindented statement closes that group.
  // With no group open, indentation makes no difference to the statements below. After a cycle
  // line, an indented time is an entry of the cycle and an unindented one an entry of the block.
  if (indented && group_ != Group::kNone) return groupLine(cur);
  group_ = Group::kNone;
  if (!isWord) return cur.fail("unexpected " + q(first.text));
  if (looksLikeTime(first.text)) {
    auto e = entry(cur);
    if (!e) return std::unexpected(e.error());
    e->Tags = takeTags();
    open_->Entries.push_back(*std::move(e));
    return {};
  }
  // From here the keyword is consumed and the readers start at its arguments. entry gets its time
  // token unread, as the time is part of the entry.
  cur.next();
  return blockStatement(cur, word);
}

Expected<void> Parser::groupLine(Cursor& cur) {
  // A group is set right after its record is added to the block, so back() is that record and the
  // list is not empty.
  switch (group_) {
    case Group::kCycle: {
      auto e = loopEntry(cur);
      if (!e) return std::unexpected(e.error());
      e->Tags = takeTags();
      open_->Loops.back().Entries.push_back(*std::move(e));
      return {};
    }
    case Group::kList:
      return trackLine(cur, open_->Tracks.back());
    case Group::kShow:
      return showLine(cur, open_->Statics.back());
    case Group::kMap:
      return mapLine(cur, open_->Maps.back());
    case Group::kNone:
      break;
  }
  return {};
}

Expected<void> Parser::blockStatement(Cursor& cur, const std::string& word) {
  Timeline& block = *open_;
  if (word == "zone") {
    auto zone = cur.str("a zone name");
    if (!zone) return std::unexpected(zone.error());
    block.Zone = *std::move(zone);
    return cur.end();
  }
  if (word == "class") return classStatement(cur);
  if (word == "start") return startStatement(cur);
  if (word == "stop") return stopStatement(cur);
  if (word == "per") {
    const Token* t = cur.next();
    if (t == nullptr || t->kind != Token::kWord || !t->text.starts_with('$')) {
      return cur.fail("per takes a capture, like per $caster");
    }
    block.Per = core::ToLowerText(std::string_view(t->text).substr(1));
    return cur.end();
  }
  if (word == "color") {
    auto c = colorValue(cur);
    if (!c) return std::unexpected(c.error());
    block.Color = *std::move(c);
    return cur.end();
  }
  if (word == "reset") return resetStatement(cur);
  if (word == "cycle") {
    auto l = cycle(cur);
    if (!l) return std::unexpected(l.error());
    l->Tags = takeTags();
    // Taken before the push: the count so far is the new cycle's place, 0 for the first.
    l->index = static_cast<int64_t>(block.Loops.size());
    block.Loops.push_back(*std::move(l));
    group_ = Group::kCycle;
    return {};
  }
  if (word == "show") {
    auto s = show(cur);
    if (!s) return std::unexpected(s.error());
    // show gives a list or a one-value show, and the group set here decides which reader gets the
    // indented lines under it.
    if (auto* list = std::get_if<Track>(&*s)) {
      list->Tags = takeTags();
      block.Tracks.push_back(std::move(*list));
      group_ = Group::kList;
    } else {
      auto& one = std::get<Static>(*s);
      one.Tags = takeTags();
      block.Statics.push_back(std::move(one));
      group_ = Group::kShow;
    }
    return {};
  }
  if (word == "map") {
    auto m = map(cur);
    if (!m) return std::unexpected(m.error());
    block.Maps.push_back(*std::move(m));
    group_ = Group::kMap;
    return {};
  }
  if (word == "timer") {
    auto t = timer(cur);
    if (!t) return std::unexpected(t.error());
    // The clock waits for finish, since the block's zone, classes or off may still change and the
    // clock must stand behind the block in the result. The listeners are alerts of the block
    // itself.
    openTimers_.push_back(std::move(t->clock));
    for (Alert& a : t->listeners) block.Alerts.push_back(std::move(a));
    return {};
  }
  if (word == "alert" || word == "when" || word == "trigger") {
    auto a = word == "trigger" ? trigger(cur) : alert(cur, word == "when");
    if (!a) return std::unexpected(a.error());
    a->Tags = takeTags();
    block.Alerts.push_back(*std::move(a));
    return {};
  }
  if (word == "loop") {
    return cur.fail("loop is now cycle: cycle every 66.6, its lines at the first cycle's times (0:25, not +11)");
  }
  if (word == "track") {
    return cur.fail(
        "track is now show ... per: show \"Cursed\" per $player (and its show \"text\" line is text \"...\")");
  }
  if (word == "static") {
    return cur.fail("static is now show: show \"Phase\", or show \"Spirits\" text \"Killed $killed\"");
  }
  return cur.fail("unknown statement " + q(word));
}

Expected<void> Parser::timelineStatement(Cursor& cur) {
  cur.next();
  auto name = cur.str("a name");
  if (!name) return std::unexpected(name.error());
  if (auto e = cur.end(); !e) return e;
  // The line is read in full before the block above is closed, so a bad line is reported ahead of
  // a fault in that block.
  if (auto closed = finish(); !closed) return closed;
  Timeline& block = open_.emplace();
  block.Name = *std::move(name);
  block.Line = cur.lineNo();
  block.Tags = takeTags();
  return {};
}

Expected<void> Parser::offStatement(Cursor& cur) {
  cur.next();
  if (auto e = cur.end(); !e) return e;
  if (open_) {
    open_->Off = true;
  } else {
    fileOff_ = true;
  }
  // statement returns through here before its own reset of group_, so an off line has to close the
  // group itself.
  group_ = Group::kNone;
  return {};
}

Expected<void> Parser::classStatement(Cursor& cur) {
  std::vector<std::string>& classes = open_->Class;
  while (!cur.atEnd()) {
    auto name = cur.str("a class name");
    if (!name) return std::unexpected(name.error());
    if (!KnownClassWord(*name)) return cur.fail(q(*name) + " isn't a class, pair or archetype");
    classes.push_back(*std::move(name));
  }
  if (classes.empty()) return cur.fail("class takes one or more names: class \"Defiler\"");
  return {};
}

Expected<void> Parser::startStatement(Cursor& cur) {
  Timeline& block = *open_;
  if (cur.peekWord("always") || cur.peekWord("fight")) {
    (cur.peekWord("always") ? block.Always : block.Fight) = true;
    cur.next();
    return cur.end();
  }
  auto m = matcher(cur);
  if (!m) return std::unexpected(m.error());
  if (auto e = cur.end(); !e) return e;
  // A later start that names no boss keeps the one named before.
  if (namesBoss(*m)) block.Boss = m->Name;
  // Moved only now that Boss has been read from it. A second start match replaces the first, while
  // always and fight are flags of their own and stay set.
  block.Start = *std::move(m);
  return {};
}

Expected<void> Parser::stopStatement(Cursor& cur) {
  Timeline& block = *open_;
  if (cur.peekWord("idle") || cur.peekWord("after")) {
    // Chosen before next, which moves past the word being tested. A repeated idle or after
    // replaces the earlier value; stop matches add up.
    core::Duration& field = cur.peekWord("idle") ? block.Idle : block.After;
    cur.next();
    auto d = cur.duration();
    if (!d) return std::unexpected(d.error());
    field = *d;
    return cur.end();
  }
  auto m = matcher(cur);
  if (!m) return std::unexpected(m.error());
  if (auto e = cur.end(); !e) return e;
  block.Stops.push_back(*std::move(m));
  return {};
}

Expected<void> Parser::resetStatement(Cursor& cur) {
  Reset r;
  r.Line = cur.lineNo();
  auto m = matcher(cur);
  if (!m) return std::unexpected(m.error());
  r.Match = *std::move(m);
  if (!cur.peekWord("to")) return cur.fail("reset needs to \"entry\"");
  cur.next();
  auto to = cur.str("an entry name");
  if (!to) return std::unexpected(to.error());
  r.To = *std::move(to);
  if (auto e = cur.end(); !e) return e;
  r.Tags = takeTags();
  open_->Resets.push_back(std::move(r));
  return {};
}

Expected<void> Parser::finish() {
  group_ = Group::kNone;
  if (!open_) return {};
  // Links are set only from here on, once the record is in its final place. result_ is a deque, so
  // adding the clocks behind it moves neither the block nor earlier records, and the reference
  // stays good.
  Timeline& block = result_->emplace_back(*std::move(open_));
  open_.reset();
  for (Timeline& t : openTimers_) {
    Timeline& clock = result_->emplace_back(std::move(t));
    // Copied at the close, so a zone, class or off line below the timer line counts too.
    clock.Zone = block.Zone;
    clock.Class = block.Class;
    clock.Tags = block.Tags;
    clock.Off = block.Off;
    clock.all = {&clock.Entries.front()};
    for (Alert& a : clock.Alerts) a.entry = &clock.Entries.front();
    block.timers.push_back(&clock);
  }
  openTimers_.clear();
  if (!block.Start && !block.Always && !block.Fight) {
    return failAt(block.Line, "timeline " + q(block.Name) + " needs a start (start fight, start always, or a match)");
  }
  for (const Entry& e : block.Entries) block.all.push_back(&e);
  for (Loop& l : block.Loops) {
    for (Entry& e : l.Entries) {
      e.Loop = &l;
      block.all.push_back(&e);
    }
  }
  return checkBlock(block);
}

Expected<void> Parser::linkTimers() {
  Names<const Timeline> timers;
  // All names are entered before the first lookup, so an alert can start a timer that another
  // block or a later line declares.
  for (const Timeline& t : *result_) {
    if (t.Timer && !timers.add(t.Name, &t)) return failAt(t.Line, "two timers named " + q(t.Name));
  }
  for (Timeline& t : *result_) {
    for (Alert& a : t.Alerts) {
      if (a.Timer.empty()) continue;
      a.timer = timers.find(a.Timer);
      if (a.timer == nullptr) {
        return failAt(a.Line, "no timer named " + q(a.Timer) + " (a timer line: timer " + q(a.Timer) + " 30)");
      }
    }
  }
  return {};
}

Expected<Timelines> Parser::done() {
  return guarded(std::max<int64_t>(lastLine_, 1), [&]() -> Expected<Timelines> {
    // The last block has no timeline line after it to close it, and its timers must be in result_
    // before fileOff_ and linkTimers go over the records.
    if (auto closed = finish(); !closed) return std::unexpected(closed.error());
    if (fileOff_) {
      for (Timeline& t : *result_) t.Off = true;
    }
    if (auto linked = linkTimers(); !linked) return std::unexpected(linked.error());
    Timelines out;
    out.reserve(result_->size());
    // Each handle shares ownership of the whole result.
    for (const Timeline& t : *result_) out.emplace_back(result_, &t);
    // The handles given out keep the old deque alive; with a new one the parser no longer reaches
    // those records.
    result_ = std::make_shared<std::deque<Timeline>>();
    return out;
  });
}

}  // namespace internal

Expected<Timelines> Parse(std::string_view text) {
  internal::Parser p;
  int64_t n = 0;
  while (true) {
    ++n;
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Only a carriage return right before a line feed is cut; one at the very end of the text
    // stays.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (auto read = p.line(line, n); !read) return std::unexpected(read.error());
    // The last line has no line feed. Without this break, lf + 1 would wrap to 0, nothing would be
    // removed and the loop would never end.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return p.done();
}

}  // namespace vantorel::timeline
