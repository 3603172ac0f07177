/*
 * Checks the alert, when and trigger lines through the whole parser rather than by calling the
 * line readers directly. Each tested line is added to the block in kBlock, so the names it uses
 * can be linked to a real entry, show or timer. Lines that parse are examined through alertOf or
 * withBlock, and failing ones are compared with the full message, line number included. The field
 * name and card name rules are tested directly on their functions.
 */
#include "timeline/alerts.h"

#include <chrono>

#include <gtest/gtest.h>

#include "core/strings.h"
#include "timeline/card.h"
#include "timeline/testing/parse.h"

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using parsetest::afterBegin;
using parsetest::failure;

// The block the alerts below name: an entry, a list and two one-value
// shows.
constexpr std::string_view kBlock = R"(0:30 "Powerful Purge"
show "Hexed" per $player
  begin hit
show "Spirits"
show "Phase"
timer "Adds" 30
)";  // the next line is line 7

Expected<Timelines> withBlock(std::string_view line) { return afterBegin(std::string(kBlock) + std::string(line)); }

// alertOf gives the last alert of the block that line adds to kBlock; it
// keeps the parse result, and so its links, alive.
std::shared_ptr<const Alert> alertOf(std::string_view line) {
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The error text
  // is streamed only on failure, when r does hold an error.
  auto r = withBlock(line);
  EXPECT_TRUE(r) << line << ": " << r.error().String();
  // After a failed parse the caller still gets an Alert with default fields, not a null pointer.
  if (!r || r->front()->Alerts.empty()) return std::make_shared<const Alert>();
  // The aliasing constructor: the pointer leads to the alert inside the vector but shares
  // ownership of the whole timeline, so the alert and what it links to outlive r.
  return std::shared_ptr<const Alert>(r->front(), &r->front()->Alerts.back());
}

// Covers both sorts of target: an entry is linked through entry, a list through track. The last
// line also shows that keywords and entry names match in any case.
TEST(Alerts, AboutAnEntryOrAList) {
  auto a = alertOf("alert before \"Powerful Purge\" 4 tts \"Joust out\" bar \"JOUST OUT\" [Raid]");
  EXPECT_EQ(a->Kind, AlertKind::kBefore);
  EXPECT_EQ(a->Target, "Powerful Purge");
  EXPECT_EQ(a->Offset, 4s);
  EXPECT_EQ(a->TTS, "Joust out");
  EXPECT_EQ(a->Bar, "JOUST OUT");
  EXPECT_EQ(a->Tags.String(), "[Raid]");
  EXPECT_EQ(a->Line, 7);
  EXPECT_FALSE(a->When);
  // Target holds the name as written, while entry is the link found for it once the block is
  // known.
  EXPECT_EQ(a->entry->Name, "Powerful Purge");

  a = alertOf("when end \"Hexed\" clear \"Hexed\"");
  EXPECT_EQ(a->Kind, AlertKind::kEnd);
  EXPECT_TRUE(a->When);
  EXPECT_EQ(a->track->Name, "Hexed");
  ASSERT_EQ(a->Actions.size(), 1u);
  EXPECT_EQ(a->Actions[0].Kind, ActionKind::kClear);
  // Compares pointers: the alert and its action name the same list, so both must link to one
  // object.
  EXPECT_EQ(a->Actions[0].track, a->track);

  a = alertOf("ALERT Seen \"powerful purge\" sound Siren sound CHIME");
  EXPECT_EQ(a->Kind, AlertKind::kSeen);
  EXPECT_EQ(a->Sound, "chime");  // a repeat replaces
}

