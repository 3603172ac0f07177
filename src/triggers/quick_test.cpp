/*
 * Follows a quick timer from the chat line to the running countdown. The Quick fixture feeds log
 * lines to an engine and reads the outcome from the timer manager they share, while the plain
 * tests call ParseQuick, QuickSpec and QuickMacroLine directly. Time stands still throughout, so a
 * row disappears only when a tell, a stop or a ready-up line ends it.
 */
#include "triggers/quick.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regex/header.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The log lines below are stamped 1700000000, which is 100000000 seconds before this clock. A 20
// second timer counted from the line's own time would be long over when rows() asks.
const core::ManualClock kWall(core::Time::FromUnix(1800000000));

// tell is the log line of the player's own tell of message to the channel.
std::string tell(std::string_view message) {
  // The message goes in unescaped. ParseQuick takes what stands between the first "), " with its
  // quote and the line's final quote, so quotes inside a message are kept.
  return fmt::format("(1700000000)[Tue Nov 14 22:13:20 2023] You tell raidtimers (1), \"{}\"", message);
}

// Quick is an engine with a timer manager, fed log lines.
class Quick : public testing::Test {
 protected:
  // Both sides hold the same manager, so a test can see what the engine started and can also start
  // timers of its own beside it.
  Quick() : engine(NewEngine("", nullptr, kWall)), timers(std::make_shared<timers::Manager>()) {
    engine->Timelines().SetTimers(timers);
  }

  // The tests read rows() straight after this, so a tell must have taken effect by the time
  // ProcessLine returns.
  void feed(const std::string& line) { engine->ProcessLine(regex::ParseHeader(line), ""); }

  // The result is a snapshot: after another feed it has to be fetched again.
  std::vector<timers::Timer> rows() const { return timers->Active(kWall.Now()); }

  std::shared_ptr<Engine> engine;
  std::shared_ptr<timers::Manager> timers;
};

TEST_F(Quick, AMacroTellStartsRestartsAndStopsItsTimer) {
  // Settings never saved: warn 3 s before the end by name, the default
  // colour, 4 s bars, nothing at the end.
  feed(tell("VLA Putrefy 19.2"));
  std::vector<timers::Timer> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Key, "vla:putrefy");
  EXPECT_EQ(r[0].Name, "Putrefy");
  // QuickSpec multiplies the seconds by 1e9 and drops any fraction. 19.2 becomes exactly
  // 19200000000 nanoseconds, so an exact comparison holds.
  EXPECT_EQ(r[0].End - r[0].Start, milliseconds(19200));
  EXPECT_EQ(r[0].Color, "#ff8c2e");
  EXPECT_EQ(r[0].Warning, seconds(3));
  EXPECT_EQ(r[0].WarningTTS, "Putrefy");
  EXPECT_EQ(r[0].WarningBar, "");
  EXPECT_EQ(r[0].BarSeconds, 4);
  EXPECT_EQ(r[0].EndTTS, "");
  EXPECT_EQ(r[0].EndBar, "");

  // The id is lower-cased, so another spelling restarts the same row.
  feed(tell("vla putrefy 30s"));
  r = rows();
  ASSERT_EQ(r.size(), 1u);
  // The key stayed the same but the shown name follows the latest tell. The "s" after 30 is
  // dropped before the number is read.
  EXPECT_EQ(r[0].Name, "putrefy");
  EXPECT_EQ(r[0].End - r[0].Start, seconds(30));

  // Ill-formed tells change nothing.
  for (const char* ignored : {"VLA Putrefy -5", "VLA 30", "VLA Putrefy", "VLA Putrefy 86401"}) feed(tell(ignored));
  // "VLA 30" and "VLA Putrefy" have two words where ParseQuick needs three, and -5 and 86401 lie
  // outside 0 to 86400. None of them may end or restart the running timer.
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].Name, "putrefy");

  feed(tell("VLA Putrefy stop"));
  EXPECT_TRUE(rows().empty());
  // The stop just emptied the list, so a new timer is needed to show that 0 seconds ends one too.
  feed(tell("VLA Putrefy 10"));
  feed(tell("VLA Putrefy 0"));
  EXPECT_TRUE(rows().empty());
}

