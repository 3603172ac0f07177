// Boss emotes and raid calls as patterns of the timeline language: the
// names and numbers that change from pull to pull are generalised, so the
// same emote in every pull is one signal.

#include <string>
#include <utility>

#include "core/re.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "timeline/draft.h"
#include "timeline/line_text.h"

namespace vantorel::timeline::internal {

namespace {

// The longest emote text a pattern is made of, in bytes.
constexpr size_t kEmoteBytes = 80;
// The first sentence ends the text only beyond this byte.
constexpr size_t kFirstSentence = 20;
constexpr size_t kLabelWords = 6;
constexpr size_t kCallWords = 4;

constexpr std::string_view kName = R"(\w+)";
constexpr std::string_view kNumber = R"([\d,.]+)";
constexpr std::string_view kShouted = "[A-Z]+";
constexpr std::string_view kSomeone = "someone";

const core::Regex& npcSpeaker() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\\aNPC -?\d+ ([^:\\]+):)re");
  return re;
}
// playersTalking finds a player's (or the boss's) chat. A word boundary
// closes only the phrases that end in a letter: after "shouts," or "(2)"
// the next character is a blank, and a boundary there could never match.
const core::Regex& playersTalking() {
  static const core::Regex re = core::Regex::MustCompile(
      R"re((?i)\b(?:tells? (?:you|the raid|the group)\b|tells? \w+ \(\d+\)|says? to the (?:raid|group)\b|says to you\b|shouts?,|auctions?,|out of character\b))re");
  return re;
}
const core::Regex& gameNotices() {
  static const core::Regex re = core::Regex::MustCompile(
      R"re((?i)is now ready for use|loyalty point|progression rank|You have entered|Heroic Surge|You are now|You gain|You lose|You receive|experience|achievement)re");
  return re;
}
const core::Regex& capitalised() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\b[A-Z][a-z]{2,}\b)re");
  return re;
}
const core::Regex& number() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\d[\d,.]*)re");
  return re;
}
const core::Regex& you() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\b(you|YOU)\b)re");
  return re;
}
const core::Regex& shouted() {
  static const core::Regex re = core::Regex::MustCompile(R"re(\b[A-Z]{4,}\b)re");
  return re;
}
const core::Regex& raidCall() {
  static const core::Regex re = core::Regex::MustCompile(
      R"re(^(?:\\aPC -?\d+ (\w+):\w+\\/a says|(You) say) to the (?:raid party|group), "(.*)"\s*$)re");
  return re;
}

// upperFirst makes the first character of s upper case.
std::string upperFirst(std::string_view s) {
  const core::utf8::Decoded d = core::utf8::DecodeRune(s);
  if (d.size == 0 || d.rune == core::utf8::kRuneError) return std::string(s);
  std::string out;
  core::utf8::AppendRune(out, core::ToUpper(d.rune));
  out += s.substr(d.size);
  return out;
}

// emoteLabel shortens an emote's text into an entry name: without the
// boss's name in front, six words at most, no double quotes, no closing
// punctuation.
std::string emoteLabel(std::string label, std::string_view boss) {
  std::string first(core::Fields(boss).empty() ? std::string_view() : core::Fields(boss)[0]);
  if (!first.empty() && first.back() == ',') first.pop_back();
  for (const std::string& lead : {std::string(boss) + " ", std::string(boss) + "'s ", first + " "}) {
    if (lead.size() > 1 && label.size() > lead.size() && core::HasPrefix(label, lead)) {
      label = upperFirst(std::string_view(label).substr(lead.size()));
      break;
    }
  }
  if (!label.empty() && label.back() == ',') label.pop_back();
  if (std::vector<std::string_view> words = core::Fields(label); words.size() > kLabelWords) {
    words.resize(kLabelWords);
    label = core::Join(words, " ");
  }
  label = core::ReplaceAll(label, "\"", "'");
  while (!label.empty() && std::string_view(".!?,:").find(label.back()) != std::string_view::npos) label.pop_back();
  return label;
}

}  // namespace

Pattern emotePattern(std::string_view msg, const sides::NameSet& raid, const sides::NameSet& hitBoss,
                     std::string_view boss) {
  const bool npc = core::HasPrefix(msg, "\\aNPC");
  if (!npc && !core::HasPrefix(msg, "\\#")) return {};
  if (npc) {
    // An NPC that hits the boss fights on the raid's side.
    if (auto m = npcSpeaker().FindSubmatch(msg);
        m && m->begin == 0 && m->Group(1) != boss && hitBoss.contains(m->Group(1))) {
      return {};
    }
  }
  if (playersTalking().Match(msg) || gameNotices().Match(msg)) return {};
  const std::string plainText = plain(msg);
  std::string_view text = core::TrimSpace(plainText);
  if (text.empty() || core::HasPrefix(text, "You ") || core::HasPrefix(text, "Your ")) return {};

  if (const size_t end = text.find_first_of(".!?");
      end != std::string_view::npos && end > kFirstSentence && end + 1 < text.size()) {
    text = text.substr(0, end + 1);
  }
  // Cut at a character's edge: a cut inside one would make a pattern
  // that no longer loads.
  text = core::utf8::Truncate(text, kEmoteBytes);
  const bool speech = core::Contains(text, " says, \"");

  Pattern p;
  size_t from = 0;
  for (const core::RegexMatch& m : capitalised().FindAll(text)) {
    const std::string_view word = text.substr(m.begin, m.end - m.begin);
    const bool generalised = (raid.contains(word) || (word == "You" && !speech)) && word != boss;
    if (!generalised) continue;
    const std::string_view before = text.substr(from, m.begin - from);
    p.pattern += core::QuoteMeta(before);
    p.pattern += kName;
    p.label += before;
    p.label += kSomeone;
    from = m.end;
  }
  p.pattern += core::QuoteMeta(text.substr(from));
  p.label += text.substr(from);

  if (!speech) p.pattern = you().ReplaceAll(p.pattern, kName);
  p.pattern = number().ReplaceAll(p.pattern, kNumber);
  p.pattern = shouted().ReplaceAll(p.pattern, kShouted);
  p.pattern = core::ReplaceAll(p.pattern, "/", "\\/");
  p.label = emoteLabel(std::move(p.label), boss);
  p.ok = true;
  return p;
}

Pattern chatCall(std::string_view msg, const sides::NameSet& raid) {
  const std::optional<core::RegexMatch> m = raidCall().FindSubmatch(msg);
  if (!m) return {};
  const std::string said = plain(m->Group(3));
  const std::string_view call = core::TrimSpace(said);
  const std::vector<std::string_view> words = core::Fields(call);
  if (words.empty() || words.size() > kCallWords || !shouted().Match(call)) return {};
  std::vector<std::string> pattern;
  std::vector<std::string_view> label;
  for (const std::string_view w : words) {
    const std::string_view head = w.substr(0, w.find('_'));
    if (raid.contains(w) || raid.contains(head)) {
      pattern.emplace_back(kName);
      label.push_back(kSomeone);
    } else {
      pattern.push_back(core::QuoteMeta(w));
      label.push_back(w);
    }
  }
  Pattern p;
  p.pattern = "^" + number().ReplaceAll(core::Join(pattern, " "), kNumber) + "$";
  p.pattern = core::ReplaceAll(p.pattern, "/", "\\/");
  p.label = "Call: " + core::Join(label, " ");
  p.ok = true;
  return p;
}

}  // namespace vantorel::timeline::internal
