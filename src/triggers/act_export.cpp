/*
 * Writes a trigger as the XML that ACT takes: a Trigger element and, when the trigger has a timer,
 * a Spell element on a second line. The two are tied together by the timer's name, written as TN
 * in the first and Name in the second. Free text passes through escapeXMLAttr before put adds it
 * as an attribute.
 */
#include <cmath>

#include "core/numbers.h"
#include "core/strings.h"
#include "triggers/act_xml.h"

namespace vantorel::triggers {

namespace {

// ACT reads whole seconds and tenths.
std::string actSeconds(double x) { return core::FormatFloat(x, 'f', x == std::trunc(x) ? 0 : 1); }

std::string_view actFlag(bool b) { return b ? "T" : "F"; }

// The value goes in as it is, so a caller with free text must escape it first.
void put(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

}  // namespace

namespace internal {

// One pass over the input, so the "&" of an inserted entity is not escaped again.
std::string escapeXMLAttr(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace internal

// A null trigger gives an empty string.
std::string ExportACTXML(const Trigger* t) { return t ? ExportACTXML(*t) : std::string(); }

std::string ExportACTXML(const Trigger& t) {
  using internal::escapeXMLAttr;
  const bool timed = t.TimerDuration > 0;
  std::string timerName;
  if (timed) {
    timerName = std::string(core::TrimSpace(t.TimerName));
    // A blank timer name falls back to the trigger's name, so both elements still carry the same
    // one.
    if (timerName.empty()) timerName = std::string(core::TrimSpace(t.Name));
  }
  std::string category(core::TrimSpace(t.Category));
  if (category.empty()) category = "General";

  // What ACT says or plays: its sound type 3 speaks the text, 1 beeps, 2
  // plays a file, 0 stays quiet.
  std::string sd;
  std::string_view st;
  // Only the comparison uses the trimmed, lower-cased copy; a file name is written as given.
  // Speech is tested first and wins over any sound.
  const std::string sound = core::ToLowerText(core::TrimSpace(t.Sound));
  if (!t.TTS.empty()) {
    st = "3", sd = t.TTS;
  } else if (sound == "beep" || sound == "ping") {
    st = "1", sd = "Beep";
  } else if (sound == "none") {
    st = "0";
  } else if (!t.Sound.empty()) {
    st = "2", sd = t.Sound;
  } else {
    st = "3", sd = t.Name;
  }

  std::string out = "<Trigger";
  put(out, "Active", actFlag(t.Enabled));
  put(out, "R", escapeXMLAttr(t.Pattern));
  put(out, "SD", escapeXMLAttr(sd));
  put(out, "ST", st);
  put(out, "CR", actFlag(t.ZoneRestricted));
  put(out, "C", escapeXMLAttr(category));
  put(out, "T", actFlag(timed));
  put(out, "TN", escapeXMLAttr(timerName));
  put(out, "Ta", "F");
  out += " />";
  if (!timed) return out;

  std::string wav;
  // Speech wins here too, behind the "tts " prefix that actWav looks for on import. Any sound but
  // "none" becomes a plain beep, so "siren" comes back as "ping".
  if (!t.TimerWarningTTS.empty()) {
    wav = "tts " + t.TimerWarningTTS;
  } else if (!t.TimerWarningSound.empty() && t.TimerWarningSound != "none") {
    wav = "beep";
  }
  out += "\n<Spell";
  put(out, "Active", actFlag(t.Enabled));
  put(out, "Name", escapeXMLAttr(timerName));
  put(out, "Timer", actSeconds(t.TimerDuration));
  put(out, "WarningWav", escapeXMLAttr(wav));
  // A zero or negative warning time is written as 0.
  put(out, "WarningValue", t.TimerWarning > 0 ? actSeconds(t.TimerWarning) : "0");
  put(out, "Category", escapeXMLAttr(category));
  out += " />";
  return out;
}

}  // namespace vantorel::triggers