TEST_F(Quick, SomeoneElsesChatQuotingATellStartsNothing) {
  // The quoted part is a complete tell, down to the closing quote. What rejects it is position:
  // the line's first "]" ends the time and is followed by the speaker, not by "You tell".
  feed("(1700000000)[Tue Nov 14 22:13:20 2023] \\aPC -1 Mallory:Mallory\\/a says to the raid party, "
       "\"] You tell raidtimers (1), \"VLA Putrefy 999\"");
  feed("(1700000000)[Tue Nov 14 22:13:20 2023] Mallory tells you, \"x] You tell raidtimers (1), \"VLA Putrefy 9\"");
  EXPECT_TRUE(rows().empty());
}

TEST_F(Quick, OffAndReadyUp) {
  feed(tell("VLA Putrefy 20"));
  // Without the switch a ready-up line leaves the timers.
  feed("(1700000000)[Tue Nov 14 22:13:20 2023] Readied Up!");
  EXPECT_EQ(rows().size(), 1u);

  // Off wins over ClearOnReadyUp: the new tell starts nothing and the ready-up line clears
  // nothing, so the timer from before keeps running. Set marks the settings as saved; without it
  // the defaults would replace them.
  engine->Timelines().SetQuickTimers(QuickTimerSettings{.Set = true, .Off = true, .ClearOnReadyUp = true});
  feed(tell("VLA Other 20"));
  feed("(1700000000)[Tue Nov 14 22:13:20 2023] Readied Up!");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].Key, "vla:putrefy");

  // Started directly in the manager under a key without the "vla:" prefix. The ready-up line below
  // must take both quick timers and leave this one.
  timers->Start("tl:x", "Not quick", timers::Spec{.Duration = seconds(50)}, "", kWall.Now());
  engine->Timelines().SetQuickTimers(QuickTimerSettings{.Set = true, .ClearOnReadyUp = true});
  feed(tell("VLA Other 20"));
  EXPECT_EQ(rows().size(), 3u);
  feed("(1700000000)[Tue Nov 14 22:13:20 2023] Readied Up!");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].Key, "tl:x");
}

TEST_F(Quick, StartQuickIsThePressedMacro) {
  engine->Timelines().StartQuick(QuickMessage{.Name = "Cure Curse", .Seconds = 12, .Color = "#00ff00"});
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].Key, "vla:cure curse");
  EXPECT_EQ(rows()[0].Color, "#00ff00");
  // A stop needs only the name. It is lower-cased for the key, so this spelling finds the timer
  // started as "Cure Curse".
  engine->Timelines().StartQuick(QuickMessage{.Name = "CURE curse", .Stop = true});
  EXPECT_TRUE(rows().empty());
}

// A valid colour as last word moves the seconds one word to the left. In "VLA 30 #00ff00" that
// puts them at word 1, leaving no ability, so the tell is refused. The range check is written so
// that nan fails it as well. In the line that ends right after the opening quote, that quote is
// also the final one, and there is no message.
TEST(ParseQuick, Messages) {
  const struct {
    std::string line;
    std::optional<QuickMessage> want;
  } cases[] = {
      {tell("VLA Cure Curse 12 #00FF00"), QuickMessage{.Name = "Cure Curse", .Seconds = 12, .Color = "#00ff00"}},
      {tell("VLA Cure Curse 12 \\#00FF00"), QuickMessage{.Name = "Cure Curse", .Seconds = 12, .Color = "#00ff00"}},
      // A five-digit colour is taken as the seconds word.
      {tell("VLA Cure Curse 12 #00FF0"), std::nullopt},
      {tell("  vla   Putrefy   19.2s  "), QuickMessage{.Name = "Putrefy", .Seconds = 19.2}},
      {tell("VLA Putrefy STOP"), QuickMessage{.Name = "Putrefy", .Stop = true}},
      {tell("VLA Putrefy 0s"), QuickMessage{.Name = "Putrefy", .Stop = true}},
      {tell("VLA Putrefy 86400"), QuickMessage{.Name = "Putrefy", .Seconds = 86400}},
      {tell("VLA Putrefy stop #00ff00"), QuickMessage{.Name = "Putrefy", .Color = "#00ff00", .Stop = true}},
      {tell("VLA Putrefy 86401"), std::nullopt},
      {tell("VLA Putrefy inf"), std::nullopt},
      {tell("VLA Putrefy nan"), std::nullopt},
      {tell("VLA Putrefy 0x10"), std::nullopt},
      {tell("VLA Putrefy 1,5"), std::nullopt},
      {tell("VLA 30 #00ff00"), std::nullopt},
      {tell("VLB Putrefy 30"), std::nullopt},
      {tell(""), std::nullopt},
      {"(1700000000)[Tue Nov 14 22:13:20 2023] You tell raidtimers (1), \"", std::nullopt},
      {"(1700000000)[Tue Nov 14 22:13:20 2023] You tell raidtimers (1), \"VLA Putrefy 19", std::nullopt},
      {"(1700000000)[Tue Nov 14 22:13:20 2023] You say, \"VLA Putrefy 19\"", std::nullopt},
  };
  // The whole message is compared, so a stop must also carry 0 seconds, and a tell without a
  // colour must leave Color empty.
  for (const auto& c : cases) EXPECT_EQ(ParseQuick(c.line), c.want) << c.line;
}

