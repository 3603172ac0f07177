/*
 * Reads bracketed tag text into lists of zone and class tags, matches those lists against a zone
 * version and a class name, and writes them back as text. Zone words are lower-cased and split the
 * same way when a tag is added and when a version is compared, so plain word equality is enough.
 * The word table, the version list and the patterns are function-local statics, built on first use
 * and shared by later calls.
 */
#include "timeline/tags.h"

#include <array>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/re.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "timeline/class_words.h"

namespace vantorel::timeline {

namespace {

// The zone versions the game names, in the order the unknown-tag message
// lists them.
constexpr std::array<std::string_view, 19> kVersions = {
    "Solo", "Heroic", "Raid", "Untold Heroic", "Event Heroic", "Event Solo", "Expert", "Challenge",
    "Advanced Solo", "Duo", "x2 Raid", "Public Quest", "Public", "Contested", "Signature", "Mythic Passage",
    "Tradeskill", "City", "Agnostic",
};

constexpr std::array<std::string_view, 10> kRomans = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x"};

bool isRoman(std::string_view word) {
  for (std::string_view r : kRomans) {
    if (r == word) return true;
  }
  return false;
}

// lowerWords lower-cases text and splits it at white space.
std::vector<std::string> lowerWords(std::string_view text) {
  std::vector<std::string> words;
  const std::string lower = core::ToLowerText(text);
  for (std::string_view w : core::Fields(lower)) words.emplace_back(w);
  return words;
}

// beginsWith reports whether `words` has at least as many words as
// `prefix` and begins with exactly them.
bool beginsWith(const std::vector<std::string>& words, const std::vector<std::string>& prefix) {
  if (words.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (words[i] != prefix[i]) return false;
  }
  return true;
}

const std::vector<std::vector<std::string>>& versionWords() {
  static const std::vector<std::vector<std::string>> words = [] {
    std::vector<std::vector<std::string>> all;
    for (std::string_view v : kVersions) all.push_back(lowerWords(v));
    return all;
  }();
  return words;
}

const std::string& versionList() {
  static const std::string list = [] {
    std::string s;
    for (std::string_view v : kVersions) {
      if (!s.empty()) s += ", ";
      s += fmt::format("[{}]", v);
    }
    return s;
  }();
  return list;
}

// The version in brackets at the end of a zone name.
const core::Regex& versionAtEnd() {
  // The group needs at least one character and takes no "]", so "[]" gives no version and "A
  // [Heroic] [Raid]" gives "Raid".
  static const core::Regex re = core::Regex::MustCompile(R"re(\[([^\]]+)\]\.?\s*$)re");
  return re;
}

}  // namespace

core::Status Tags::add(std::string_view text) {
  const std::string_view tag = core::TrimSpace(text);
  if (KnownClassWord(tag)) {
    Classes.emplace_back(tag);
    return {};
  }
  std::vector<std::string> words = lowerWords(tag);
  if (words.empty()) return core::Fail("empty tag []");
  int64_t stage = 0;
  // A last word that does not parse as a 64-bit number stays a word, so "Untold
  // 99999999999999999999" ends as an unknown tag, not as a stage error. "Untold Heroic 40" leaves
  // the words untold and heroic with stage 40.
  if (core::Result<int64_t> n = core::ParseInt(words.back())) {
    if (words.front() != "untold" || words.size() < 2 || *n <= 0) {
      return core::Fail(fmt::format("[{}]: a stage number goes with Untold, like [Untold 40]", tag));
    }
    stage = *n;
    words.pop_back();
  }
  if (!internal::knownZoneTag(words)) {
    return core::Fail(fmt::format("unknown tag [{}]: a zone version ({}) or a class", tag, versionList()));
  }
  // Reached only after the checks above have passed, which is why a failed add changes neither
  // list.
  Zones.push_back(ZoneTag{std::move(words), stage});
  return {};
}

bool KnownTag(std::string_view text) {
  Tags scratch;
  return scratch.add(text).has_value();
}

bool Tags::FitsZone(std::string_view version) const {
  if (Zones.empty()) return true;
  const std::vector<std::string> words = lowerWords(version);
  for (const ZoneTag& z : Zones) {
    // The tag is the prefix here: [Heroic] fits "Heroic II", but [Heroic II] does not fit
    // "Heroic". An empty version has no words and fits no tag made by add.
    if (beginsWith(words, z.Words)) return true;
  }
  return false;
}

bool Tags::FitsClass(std::string_view class_name) const {
  if (Classes.empty()) return true;
  const std::optional<classes::Guess> g = internal::classByName(class_name);
  if (!g) return false;
  for (const std::string& word : Classes) {
    if (internal::classFits(*g, word)) return true;
  }
  return false;
}

std::string Tags::String() const {
  std::vector<std::string> parts;
  for (const ZoneTag& z : Zones) {
    std::string s = "[" + internal::versionName(z.Words);
    if (z.Stage > 0) s += fmt::format(" {}", z.Stage);
    parts.push_back(s + "]");
  }
  for (const std::string& c : Classes) parts.push_back("[" + c + "]");
  return core::Join(parts, " ");
}

ZoneParts SplitZone(std::string_view zone) {
  std::string_view name = core::TrimSpace(zone);
  if (core::HasSuffix(name, ".")) name = core::TrimSpace(name.substr(0, name.size() - 1));
  const std::optional<core::RegexMatch> m = versionAtEnd().FindSubmatch(name);
  if (!m) return ZoneParts{std::string(name), ""};
  return ZoneParts{std::string(core::TrimSpace(name.substr(0, m->begin))),
                   std::string(core::TrimSpace(m->Group(1)))};
}

std::optional<int64_t> StageSet(std::string_view message) {
  static const core::Regex re = core::Regex::MustCompile(R"re(The Stage has been set to (\d+)!)re");
  // The pattern begins with these same words, so a message without them is turned away before the
  // regex runs; the two wordings must be changed together.
  if (!core::Contains(message, kStageWords)) return std::nullopt;
  const std::optional<core::RegexMatch> m = re.FindSubmatch(message);
  if (!m) return std::nullopt;
  const core::Result<int64_t> n = core::ParseInt(m->Group(1));
  if (!n) return std::nullopt;
  return *n;
}

std::string FileName(std::string_view title) {
  static const core::Regex unwanted = core::Regex::MustCompile(R"re([^A-Za-z0-9 _'-]+)re");
  // Colons are replaced first, since the pattern would delete them. A tab is deleted too, not
  // turned into a blank, so words parted only by a tab run together.
  const std::string kept = unwanted.ReplaceAll(core::ReplaceAll(title, ":", " - "), "");
  return core::Join(core::Fields(kept), " ");
}

namespace internal {

std::string versionName(const std::vector<std::string>& words) {
  std::vector<std::string_view> views(words.begin(), words.end());
  const std::string joined = core::Join(views, " ");
  // A full name takes the table's spelling, which keeps the small x of "x2 Raid"; capitalising
  // word by word would give "X2 Raid".
  for (std::string_view v : kVersions) {
    if (core::EqualFold(v, joined)) return std::string(v);
  }
  std::vector<std::string> shown;
  for (const std::string& w : words) {
    if (isRoman(w)) {
      shown.push_back(core::ToUpperText(w));
      continue;
    }
    const core::utf8::Decoded first = core::utf8::DecodeRune(w);
    std::string s;
    if (first.rune == core::utf8::kRuneError && first.size <= 1) {
      s = w;  // an empty word or an invalid first byte stays as it is
    } else {
      // Works on the whole first character, not its first byte: "ünter" starts with a two-byte
      // letter, and the rest is copied from offset 2.
      core::utf8::AppendRune(s, core::ToUpper(first.rune));
      s.append(w, first.size);
    }
    shown.push_back(std::move(s));
  }
  return core::Join(shown, " ");
}

bool knownZoneTag(const std::vector<std::string>& words) {
  std::vector<std::string> test = words;
  // One numeral at most is dropped, and only after another word: "heroic iv" is tested as
  // "heroic", while "ii" alone and "raid ii ii" fail.
  if (test.size() >= 2 && isRoman(test.back())) test.pop_back();
  for (const std::vector<std::string>& version : versionWords()) {
    // The tag is the prefix of the table's name, so "untold" is accepted through "Untold Heroic".
    // An empty list would pass as well; add returns before calling with one.
    if (beginsWith(version, test)) return true;
  }
  return false;
}

std::vector<std::string> zoneVersion(std::string_view zone) {
  const std::optional<core::RegexMatch> m = versionAtEnd().FindSubmatch(zone);
  if (!m) return {};
  return lowerWords(m->Group(1));
}

}  // namespace internal

}  // namespace vantorel::timeline
