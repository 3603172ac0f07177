/*
 * Reads ACT's exported XML into triggers, using patterns instead of an XML parser. ParseACT first
 * gathers the Spell elements as timers by name, because a trigger may stand before the timer it
 * names. It then reads the Trigger elements and links each to its timer, and last turns the timers
 * that no trigger used into ability triggers. Both kinds of element go through readAttrs, which
 * gives decoded attributes to parseACTTimer or triggerFromACT. Limits on the count and on the
 * bytes held apply throughout, and what goes over them is counted in LeftOut.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "core/numbers.h"
#include "core/re.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "triggers/act_xml.h"
#include "triggers/html_entities.h"

namespace vantorel::triggers {

namespace {

// Numbers are read as written, not trimmed; what isn't one counts as 0.
double actNumber(std::string_view value) {
  const core::Result<double> v = core::ParseFloat(value);
  return v ? *v : 0;
}

// nameFromPattern makes a name for a trigger that gives none: colour and
// NPC-link heads taken off, at most 35 characters.
std::string nameFromPattern(std::string_view pattern) {
  // The heads come off once each and in this order. A name of up to 35 characters stays whole; a
  // longer one keeps 32 and gets "...", which makes 35 again. Stepping by decoded characters keeps
  // the cut from splitting a UTF-8 sequence.
  std::string_view p = pattern;
  if (p.starts_with("\\#")) p.remove_prefix(2);
  if (p.starts_with("\\aNPC")) p.remove_prefix(5);
  p = core::TrimSpace(p);
  if (core::utf8::RuneCount(p) <= 35) return std::string(p);
  size_t at = 0;
  for (int i = 0; i < 32; ++i) at += core::utf8::DecodeRune(p.substr(at)).size;
  return std::string(p.substr(0, at)) + "...";
}

// Windows-1252's characters for the references 0x80 to 0x9F, as browsers
// read them.
constexpr std::array<char32_t, 32> kWindows1252 = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Gives -1 for anything but a hex digit, which is how numericRef finds the end of the number.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// numericRef reads "&#..." at text[i]; gives the bytes it took, 0 when it
// is no reference.
size_t numericRef(std::string_view text, size_t i, std::string& out) {
  // The caller has already seen "&#", so reading starts two bytes on. For "&#x80;" the value is
  // 128, the table turns it into U+20AC, and the result is 6 bytes taken.
  size_t j = i + 2;
  const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
  if (hex) ++j;
  const size_t digitsAt = j;
  // Growth stops once the value passes 0x10FFFF, so it reaches 0x10FFFFF at most and can't
  // overflow 32 bits.
  uint32_t v = 0;
  for (; j < text.size(); ++j) {
    const int d = hex ? hexValue(text[j]) : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
    if (d < 0) break;
    // Past U+10FFFF any value is as wrong as any other: stop growing.
    if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  // Without a single digit this is no reference, and the text stays as written. The closing ";" is
  // optional.
  if (j == digitsAt) return 0;
  if (j < text.size() && text[j] == ';') ++j;
  char32_t r = v;
  if (v >= 0x80 && v <= 0x9F) {
    r = kWindows1252[v - 0x80];
  } else if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
    // Zero, the surrogate range and values past U+10FFFF are no valid characters, so the
    // replacement character stands in.
    r = core::utf8::kRuneError;
  }
  core::utf8::AppendRune(out, r);
  return j - i;
}

// namedRef reads "&name;" at text[i], or the longest old name that may
// stand without ";"; gives the bytes it took, 0 when it names nothing.
size_t namedRef(std::string_view text, size_t i, std::string& out) {
  size_t j = i + 1;
  while (j < text.size() && isAlnum(text[j])) ++j;
  const std::string_view name = text.substr(i + 1, j - i - 1);
  if (name.empty()) return 0;
  if (j < text.size() && text[j] == ';') {
    // The lookup includes the ";". When that finds nothing, the shorter forms below still get
    // their chance.
    if (auto v = internal::htmlEntity(text.substr(i + 1, j - i))) {
      out += *v;
      return j + 1 - i;
    }
  }
  // Tries the longest prefix first, so that a short name can't hide a longer one. With "&ampx" the
  // name "amp" matches, 4 bytes are taken, and "x" stays in the text.
  for (size_t n = name.size(); n >= 2; --n) {
    if (auto v = internal::htmlEntity(name.substr(0, n))) {
      out += *v;
      return n + 1;
    }
  }
  return 0;
}

// Compiled once, at the first call. The lazy group leaves a closing "/" out of the attribute text,
// and at least one character must follow the space after the tag name.
const core::Regex& triggerElement() {
  static const core::Regex re = core::Regex::MustCompile(R"re((?i)<Trigger\s+([^>]+?)/?>)re");
  return re;
}

const core::Regex& spellElement() {
  static const core::Regex re = core::Regex::MustCompile(R"re((?i)<Spell\s+([^>]+?)/?>)re");
  return re;
}

// eachElement calls fn with each match of an element pattern, in order.
// An element ends at its first ">", so no match spans one: the text is
// searched one ">"-ended piece at a time, which keeps a long export's
// reading linear however many elements it holds.
template <typename F>
void eachElement(std::string_view text, const core::Regex& re, F&& fn) {
  for (size_t start = 0; start < text.size();) {
    const size_t close = text.find('>', start);
    const size_t end = close == std::string_view::npos ? text.size() : close + 1;
    const std::string_view piece = text.substr(start, end - start);
    // A piece without "<" can't match, so the pattern is not run on it. A last piece without ">"
    // can't match either, since both patterns end in one.
    if (piece.find('<') != std::string_view::npos) {
      if (std::optional<core::RegexMatch> m = re.FindSubmatch(piece)) fn(*m);
    }
    start = end;
  }
}

// A pattern that already starts with the flag is left alone. ParseACT uses the result only to test
// the pattern; the trigger keeps its own text.
std::string caseInsensitive(std::string_view pattern) {
  if (pattern.starts_with("(?i)")) return std::string(pattern);
  return "(?i)" + std::string(pattern);
}

}  // namespace

namespace internal {

// A single pass: an "&" that comes out of a reference is not read as the start of another. An "&"
// that begins no known reference is copied and reading goes on at the next byte.
std::string decodeEntities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      const size_t took = i + 1 < text.size() && text[i + 1] == '#' ? numericRef(text, i, out) : namedRef(text, i, out);
      if (took > 0) {
        i += took;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// Values are decoded only after the text has been split, so a quote written as an entity can't end
// its value early. Order and repeats are kept, and names stay in the case they were written in.
ACTAttrs readAttrs(std::string_view attrText) {
  static const core::Regex re = core::Regex::MustCompile(R"re((?i)([a-zA-Z0-9_]+)\s*=\s*"([^"]*)")re");
  ACTAttrs attrs;
  for (const core::RegexMatch& m : re.FindAll(attrText)) {
    attrs.emplace_back(m.Group(1), decodeEntities(m.Group(2)));
  }
  return attrs;
}

// Names are tried in the order given, and the first one present wins even when its value is empty.
// Of a repeated attribute the last counts. The comparison is case-sensitive, and an absent
// attribute looks the same as an empty one.
std::string attr(const ACTAttrs& attrs, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
      if (it->first == name) return it->second;
    }
  }
  return "";
}

// Anything unrecognised, including an empty value, gives the default.
bool actBool(std::string_view value, bool def) {
  const std::string v = core::ToUpperText(core::TrimSpace(value));
  if (v == "T" || v == "1" || v == "TRUE") return true;
  if (v == "F" || v == "0" || v == "FALSE") return false;
  return def;
}

// The colour is a signed integer whose low 24 bits hold red, green and blue. For -65536 those bits
// are ff0000, giving "#ff0000"; the bits above them are dropped. A value that is no integer gives
// no colour.
std::string actColor(std::string_view value) {
  const core::Result<int64_t> v = core::ParseInt(core::TrimSpace(value));
  if (!v) return "";
  const auto bits = static_cast<uint64_t>(*v);
  return fmt::format("#{:02x}{:02x}{:02x}", (bits >> 16) & 0xff, (bits >> 8) & 0xff, bits & 0xff);
}

// Returns speech and sound, of which at most one is filled. "tts Run" gives the speech "Run",
// "beep" gives the sound "ping", and any other text, such as a file path, gives "siren".
std::pair<std::string, std::string> actWav(std::string_view value) {
  const std::string_view v = core::TrimSpace(value);
  if (v.empty()) return {};
  if (v.size() > 4 && core::EqualFold(v.substr(0, 4), "tts ")) return {std::string(core::TrimSpace(v.substr(4))), ""};
  if (core::EqualFold(v, "beep")) return {"", "ping"};
  return {"", "siren"};
}

// Gives nothing without a name or a duration, so a timer that comes out has both. Most attributes
// are looked up by a short and a long name.
std::optional<ACTTimer> parseACTTimer(const ACTAttrs& attrs) {
  ACTTimer t;
  t.Name = std::string(core::TrimSpace(attr(attrs, {"N", "Name"})));
  if (t.Name.empty()) return std::nullopt;
  t.Seconds = actNumber(attr(attrs, {"T", "Timer"}));
  // Written as a negation so that a NaN is refused along with zero and negative values.
  if (!(t.Seconds > 0)) return std::nullopt;
  t.Category = CleanZoneName(attr(attrs, {"C", "Category"}));
  t.Enabled = actBool(attr(attrs, {"Checked"}), true);
  t.KeepRunning = actBool(attr(attrs, {"A", "Absolute"}), false);
  t.OnlyWhiteList = actBool(attr(attrs, {"R", "Restrict"}), false);
  t.RestrictCategory = actBool(attr(attrs, {"RC", "RestrictCategory"}), false);
  t.Color = actColor(attr(attrs, {"FC", "FillColor"}));
  t.Warning = actNumber(attr(attrs, {"WV", "WarningValue"}));
  std::tie(t.WarnTTS, t.WarnSound) = actWav(attr(attrs, {"WS", "WarningWav"}));
  std::tie(t.StartTTS, t.StartSound) = actWav(attr(attrs, {"SS", "StartWav"}));
  // Only a negative value makes the timer linger: -15 gives 15 seconds, while 15 or 0 gives none.
  const double remove = actNumber(attr(attrs, {"RV", "RemoveValue"}));
  t.Linger = remove < 0 ? -remove : 0;
  return t;
}

// Needs a pattern and gives nothing without one. The sound data is used only when it is to be
// spoken; types 1 and 2 map to fixed sounds and drop it.
std::optional<Trigger> triggerFromACT(const ACTAttrs& attrs) {
  Trigger t;
  t.Pattern = attr(attrs, {"R", "Regex"});
  if (t.Pattern.empty()) return std::nullopt;
  const std::string text = attr(attrs, {"SD", "SoundData"});
  const std::string type = attr(attrs, {"ST", "SoundType"});
  if (type == "0") {
    t.Sound = "none";
  } else if (type == "1") {
    t.Sound = "ping";
  } else if (type == "2") {
    t.Sound = "siren";
  } else {
    // Also reached by a missing or unknown sound type, whose text is then spoken.
    t.TTS = text;
    t.Sound = "none";
  }
  t.Name = std::string(core::TrimSpace(attr(attrs, {"TN", "TimerName"})));
  // The spoken text is the second choice for a name, and the pattern, which can't be empty here,
  // the last.
  if (t.Name.empty()) t.Name = t.TTS;
  if (t.Name.empty()) t.Name = nameFromPattern(t.Pattern);
  t.Category = CleanZoneName(attr(attrs, {"C", "Category"}));
  t.ZoneRestricted = actBool(attr(attrs, {"CR", "CategoryRestrict"}), false);
  t.Enabled = actBool(attr(attrs, {"Active", "Checked"}), true);
  return t;
}

// Duration, warning, linger, colour and restart are overwritten from the timer. Its start speech
// and start sound only fill gaps: what the trigger already says or plays stays.
void apply(const ACTTimer& timer, Trigger& t) {
  t.TimerDuration = timer.Seconds;
  t.TimerWarning = timer.Warning;
  t.TimerWarningTTS = timer.WarnTTS;
  t.TimerWarningSound = timer.WarnSound;
  if (t.TTS.empty() && !timer.StartTTS.empty()) t.TTS = timer.StartTTS;
  if ((t.Sound.empty() || t.Sound == "none") && !timer.StartSound.empty()) t.Sound = timer.StartSound;
  t.TimerLinger = timer.Linger;
  t.TimerColor = timer.Color;
  t.TimerRestart = timer.KeepRunning ? "keep" : "";
}

// Keeps the part between the first ": " and the next colon: "error parsing regexp: invalid escape:
// \y" becomes "invalid escape".
std::string shortRegexErrorText(std::string_view err) {
  std::string_view rest = err;
  if (const size_t at = rest.find(": "); at != std::string_view::npos) rest = rest.substr(at + 2);
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0) rest = rest.substr(0, colon);
  return std::string(core::TrimSpace(rest));
}

// Both the message and the pattern are searched, so a construct is named even when the message
// doesn't quote it. This makes sense only for a pattern that has already failed to compile.
std::string shortRegexError(std::string_view err, std::string_view pattern) {
  auto either = [&](std::string_view s) { return core::Contains(err, s) || core::Contains(pattern, s); };
  if (either("(?=") || either("(?!")) return "a lookahead, (?=…) or (?!…)";
  if (either("(?<=") || either("(?<!")) return "a lookbehind, (?<=…) or (?<!…)";
  if (either("\\k<") || core::Contains(err, "backreference")) return "a backreference";
  return shortRegexErrorText(err);
}

}  // namespace internal

// Makes a trigger that starts on the ability named like the timer. Speech and sound are still
// empty when apply runs, so the timer's start alerts are both taken over.
Trigger ACTTimer::AbilityTrigger() const {
  Trigger t;
  t.Name = Name;
  t.Ability = Name;
  t.StartOn = "ability";
  t.Category = Category;
  t.Enabled = Enabled;
  internal::apply(*this, t);
  if (OnlyWhiteList) t.AbilityBy = "me";
  // An empty category or "general" puts no limit on the trigger even when the restriction is set.
  if (RestrictCategory && !Category.empty() && !core::EqualFold(Category, "general")) {
    // A category that names a zone ("Zone [Heroic]", "Zone: Wing") limits
    // the zone; any other names the mob the ability lands on.
    if (Category.find(':') == std::string::npos && Category.find('[') == std::string::npos) {
      t.AbilityTarget = Category;
    } else {
      t.ZoneRestricted = true;
    }
  }
  return t;
}

int ImportResult::Enabled() const {
  return static_cast<int>(std::count_if(Triggers.begin(), Triggers.end(), [](const Trigger& t) { return t.Enabled; }));
}

std::vector<CategoryCount> ImportResult::Categories() const {
  // The map sorts by name and the stable sort keeps that order among equal counts: B 2, A 2, C 5
  // come out as C, A, B. An empty category is counted together with "General".
  std::map<std::string, int> counts;
  for (const Trigger& t : Triggers) ++counts[t.Category.empty() ? "General" : t.Category];
  std::vector<CategoryCount> out;
  for (const auto& [name, n] : counts) out.push_back(CategoryCount{name, n});
  std::stable_sort(out.begin(), out.end(),
                   [](const CategoryCount& a, const CategoryCount& b) { return a.Count > b.Count; });
  return out;
}

// Fails on blank text and when neither a trigger nor a skipped entry results. A bad pattern
// doesn't fail the import; it goes to Skipped with its reason. The limit covers triggers and
// skipped entries together, and the clock serves only to make IDs.
core::Result<ImportResult> ParseACT(std::string_view text, const core::Clock& clock, size_t limit) {
  if (core::TrimSpace(text).empty()) return core::Fail("nothing to import");

  struct Kept {
    ACTTimer timer;
    std::string xml;
    bool used = false;
  };
  ImportResult r;
  // The bytes of XML, patterns and names the reading holds.
  size_t kept = 0;
  std::vector<Kept> timers;
  // Maps the lower-cased name to an index into timers; an index stays right when the vector grows,
  // where a pointer would not.
  std::unordered_map<std::string, size_t> byName;
  eachElement(text, spellElement(), [&](const core::RegexMatch& m) {
    std::optional<ACTTimer> timer = internal::parseACTTimer(internal::readAttrs(m.Group(1)));
    if (!timer) return;
    std::string key = core::ToLowerText(timer->Name);
    std::string xml(m.Group(0));
    // A later timer of the same name replaces the earlier one in its place.
    if (auto it = byName.find(key); it != byName.end()) {
      Kept& old = timers[it->second];
      // The old XML is already part of kept, so the subtraction can't go below zero. With 1000
      // kept, 200 old and 300 new, the sum is 1100. If that is too much, the earlier timer stays.
      if (kept - old.xml.size() + xml.size() > kACTKeptLimit) {
        ++r.LeftOut;
        return;
      }
      kept = kept - old.xml.size() + xml.size();
      old = Kept{std::move(*timer), std::move(xml)};
    } else {
      if (timers.size() >= kACTReadLimit || kept + xml.size() > kACTKeptLimit) {
        ++r.LeftOut;
        return;
      }
      kept += xml.size();
      byName.emplace(std::move(key), timers.size());
      timers.push_back(Kept{std::move(*timer), std::move(xml)});
    }
  });

  // Starts from the clock and counts up by one for each ID, so IDs within one import differ.
  int64_t counter = clock.Now().UnixNano();
  auto nextID = [&counter] { return "trg_act_" + std::to_string(++counter); };
  auto taken = [&r] { return r.Triggers.size() + r.Skipped.size(); };

  eachElement(text, triggerElement(), [&](const core::RegexMatch& m) {
    const internal::ACTAttrs attrs = internal::readAttrs(m.Group(1));
    std::optional<Trigger> t = internal::triggerFromACT(attrs);
    // An element without a pattern is dropped uncounted, neither skipped nor left out.
    if (!t) return;
    // "T" is a yes-or-no flag here, while on a Spell element it holds the seconds.
    const bool timed = internal::actBool(internal::attr(attrs, {"T", "Timer"}), false);
    const std::string name = timed ? std::string(core::TrimSpace(internal::attr(attrs, {"TN", "TimerName"}))) : "";
    const auto it = name.empty() ? byName.end() : byName.find(core::ToLowerText(name));
    // A timer's XML goes with every trigger that names it.
    const size_t size = m.Group(0).size() + t->Pattern.size() + t->Name.size() +
                        (it != byName.end() ? timers[it->second].xml.size() + 1 : 0);
    // Reading goes on past the limit, so that LeftOut ends up with the full count.
    if (taken() >= limit || kept + size > kACTKeptLimit) {
      ++r.LeftOut;
      return;
    }
    // Counted before the pattern is tested, so skipped entries use up the allowance too.
    kept += size;
    t->XML = std::string(m.Group(0));
    if (core::Result<core::Regex> re = core::Regex::CompileUser(caseInsensitive(t->Pattern)); !re) {
      r.Skipped.push_back(SkippedEntry{
          t->Name, fmt::format("the pattern uses something Vantorel's regular expressions don't support ({})",
                               internal::shortRegexError(re.error().message(), t->Pattern))});
      return;
    }
    if (timed) {
      if (it != byName.end()) {
        Kept& k = timers[it->second];
        // The timer is only read, not moved from, because several triggers may name the same one.
        internal::apply(k.timer, *t);
        t->TimerName = name;
        t->XML += "\n" + k.xml;
        k.used = true;
        ++r.Linked;
      } else {
        // The trigger is kept with the name of its timer but without a duration, and the result
        // lists the pair.
        r.Unmatched.push_back(UnmatchedTimer{t->Name, name});
        t->TimerName = name;
      }
    }
    t->ID = nextID();
    r.Triggers.push_back(std::move(*t));
  });

  for (Kept& k : timers) {
    if (k.used) continue;
    // Its XML is counted already.
    if (taken() >= limit) {
      ++r.LeftOut;
      continue;
    }
    // Must come before the moves below, which empty the timer and its XML.
    Trigger t = k.timer.AbilityTrigger();
    t.XML = std::move(k.xml);
    t.ID = nextID();
    r.Triggers.push_back(std::move(t));
    r.Timers.push_back(std::move(k.timer));
    ++r.AbilityTimers;
  }

  if (r.Triggers.empty() && r.Skipped.empty()) return core::Fail("no ACT triggers or timers found");
  return r;
}

}  // namespace vantorel::triggers