TEST(QuickSpec, WarningsAndCues) {
  // The texts left out here, WarnBarTx and EndText, are filled in by WithDefaults and show up
  // below as "soon" and "down".
  const QuickTimerSettings saved{.Set = true,
                                 .Color = "#12345",  // not a colour: the default
                                 .Warning = 3,
                                 .WarnSay = true,
                                 .WarnText = " $Ability now ",
                                 .WarnBar = true,
                                 .EndSay = true,
                                 .EndBar = true,
                                 .EndBarTx = "${NAME} gone, ${ability} $ABILITY",
                                 .BarSeconds = -1,
                                 .Display = "strip"};
  timers::Spec s = QuickSpec(QuickMessage{.Name = "$name", .Seconds = 19.2}, saved);
  EXPECT_EQ(s.Name, "$name");
  EXPECT_EQ(s.Duration, milliseconds(19200));
  EXPECT_EQ(s.Color, "#ff8c2e");
  EXPECT_EQ(s.Warning, seconds(3));
  // "$Ability" is matched in any case and replaced by the name, then the spaces around the text
  // are trimmed.
  EXPECT_EQ(s.WarningTTS, "$name now");
  EXPECT_EQ(s.WarningBar, "$name soon");
  EXPECT_EQ(s.EndTTS, "$name down");
  EXPECT_EQ(s.EndBar, "$name gone, $name $name");  // the name is put in as written
  EXPECT_EQ(s.BarSeconds, 4);
  EXPECT_EQ(s.Display, "strip");
  EXPECT_EQ(s.Restart, "");
  EXPECT_EQ(s.WarningSound, "");

  // A timer no longer than the warning gets none.
  s = QuickSpec(QuickMessage{.Name = "Short", .Seconds = 2, .Color = "#00ff00"}, saved);
  // The timer must be strictly longer than the warning: 2 > 3 fails, and a timer of exactly 3
  // seconds would get none either. The warning texts stay empty along with it.
  EXPECT_EQ(s.Warning, seconds(0));
  EXPECT_EQ(s.WarningTTS, "");
  // The message's own colour goes before the one in the settings.
  EXPECT_EQ(s.Color, "#00ff00");

  // Saved settings that turned the warning off keep it off; a negative
  // warning is none.
  const QuickTimerSettings quiet{.Set = true, .Warning = -2};
  EXPECT_EQ(quiet.WithDefaults().Warning, 0);
  EXPECT_EQ(QuickSpec(QuickMessage{.Name = "X", .Seconds = 30}, quiet).Warning, seconds(0));
  // Never saved: whatever it holds, the warning is 3 s and spoken.
  const QuickTimerSettings never{.Warning = 10, .WarnSay = false};
  EXPECT_EQ(never.WithDefaults().Warning, 3);
  EXPECT_TRUE(never.WithDefaults().WarnSay);
}

// The line puts the keyword, ability, seconds and colour in the order ParseQuick reads them, so
// the two must change together.
TEST(QuickMacroLine, Lines) {
  // The colour differs from the default only in case, so it is left out.
  EXPECT_EQ(QuickMacroLine("", "Putrefy", "#FF8C2E", "#ff8c2e", 19.2), "/tellchannel <your channel> VLA Putrefy 19.2");
  EXPECT_EQ(QuickMacroLine(" raidtimers ", " Putrefy ", "#00FF00", "#ff8c2e", 19.2),
            "/tellchannel raidtimers VLA Putrefy 19.2 #00ff00");
  // "green" is no valid colour and is dropped without an error. Whole seconds are written without
  // a decimal point.
  EXPECT_EQ(QuickMacroLine("raid", "Cure Curse", "green", "#ff8c2e", 30), "/tellchannel raid VLA Cure Curse 30");
}

}  // namespace
}  // namespace vantorel::triggers