// A when that starts with a match gets the kind kOn and keeps the match in On. The second flag of
// a Value tells quoted text from a bare word, so "y" gives true and $player gives false.
TEST(Alerts, WhenAMatchChangesAShow) {
  auto a = alertOf("when death \"Spirit of Truth\" add \"Spirits\" killed 1");
  EXPECT_EQ(a->Kind, AlertKind::kOn);
  ASSERT_TRUE(a->On);
  EXPECT_EQ(a->On->Kind, MatchKind::kDeath);
  EXPECT_EQ(a->On->Name, "Spirit of Truth");
  ASSERT_EQ(a->Actions.size(), 1u);
  EXPECT_EQ(a->Actions[0].Field, "killed");
  EXPECT_EQ(a->Actions[0].N, 1);
  EXPECT_EQ(a->Actions[0].staticShow->Name, "Spirits");

  // Me is followed by "y", which is no setting, so it is read as the field and stored in lower
  // case. The three conditions must all be kept, in the order written.
  a = alertOf("when line /x/ set \"Spirits\" Me \"y\" if $player is not me if ${Spirits:killed} >= 5 if \"a b\" < 3");
  ASSERT_EQ(a->Actions.size(), 1u);
  EXPECT_EQ(a->Actions[0].Field, "me");  // only "me" as written is refused
  EXPECT_EQ(a->Actions[0].Value, (Value{"y", true}));
  ASSERT_EQ(a->If.size(), 3u);
  // "is not" has used up both words, which leaves me as the value B.
  EXPECT_EQ(a->If[0].Op, "not");
  EXPECT_EQ(a->If[0].A, (Value{"$player", false}));
  EXPECT_EQ(a->If[0].B, (Value{"me", false}));
  EXPECT_EQ(a->If[1].Op, ">=");
  EXPECT_EQ(a->If[1].A.Text, "${Spirits:killed}");
  EXPECT_EQ(a->If[2].A, (Value{"a b", true}));
  EXPECT_EQ(a->If[2].Op, "<");
}

// Each action is parsed into a field, a value and a number, where "value" is the field when none
// is named. In the Two cases the next token is missing or a setting word, so Two is the value; who
// is followed by $target, so it is the field. The entry .5 can't be a field because a field starts
// with a letter or an underscore.
TEST(Alerts, ActionsTellAFieldFromAValue) {
  struct Case {
    std::string_view action, field;
    Value value;
    double n;
  } cases[] = {
      {"add \"Spirits\" 1", "value", {}, 1},
      {"add \"Spirits\" killed -0.5", "killed", {}, -0.5},
      {"add \"Spirits\" Killed_2 +1.5e1", "killed_2", {}, 15},
      {"add \"Spirits\" .5", "value", {}, 0.5},
      {"set \"Phase\" Two", "value", {"Two", false}, 0},
      {"set \"Phase\" Two tts \"x\"", "value", {"Two", false}, 0},
      {"set \"Phase\" Two CLEAR \"Spirits\"", "value", {"Two", false}, 0},
      {"set \"Phase\" who $target", "who", {"$target", false}, 0},
      {"set \"Phase\" \"Two\" tts \"x\"", "value", {"Two", true}, 0},
  };
  // The line with CLEAR yields two actions, so front picks the one under test. The numbers are
  // exact in binary, which lets EXPECT_EQ compare doubles.
  for (const auto& c : cases) {
    auto r = withBlock("when line /x/ " + std::string(c.action));
    ASSERT_TRUE(r) << c.action << ": " << r.error().String();
    const Action& a = r->front()->Alerts.back().Actions.front();
    EXPECT_EQ(a.Field, c.field) << c.action;
    EXPECT_EQ(a.Value, c.value) << c.action;
    EXPECT_EQ(a.N, c.n) << c.action;
  }
}

// Covers the bar's optional time, the link from a timer's name to the timer, and the cleaning of a
// card's name.
TEST(Alerts, TriggersAndTheirSettings) {
  auto a = alertOf("trigger line /x/ bar \"Tell\" 2s color orchid");
  EXPECT_EQ(a->Kind, AlertKind::kOn);
  EXPECT_EQ(a->Bar, "Tell");
  EXPECT_EQ(a->BarFor, 2s);
  // Color names are stored as hex: orchid is #da70d6 in HTML.
  EXPECT_EQ(a->Color, "#da70d6");

  a = alertOf("trigger emote /x/ timer \"adds\"");
  // Timer keeps the spelling from the line, and the link finds "Adds" regardless of case.
  EXPECT_EQ(a->Timer, "adds");
  EXPECT_EQ(a->timer->Name, "Adds");
  EXPECT_TRUE(a->TTS.empty());

  a = alertOf("trigger chat \"Go\" bar \"Go\" card \"  Raid \t  calls \" tts \"a\" tts \"b\"");
  EXPECT_EQ(a->Card, "Raid calls");
  EXPECT_EQ(a->TTS, "b");
  // The word after the bar text is card, which is no time, so the duration stays zero and card is
  // still read as a setting.
  EXPECT_EQ(a->BarFor, 0s);
}

