/*
 * Turns the tokens after the word timer into a clock with one entry at its length, plus the alerts
 * that start it. Name and length come first, then a loop takes the settings in whatever order they
 * are written until the cursor is empty. The first failure returns at once, so a half-filled
 * result is not handed out. The warning's words and sound wait in locals and become an alert after
 * the loop.
 */
#include "timeline/timers.h"

#include <chrono>
#include <limits>

#include "core/strings.h"
#include "timeline/alerts.h"
#include "timeline/colors.h"
#include "timeline/matches.h"

namespace vantorel::timeline::internal {

namespace {

using namespace std::chrono_literals;

// plusSecond is a timer's stop: a second after its entry. A length near
// the largest time stops at the largest time instead of wrapping around.
core::Duration plusSecond(core::Duration length) {
  // The limit is tested by subtracting from the maximum, since adding to length first would
  // already overflow.
  return length > core::Duration::max() - 1s ? core::Duration::max() : length + 1s;
}

}  // namespace

Expected<TimerLine> timer(Cursor& cur) {
  auto name = cur.str("the timer's name");
  if (!name) return std::unexpected(name.error());
  const Token* len = cur.next();
  auto length = len != nullptr ? parseTime(len->text) : core::Fail("no time");
  // A missing length and an unreadable one end in the same message; parseTime's own error is
  // dropped here.
  if (!length) return cur.fail("a timer is timer \"Name\" <seconds>");

  TimerLine out;
  Timeline& t = out.clock;
  t.Name = *name;
  t.Timer = true;
  t.After = plusSecond(*length);
  t.Line = cur.lineNo();
  Entry& end = t.Entries.emplace_back();
  end.Name = *name;
  end.At = *length;
  end.Early = end.Late = 3s;
  end.Line = t.Line;

  // Kept apart from t.Warn because warn 0 is a valid warning, so a zero there can't tell whether
  // one was given.
  bool warned = false;
  std::string warnTTS;
  std::string warnSound;
  while (!cur.atEnd()) {
    auto w = cur.word();
    if (!w) return std::unexpected(w.error());
    if (*w == "warn") {
      auto d = cur.duration();
      if (!d) return std::unexpected(d.error());
      t.Warn = *d;
      warned = true;
      // A new warn drops what the earlier one said or played: warn 10 tts "a" warn 5 ends with no
      // alert.
      warnTTS.clear();
      warnSound.clear();
    } else if (*w == "tts" || *w == "sound") {
      if (!warned) return cur.fail("a timer's " + *w + " goes after its warn: warn 10 tts \"...\"");
      auto s = *w == "tts" ? cur.str("the words to say") : sound(cur);
      if (!s) return std::unexpected(s.error());
      (*w == "tts" ? warnTTS : warnSound) = *std::move(s);
    } else if (*w == "color") {
      auto c = colorValue(cur);
      if (!c) return std::unexpected(c.error());
      t.Color = *std::move(c);
    } else if (*w == "linger") {
      auto d = cur.duration();
      if (!d) return std::unexpected(d.error());
      t.Linger = *d;
    } else if (*w == "keep") {
      t.Keep = true;
    } else if (*w == "per") {
      auto key = cur.word();
      if (!key) return std::unexpected(key.error());
      if (!key->starts_with('$')) return cur.fail("per takes a capture, like per $target");
      // word() has lower-cased the key, so $Target is stored as target.
      t.Per = key->substr(1);
    } else if (*w == "use") {
      Matcher m;
      m.Kind = MatchKind::kUse;
      m.Name = *name;
      m.Line = t.Line;
      if (auto read = byOn(cur, m); !read) return std::unexpected(read.error());
      // Each use adds its own listener, so two of them start the timer independently.
      Alert& a = out.listeners.emplace_back();
      a.Kind = AlertKind::kOn;
      a.On = std::move(m);
      a.Timer = *name;
      a.Line = t.Line;
    } else if (*w == "cancel") {
      auto m = matcher(cur);
      if (!m) return std::unexpected(m.error());
      t.Stops.push_back(*std::move(m));
    } else {
      return cur.fail("unknown timer setting " + core::Quote(*w) +
                      " (a timer takes warn, color, linger, keep, per, use and cancel)");
    }
  }
  // Built after the loop because a later warn may still change the offset or clear the texts.
  if (!warnTTS.empty() || !warnSound.empty()) {
    Alert& a = t.Alerts.emplace_back();
    a.Kind = AlertKind::kBefore;
    a.Target = *name;
    a.Offset = t.Warn;
    a.TTS = std::move(warnTTS);
    a.Sound = std::move(warnSound);
    a.Line = t.Line;
  }
  return out;
}

}  // namespace vantorel::timeline::internal
