/*
 * Turns a chat line of another player into the triggers pasted in it. IsShareLine is a cheap
 * filter on the raw line; chatLine then takes sender, channel and message from the text after the
 * line's head, and ParseACT reads the message. ParseChatShare runs these in that order and gives
 * nothing as soon as one of them fails. SameAlert stands apart and compares two triggers by what
 * they do when they fire.
 */
#include "triggers/chat_share.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/re.h"
#include "core/strings.h"
#include "triggers/act_xml.h"

namespace vantorel::triggers {

namespace {

// The player link that opens another player's chat message, the verb
// phrase and the quoted message. The verbs are tried in order, so that
// "says to the raid party" is never read as "says"; the message runs to
// the last double quote.
const core::Regex& chatPattern() {
  // Group 1 is the sender, 2 the whole verb phrase, 3 the custom channel if there is one, and 4
  // the message. The last group is greedy, so says, "say "it" twice" yields say "it" twice with
  // its inner quotes, which pasted XML is full of.
  static const core::Regex re = core::Regex::MustCompile(
      R"re((?s)^\\aPC -?[0-9]+ ([^:\\]+):[^\\]*\\/a )re"
      R"re((says to the raid party|says to the group|says to the guild|says to the coalition|tells you|)re"
      R"re(tells ([^,"]+?) \([0-9]+\)|says out of character|shouts|auctions|says),\s*"(.*)"\s*$)re");
  return re;
}

struct Verb {
  std::string_view phrase;
  std::string_view channel;
};

// The phrases must equal the fixed alternatives of chatPattern word for word, since chatLine looks
// them up by equality; one missing here would leave the channel empty. "tells MyChan (3)" has no
// entry because its channel comes from the line itself.
constexpr std::array<Verb, 9> kVerbs = {{
    {"says to the raid party", "raid"},
    {"says to the group", "group"},
    {"says to the guild", "guild"},
    {"says to the coalition", "coalition"},
    {"tells you", "tell"},
    {"says out of character", "ooc"},
    {"shouts", "shout"},
    {"auctions", "auction"},
    {"says", "say"},
}};

std::string noteFor(std::string_view timer) {
  return fmt::format(
      "It starts a timer named “{}”, but that timer wasn't shared with it, so it has no length yet. Ask for the "
      "timer too, or set one after accepting.",
      timer);
}

}  // namespace

std::optional<ChatLine> chatLine(const regex::Header& line) {
  // The message as written after the head: ParseHeader trims it, and a
  // line without a head is all message.
  const std::string_view message = line.Message;
  // A cheap test that spares most other lines the regular expression.
  if (!message.starts_with("\\aPC ")) return std::nullopt;
  const auto m = chatPattern().FindSubmatch(message);
  if (!m) return std::nullopt;
  ChatLine out;
  out.From = std::string(core::TrimSpace(m->Group(1)));
  const std::string_view verb = m->Group(2);
  // Group 3 takes part only in the custom channel form, so its presence decides. "tells  Raid Ops
  // (12)" becomes "raid ops": trimmed, in lower case and without the number.
  if (m->groups.size() > 3 && m->groups[3]) {
    out.Channel = core::ToLowerText(core::TrimSpace(m->Group(3)));
  } else {
    for (const Verb& v : kVerbs) {
      if (v.phrase == verb) {
        out.Channel = std::string(v.channel);
        break;
      }
    }
  }
  out.Message = std::string(m->Group(4));
  return out;
}

std::optional<ChatLine> chatLine(std::string_view line) { return chatLine(regex::ParseHeader(line)); }

std::optional<ChatShare> ParseChatShare(const regex::Header& line, const core::Clock& clock) {
  // The filter looks at the whole line, head included, so passing it proves little; the sender and
  // the XML are still checked below.
  if (!IsShareLine(line.Line)) return std::nullopt;
  auto chat = chatLine(line);
  if (!chat) return std::nullopt;
  auto read = ParseACT(chat->Message, clock);
  if (!read || read->Triggers.empty()) return std::nullopt;
  ChatShare share;
  share.From = std::move(chat->From);
  share.Channel = std::move(chat->Channel);
  // A line without a time of its own is taken as said now.
  share.At = line.At().value_or(clock.Now());
  share.Triggers = std::move(read->Triggers);
  // Unmatched timers name their trigger by name, not by index, so every trigger of that name
  // without a StartOn gets the note. A Spell that became a trigger of the same name has StartOn
  // set and is passed over.
  for (const UnmatchedTimer& u : read->Unmatched) {
    for (size_t i = 0; i < share.Triggers.size(); ++i) {
      const Trigger& t = share.Triggers[i];
      if (t.Name == u.Trigger && t.StartOn.empty()) share.Notes[static_cast<int>(i)] = noteFor(u.TimerName);
    }
  }
  return share;
}

std::optional<ChatShare> ParseChatShare(std::string_view line, const core::Clock& clock) {
  return ParseChatShare(regex::ParseHeader(line), clock);
}

bool SameAlert(const Trigger& a, const Trigger& b) {
  // Joined for comparison, so order counts, and {"Bob,Carol"} equals {"Bob", "Carol"}.
  auto players = [](const Trigger& t) { return core::Join(t.AbilityPlayers, ","); };
  // Categories are cleaned and compared without case, so "#halls of fate" equals "Halls of Fate";
  // abilities and bar cards ignore case as well. Patterns compare exactly: "boom" and "Boom"
  // differ. A new field of Trigger that changes the alert has to be added here, or two different
  // shares would pass as one.
  return a.Pattern == b.Pattern && core::EqualFold(CleanZoneName(a.Category), CleanZoneName(b.Category)) &&
         a.ZoneRestricted == b.ZoneRestricted && a.TTS == b.TTS && a.Sound == b.Sound &&
         a.TimerName == b.TimerName && a.TimerDuration == b.TimerDuration && a.TimerWarning == b.TimerWarning &&
         a.TimerWarningTTS == b.TimerWarningTTS && a.CancelPattern == b.CancelPattern && a.StartOn == b.StartOn &&
         core::EqualFold(a.Ability, b.Ability) && a.AbilityBy == b.AbilityBy && players(a) == players(b) &&
         a.AbilityTarget == b.AbilityTarget && a.TimerColor == b.TimerColor && a.TimerLinger == b.TimerLinger &&
         a.TimerRestart == b.TimerRestart && a.TimerPerTarget == b.TimerPerTarget &&
         a.TimerDisplay == b.TimerDisplay && a.BarText == b.BarText && a.BarSeconds == b.BarSeconds &&
         a.BarColor == b.BarColor && a.BarBackground == b.BarBackground && core::EqualFold(a.BarCard, b.BarCard);
}

bool IsShareLine(std::string_view line) {
  // One pass over the line: it runs on every line, and few hold a "<".
  static constexpr std::array<std::string_view, 4> kMarks = {"Trigger ", "trigger ", "Spell ", "spell "};
  // Moves on from each "<" to the next, so an earlier one that opens something else doesn't hide a
  // share further on.
  for (size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
    const std::string_view rest = line.substr(at + 1);
    for (std::string_view m : kMarks) {
      if (rest.starts_with(m)) return true;
    }
  }
  return false;
}

}  // namespace vantorel::triggers