// Each case fails at one particular step, so the expected text also pins down the order of the
// checks. In alert before "Powerful Purge" tts, for example, tts stands where the seconds belong
// and is reported as a bad time, not as a setting without words. In the blank card case a bar is
// present, so only the name can be at fault. Unknown settings and tests are quoted in lower case,
// whatever the line had.
TEST(Alerts, FailingLines) {
  struct Case {
    std::string_view line, want;
  } cases[] = {
      {"alert", "alert needs what it's about"},
      {"when", "when needs what it's about"},
      {"when On line /x/", "when takes the match itself: when line /x/ set ..."},
      {"alert on line /x/", "alert on is now trigger: trigger line /x/ tts \"...\""},
      {"alert death raid tts \"x\"", "alert is before, at, after, seen, begin, change, end or timeout (a match is a trigger)"},
      {"alert \"Powerful Purge\" tts \"x\"", "alert is before, at, after, seen, begin, change, end or timeout (a match is a trigger)"},
      {"alert at X", "expected an entry name in quotes"},
      {"alert before \"Powerful Purge\"", "expected seconds"},
      {"alert before \"Powerful Purge\" tts", R"(bad time "tts")"},
      {"alert change Hexed", "expected a show's name in quotes"},
      {"alert at \"Powerful Purge\"", "an alert needs tts, bar or sound"},
      {"alert at \"Powerful Purge\" color red", "an alert needs tts, bar or sound"},
      {"when line /x/", "a when needs add, set or clear (or tts, bar or sound)"},
      {"when death", "expected who"},
      {"trigger line /x/", "a trigger needs tts, bar, sound or timer \"Name\""},
      {"trigger", "expected what to match (hit, use, cure, absorb, engage, death, chat, emote, line)"},
      {"trigger line /x/ bar \"Tell\" soon", R"(unknown trigger setting "soon")"},
      {"trigger line /x/ card \"chat\"", "card says where the bar text shows: bar \"...\" card \"chat\""},
      {"trigger line /x/ bar \"b\" card \" \t \"", "card takes a name: card \"chat\""},
      {"trigger line /x/ sound \"chime\"", "sound takes chime, siren, ping, alarm"},
      {"trigger line /x/ sound horn", "sound takes chime, siren, ping, alarm"},
      {"trigger line /x/ sound", "sound takes chime, siren, ping, alarm"},
      {"alert at \"Powerful Purge\" timer \"Adds\"",
       "timer \"Name\" goes on a trigger line: trigger <match> tts \"...\" timer \"Name\""},
      {"trigger line /x/ add \"Spirits\" 1", "add changes a static: write it as when, not trigger"},
      {"alert at \"Powerful Purge\" clear \"Hexed\"", "clear changes a static: write it as when, not alert"},
      {"trigger line /x/ tts \"a\" for me",
       "for is gone: (?<YOU>\\w+) in the pattern fires only when the line names you; for a list's alert, if "
       "$player is me"},
      {"trigger line /x/ tts \"a\" \"b\"", "expected a word"},
      {"trigger line /x/ tts x", "expected the words to say in quotes"},
      {"trigger line /x/ bar x", "expected the bar text in quotes"},
      {"trigger line /x/ timer x", "expected the timer's name in quotes"},
      {"trigger line /x/ bar \"b\" card x", "expected the card's name in quotes"},
      {"trigger line /x/ color", "color takes an HTML color name: red, orange, yellow, green, blue, purple, ..."},
      {"trigger hit tts \"x\" bogus", R"(unknown trigger setting "bogus")"},
      {"alert at \"Powerful Purge\" tts \"a\" Bogus", R"(unknown alert setting "bogus")"},
      {"when line /x/ tts \"a\" bogus", R"(unknown when setting "bogus")"},
      {"when line /x/ if", "expected a value after if"},
      {"when line /x/ if /a/ is b", "expected a value after if, not a regex"},
      {"when line /x/ if a", "if needs is, is not, >, <, >= or <="},
      {"when line /x/ if a \"is\" b", "if needs is, is not, >, <, >= or <="},
      {"when line /x/ if a <=5", R"(if needs is, is not, >, <, >= or <=, not "<=5")"},
      {"when line /x/ if a Equals b", R"(if needs is, is not, >, <, >= or <=, not "equals")"},
      {"when line /x/ if a is", "expected a value to compare with"},
      {"when line /x/ if a is not /b/", "expected a value to compare with, not a regex"},
      {"when line /x/ add Spirits 1", "expected a static's name in quotes"},
      {"when line /x/ add \"Spirits\"", "add needs a number"},
      {"when line /x/ add \"Spirits\" x", R"(add needs a number, not "x")"},
      {"when line /x/ set \"Phase\"", "expected a value to set"},
      {"when line /x/ set \"Phase\" /two/", "expected a value to set, not a regex"},
      // "me" and "2nd" name no field: each is the value, and what follows
      // it is no setting.
      {"when line /x/ set \"Phase\" me \"x\"", "expected a word"},
      {"when line /x/ set \"Phase\" 2nd \"x\"", "expected a word"},
  };
  // The prefix is added here because every tested line follows the same six lines of kBlock.
  for (const auto& c : cases) EXPECT_EQ(failure(withBlock(c.line)), "line 7: " + std::string(c.want)) << c.line;
}

