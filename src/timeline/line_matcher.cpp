#include "timeline/line_matcher.h"

#include <algorithm>
#include <string>

#include "core/strings.h"
#include "prefilter/prefilter.h"
#include "timeline/clock.h"
#include "timeline/runner.h"
#include "timeline/scene.h"
#include "timeline/tags.h"

namespace vantorel::timeline::internal {

namespace {

using models::CombatEvent;
using models::EventType;

// readsNoCapture: firing the alert reads none of its fit's captures (no
// reference in its texts or its block's colour, no condition, action or
// timer, no clock key), and its match has no group that decides the fit.
// Whether its match fits a line is then all there is to find out.
bool readsNoCapture(const Timeline& tl, const Alert& a) {
  auto plain = [](std::string_view s) { return s.find('$') == std::string_view::npos; };
  if (!tl.Per.empty() || !a.If.empty() || !a.Actions.empty() || !a.Timer.empty() || a.timer != nullptr) return false;
  if (!plain(a.TTS) || !plain(a.Bar) || !plain(a.Color) || !plain(tl.Color)) return false;
  const std::vector<std::string>& names = a.On->Re.GroupNames();
  return std::find(names.begin(), names.end(), "YOU") == names.end();
}

}  // namespace

LineMatcher::LineMatcher(const Scene& scene) : scene_(scene) {}

void LineMatcher::add(const Timeline& tl, Run& into) {
  const uint32_t run = into.index;
  auto add = [&](const Matcher& m) { return index_.add(m, run); };
  into.startMatch = tl.Start ? add(*tl.Start) : kNoMatch;
  for (const Matcher& m : tl.Stops) add(m);
  for (const Entry& e : tl.Entries) {
    if (e.Sync) add(*e.Sync);
  }
  for (const Loop& l : tl.Loops) {
    for (const Entry& e : l.Entries) {
      if (e.Sync) add(*e.Sync);
    }
  }
  for (const Reset& r : tl.Resets) add(r.Match);
  for (const Track& t : tl.Tracks) {
    for (const Matcher& m : t.Begin) add(m);
    for (const Matcher& m : t.End) add(m);
  }
  into.alertMatch.clear();
  into.alertBare.clear();
  for (const Alert& a : tl.Alerts) {
    into.alertMatch.push_back(a.On ? add(*a.On) : kNoMatch);
    into.alertBare.push_back(a.On && readsNoCapture(tl, a));
  }
}

void LineMatcher::build() {
  // The scan looks for the last words of the stage notice only: words
  // rare in a log, and short enough not to lengthen what it reads around
  // each likely place.
  std::string stage;
  lowerText(kStageWords.substr(kStageWords.find("been")), stage);
  index_.watch(stage);
  index_.build();
  mark_.assign(index_.size(), 0);
}

void LineMatcher::play(std::span<const char> byRun) {
  playing_.assign(byRun.begin(), byRun.end());
  index_.play(playing_);
}

void LineMatcher::take(const Input& in) {
  // Every line is a new message to the text record (even one with the
  // text of the last: that only makes its forms anew), so it is not
  // compared first; for the rest of the line the record is taken as it
  // is, not compared again at every match.
  txt_.reset(in.Msg);
  feeding_ = in.Msg.data();
  // One scan of the line finds the literals of every match and the words
  // of the stage notice, which most lines then need not be searched for.
  index_.scan(txt_, in.Events, scene_.me());
}

void LineMatcher::rescan(std::span<const CombatEvent* const> events) { index_.scan(txt_, events, scene_.me()); }

bool LineMatcher::mayFit(const Matcher& m) const {
  const std::optional<uint32_t> id = index_.find(&m);
  return !id || mark_[*id] == lines_;
}

Text& LineMatcher::line(std::string_view msg) {
  const std::string& cur = txt_.msg();
  if (msg.data() == feeding_ && msg.size() == cur.size()) return txt_;
  const bool same = msg.size() == cur.size() && (msg.data() == cur.data() || msg == cur);
  if (!same || txt_.serial() == 0) txt_.reset(msg);
  return txt_;
}

bool LineMatcher::isName(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const {
  if (name.empty()) return false;
  if (who == "group" || who == "raid") {
    const std::string_view n = scene_.fixYou(name);
    if (equalFold(n, scene_.me())) return true;
    return who == "group" ? scene_.inGroup(n) : scene_.inRaid(n);
  }
  std::string_view want;
  if (who == "me") {
    want = scene_.me();
  } else if (who == "boss") {
    want = block.Boss;
  } else if (!who.empty() && who[0] == '$') {
    if (held) {
      if (auto it = held->find(who.substr(1)); it != held->end()) want = it->second;
    }
  } else {
    want = who;
  }
  if (want.empty()) return false;
  return equalFold(withoutArticle(scene_.fixYou(name)), withoutArticle(want));
}

bool LineMatcher::whoFits(const Timeline& block, std::string_view who, std::string_view name, const Vars* held) const {
  return who.empty() || isName(block, who, name, held);
}

void LineMatcher::eventFits(const Timeline& block, const Matcher& m, const Vars* held,
                       std::span<const CombatEvent* const> events, std::vector<Vars>& out) const {
  const MatchKind k = m.Kind;
  auto test = [&](const CombatEvent& e, std::string_view name) {
    return (m.Name.empty() || equalFold(m.Name, name)) && whoFits(block, m.By, e.Source, held) &&
           whoFits(block, m.On, e.Target, held);
  };
  for (const CombatEvent* ep : events) {
    const CombatEvent& e = *ep;
    bool fits = false;
    switch (k) {
      case MatchKind::kEngage:
        fits = e.Type != EventType::Zone && !e.Source.empty() &&
               (m.Name.empty() || isName(block, m.Name, e.Source, held) || isName(block, m.Name, e.Target, held));
        if (fits) {
          out.push_back(eventVars(e));
          return;
        }
        continue;
      case MatchKind::kDeath:
        fits = e.Type == EventType::Kill && (m.Name.empty() || isName(block, m.Name, e.Target, held));
        break;
      case MatchKind::kHit: fits = isHitType(e.Type) && test(e, e.Ability); break;
      case MatchKind::kUse: fits = !e.Ability.empty() && !e.Source.empty() && test(e, e.Ability); break;
      case MatchKind::kCure: fits = e.Type == EventType::Dispel && test(e, e.Affliction); break;
      case MatchKind::kAbsorb: fits = e.Type == EventType::WardAbsorb && test(e, e.Ability); break;
      default: return;
    }
    if (fits) out.push_back(eventVars(e));
  }
}

void LineMatcher::cureNoticeFits(const Timeline& block, const Matcher& m, const Vars* held, std::vector<Vars>& out) {
  const std::string_view p = txt_.Plain();
  if (!core::Contains(p, kCureNoticeWords)) return;
  auto g = cureNotice().FindSubmatch(p);
  if (!g) return;
  const std::string_view affliction = g->Group(1);
  const std::string_view target = scene_.fixYou(g->Group(2));
  const std::string_view caster = scene_.fixYou(g->Group(3));
  if (!m.Name.empty() && !equalFold(m.Name, affliction)) return;
  if (!whoFits(block, m.By, caster, held) || !whoFits(block, m.On, target, held)) return;
  Vars v;
  v.emplace("caster", caster);
  v.emplace("target", target);
  v.emplace("affliction", affliction);
  out.push_back(std::move(v));
}

bool LineMatcher::quickTest(const Matcher& m) {
  const bool emote = m.Kind == MatchKind::kEmote;
  if (!m.Text.empty()) {
    const std::string_view s = emote ? txt_.PlainLower() : txt_.Lower();
    return core::Contains(s, m.Text);
  }
  const auto& sets = m.pre.Sets();
  if (sets.empty()) return true;
  const std::string_view s =
      m.pre.Fold() ? (emote ? txt_.PlainLower() : txt_.Lower()) : (emote ? txt_.Plain() : std::string_view(txt_.msg()));
  for (const prefilter::Set& set : sets) {
    if (!prefilter::internal::containsAny(s, set)) return false;
  }
  return true;
}

std::optional<Vars> LineMatcher::textVars(const Matcher& m, std::string_view subject) {
  if (!m.Text.empty()) return Vars{};
  if (!m.Re.valid()) return std::nullopt;
  ++regexRuns_;
  // Without groups a plain match says all. With groups, the engine runs
  // its quick automaton before the captures anyway, so a line that doesn't
  // fit costs no more than a plain match; but not for a pattern anchored
  // at the start, whose captures it runs at once: those are asked plainly
  // first (a "^" anywhere is taken as a hint of that).
  const std::string& p = m.Re.pattern();
  const bool groups = m.Re.NumGroups() > 0;
  if (!groups || p.find('^') != std::string::npos || p.find("\\A") != std::string::npos) {
    if (!m.Re.Match(subject)) return std::nullopt;
    if (!groups) return Vars{};
  }
  auto found = m.Re.FindSubmatch(subject);
  if (!found) return std::nullopt;
  Vars v;
  const auto& names = m.Re.GroupNames();
  for (size_t i = 1; i < found->groups.size(); ++i) {
    const std::string_view name = i < names.size() ? std::string_view(names[i]) : std::string_view();
    const auto& g = found->groups[i];
    if (!g) {
      if (name == "YOU") return std::nullopt;
      continue;
    }
    const auto start = static_cast<size_t>(g->data() - subject.data());
    const std::string_view value = scene_.fixYou(GroupText(subject, start, start + g->size()));
    if (name == "YOU" && !equalFold(core::TrimSpace(value), scene_.me())) return std::nullopt;
    v.insert_or_assign(std::to_string(i), std::string(value));
    if (!name.empty()) {
      std::string lower;
      lowerText(name, lower);
      v.insert_or_assign(std::move(lower), std::string(value));
    }
  }
  return v;
}

std::vector<Vars> LineMatcher::matches(const Timeline& block, const Matcher& m, const Vars* held, std::string_view msg,
                                       std::span<const CombatEvent* const> events) {
  std::vector<Vars> out;
  const MatchKind k = m.Kind;
  if (!isTextMatch(m)) {
    eventFits(block, m, held, events, out);
    if (k == MatchKind::kCure) {
      line(msg);
      cureNoticeFits(block, m, held, out);
    }
    return out;
  }
  line(msg);
  const std::optional<uint32_t> id = index_.find(&m);
  const bool pass = id && index_.scanned() == txt_.serial() ? index_.passed(*id) : quickTest(m);
  if (!pass) return out;

  auto vars = [&](std::string_view subject) -> std::optional<Vars> {
    if (!id || !m.Text.empty()) return textVars(m, subject);
    return index_.once(*id, txt_.serial(), subject, [&] { return textVars(m, subject); });
  };
  std::optional<Vars> v;
  if (k == MatchKind::kChat) {
    const Chat& chat = txt_.chat();
    if (!chat.fits) return out;
    v = vars(chat.said);
    if (v) v->insert_or_assign("speaker", chat.you ? std::string_view(scene_.me()) : chat.speaker);
  } else if (k == MatchKind::kEmote) {
    v = vars(txt_.Plain());
  } else {
    v = vars(txt_.msg());
  }
  if (v) out.push_back(std::move(*v));
  return out;
}

const Vars* LineMatcher::textFit(const Clock& c, const Matcher& m, uint32_t id, const Input& in, bool bare) {
  if (!index_.textual(id) || mark_[id] != lines_) return nullptr;
  // While a line is fed the text record holds it already.
  if (in.Msg.data() != feeding_ || in.Msg.size() != txt_.msg().size()) line(in.Msg);
  if (!(index_.scanned() == txt_.serial() ? index_.passed(id) : quickTest(m))) return nullptr;
  static const Vars kNone;
  const Vars* fit = &kNone;
  auto vars = [&](std::string_view subject) -> const Vars* {
    if (!m.Text.empty()) return &kNone;
    if (bare) {
      // Only whether it fits: the engine's quick answer, without the
      // captures' search.
      const bool fits = m.Re.valid() && index_.fits(id, txt_.serial(), subject, [&] {
        if (const std::optional<bool> quick = index_.fitsWithoutEngine(id, subject)) return *quick;
        ++regexRuns_;
        return m.Re.Match(subject);
      });
      return fits ? &kNone : nullptr;
    }
    if (index_.fitsWithoutEngine(id, subject) == false) return nullptr;
    const std::optional<Vars>& v = index_.once(id, txt_.serial(), subject, [&] { return textVars(m, subject); });
    return v ? &*v : nullptr;
  };
  if (index_.chat(id)) {
    const Chat& chat = txt_.chat();
    if (!chat.fits) return nullptr;
    fit = vars(chat.said);
    if (fit == nullptr || bare) return fit;
    chatFit_ = *fit;
    chatFit_.insert_or_assign("speaker", chat.you ? std::string_view(scene_.me()) : chat.speaker);
    fit = &chatFit_;
  } else {
    fit = vars(index_.emote(id) ? txt_.Plain() : std::string_view(txt_.msg()));
    if (fit == nullptr) return nullptr;
  }
  // A fit naming another clock's key is that clock's.
  if (const std::string& per = c.tl->block->Per; !per.empty()) {
    if (const auto it = fit->find(per); it != fit->end() && !equalFold(it->second, c.key)) return nullptr;
  }
  return fit;
}

std::span<const uint32_t> LineMatcher::candidates(std::string_view msg, std::span<const CombatEvent* const> events) {
  // A line being fed was scanned as it came in.
  if (msg.data() != feeding_ || index_.scanned() != txt_.serial()) index_.scan(line(msg), events, scene_.me());
  live_.clear();
  for (uint32_t id : index_.candidates()) {
    if (const uint32_t run = index_.tag(id); run < playing_.size() && playing_[run]) live_.push_back(id);
  }
  return live_;
}

bool LineMatcher::catches(const Matcher& m, std::string_view sample, std::string_view lowered) {
  if (m.Kind != MatchKind::kEmote && m.Kind != MatchKind::kLine) return false;
  if (!m.Text.empty()) return core::Contains(lowered, m.Text);
  const std::string_view s = m.pre.Fold() ? lowered : sample;
  for (const prefilter::Set& set : m.pre.Sets()) {
    if (!prefilter::internal::containsAny(s, set)) return false;
  }
  return textVars(m, sample).has_value();
}

}  // namespace vantorel::timeline::internal