// Refuses infinities and NaN, hexadecimal, comma and underscore separators, a doubled sign, and a
// sign or point without digits. 1e400 is well formed but too large for a double.
TEST(Alerts, AddTakesOnlyAFiniteDecimal) {
  // Words such as inf and nan could name a field, but nothing follows them here, so action leaves
  // them to be read as the number.
  for (std::string_view n : {"inf", "-Infinity", "nan", "0x10", "1,5", "1e400", "1_000", "--1", "+", "."}) {
    EXPECT_EQ(failure(withBlock("when line /x/ add \"Spirits\" " + std::string(n))),
              "line 7: add needs a number, not " + core::Quote(n))
        << n;
  }
}

// Only "me" in lower case is refused, while setting words are refused in any case, as TTS shows. A
// digit is allowed except in first place, and the byte \xff is not valid UTF-8, so it is no
// letter.
TEST(Alerts, FieldNames) {
  struct Case {
    std::string_view word;
    bool field;
  } cases[] = {
      {"killed", true}, {"_x1", true},   {"Me", true},     {"mE", true},    {"größe", true}, {"Ω2", true},
      {"", false},      {"me", false},   {"TTS", false},   {"clear", false}, {"1st", false}, {"a-b", false},
      {"$x", false},    {"a b", false},  {"x\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::isFieldName(c.word), c.field) << c.word;
}

// Any run of blanks, tabs and line breaks becomes one space, and those at the ends go. In the case
// with 39 digits, a space and x, the cut at 40 drops the x and leaves a space at the end, so a
// second trim gives 39 characters. Each é takes two bytes in UTF-8, so the last case would come
// out shorter if the limit counted bytes.
TEST(CleanCard, CollapsesBlanksAndKeeps40Characters) {
  struct Case {
    std::string_view name, want;
  } cases[] = {
      {"  Raid \t calls\n now ", "Raid calls now"},
      {"", ""},
      {" \t ", ""},
      {"1234567890123456789012345678901234567890abcdefghij", "1234567890123456789012345678901234567890"},
      // Cut at 40 characters, then trimmed again.
      {"123456789012345678901234567890123456789 x", "123456789012345678901234567890123456789"},
      {"ééééééééééééééééééééééééééééééééééééééééé", "éééééééééééééééééééééééééééééééééééééééé"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanCard(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace vantorel::timeline
