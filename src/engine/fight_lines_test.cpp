// The raw lines that join a fight as the dispatcher feeds them: the lines
// with events, the lines the story's keep test wants, the 15 s pre-pull
// buffer and the batches for the fight-lines listeners.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dispatcher.h"
#include "story/lines.h"
#include "testsupport/fights.h"

namespace vantorel::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using core::ManualClock;
using testsupport::RawLines;

// L is a raw line at sec seconds after 12:00:00 (local time is UTC here).
std::string L(int64_t sec, std::string_view text) { return fmt::format("({})[d] {}", 1700049600 + sec, text); }

// A raw string, because the link marks contain backslashes that must reach the parser unchanged.
const std::string kSpeech = R"(\aNPC 7 Gorak:Gorak\/a says, "Leave!")";
const std::string kHit = "YOU hit Gorak for 100 crushing damage.";

// Ends the open fight and expects it to be the only one. Returns null when there is none, so
// callers check the pointer before using it.
FightPtr Only(Parser& p) {
  p.Finish();
  std::vector<FightPtr> fights = p.GetEncounters();
  EXPECT_EQ(fights.size(), 1u);
  return fights.empty() ? nullptr : fights[0];
}

TEST(FightLinesTest, PrePullSpeechJoinsWithinFifteenSeconds) {
  struct Case {
    int64_t speechAt;
    bool joins;
  };
  // The limit is inclusive: speech 15 s before the first hit still joins, at 16 s it is gone.
  for (const Case c : {Case{-10, true}, Case{-15, true}, Case{-16, false}, Case{-20, false}}) {
    ManualClock wall;
    std::unique_ptr<Parser> p = New({.Tracker = {.KeepExtra = story::Keep}}, {}, wall);
    const std::string speech = L(c.speechAt, kSpeech);
    p->ProcessLine(speech);
    p->ProcessLine(L(0, kHit));
    FightPtr f = Only(*p);
    ASSERT_TRUE(f);
    if (c.joins) {
      EXPECT_THAT(RawLines(*f), ElementsAre(speech, L(0, kHit))) << c.speechAt;
      EXPECT_EQ(f->ExtraLines, 1);
      EXPECT_EQ(f->Events.LineNo(0), 1);
    } else {
      EXPECT_THAT(RawLines(*f), ElementsAre(L(0, kHit))) << c.speechAt;
      EXPECT_EQ(f->ExtraLines, 0);
      EXPECT_EQ(f->Events.LineNo(0), 0);
    }
  }
}

TEST(FightLinesTest, LinesInAFight) {
  ManualClock wall;
  regex::Options opts;
  // Makes a hit with two damage kinds yield two events, so the five lines below give four events.
  opts.MultiDamageAsOne = false;
  std::unique_ptr<Parser> p = New({.Parsing = opts, .Tracker = {.KeepExtra = story::Keep}}, {}, wall);
  const std::vector<std::string> lines = {
      L(0, kHit),
      L(1, R"(Ann says to the group, "heal me")"),  // refused by the keep test
      L(2, "YOU hit Gorak for 10 slashing and 5 heat damage."),
      L(3, kSpeech),
      L(4, kHit),
  };
  for (const std::string& l : lines) p->ProcessLine(l);
  FightPtr f = Only(*p);
  ASSERT_TRUE(f);
  EXPECT_THAT(RawLines(*f), ElementsAre(lines[0], lines[2], lines[3], lines[4]));
  EXPECT_EQ(f->ExtraLines, 1);
  ASSERT_EQ(f->Events.Len(), 4);
  // Both events of the two-kind hit carry its line.
  EXPECT_EQ(f->Events.LineNo(0), 0);
  EXPECT_EQ(f->Events.LineNo(1), 1);
  EXPECT_EQ(f->Events.LineNo(2), 1);
  EXPECT_EQ(f->Events.LineNo(3), 3);
}

TEST(FightLinesTest, ListenersGetWhatJoinedSinceTheLastBatch) {
  ManualClock wall;
  std::unique_ptr<Parser> p = New({.Tracker = {.KeepExtra = story::Keep}}, {}, wall);
  std::vector<FightLines> batches;
  // Stores copies, since the batches are compared after the calls have returned.
  p->Fights().OnFightLines([&](const FightLines& b) { batches.push_back(b); });
  const std::vector<std::string> lines = {
      L(-5, kSpeech),
      L(0, kHit),
      L(1, R"(Ann says to the group, "heal me")"),
      L(2, "Your insight to Gorak reveals the following:"),
      L(2, "* Combat Mitigation: 900"),
      L(3, kHit),
  };
  for (const std::string& l : lines) p->ProcessLine(l);

  ASSERT_EQ(batches.size(), 2u);
  // The start is the first hit's time, not that of the speech 5 s earlier, although the speech is
  // part of the batch.
  EXPECT_EQ(batches[0].Start, core::Time::FromUnix(1700049600));
  // Damage is the fight's running total, 100 here and 200 in the next batch, while Lines and
  // Events hold only what is new.
  EXPECT_EQ(batches[0].Damage, 100);
  EXPECT_THAT(batches[0].Lines, ElementsAre(lines[0], lines[1]));
  ASSERT_EQ(batches[0].Events.size(), 1u);
  EXPECT_EQ(batches[0].Events[0].Target, "Gorak");
  // The insight lines come with the next ordinary line's batch.
  EXPECT_EQ(batches[1].Damage, 200);
  EXPECT_THAT(batches[1].Lines, ElementsAre(lines[3], lines[4], lines[5]));
  EXPECT_EQ(batches[1].Events.size(), 1u);

  p->Finish();
  p->ProcessLine(L(4, kSpeech));
  EXPECT_EQ(batches.size(), 2u);  // no batch once the fight ended
}

TEST(FightLinesTest, ReleasedFightKeepsItsLinesForListenersThatHandItOn) {
  ManualClock wall;
  // ReleaseLines drops the raw lines from the stored fight once it has ended; a listener that
  // needs them must hold on to its handle.
  std::unique_ptr<Parser> p = New({.Tracker = {.ReleaseLines = true, .KeepExtra = story::Keep}}, {}, wall);
  std::future<std::vector<std::string>> saved;
  // The lambda inside captures the pointer by value, which keeps the fight alive for the other
  // thread.
  p->Fights().OnFightEnd([&](const FightPtr& f) {
    // Another thread reads the lines after the listener returned.
    saved = std::async(std::launch::async, [f] { return RawLines(*f); });
  });
  p->ProcessLine(L(0, kHit));
  p->Finish();
  // Stops the test if the listener never ran, because get may not be called on a future without a
  // state.
  ASSERT_TRUE(saved.valid());
  EXPECT_THAT(saved.get(), ElementsAre(L(0, kHit)));
  // The stored copy has lost its lines, while the listener's handle could still read them above.
  EXPECT_FALSE(p->Fights().LineText(1, 0).has_value());
}

TEST(FightLinesTest, WithoutKeepLinesEventsCountInputLines) {
  ManualClock wall;
  std::unique_ptr<Parser> p = New({.Tracker = {.KeepLines = false}}, {}, wall);
  p->ProcessLine(L(-5, kSpeech));
  p->ProcessLine(L(0, kHit));
  p->ProcessLine(L(1, "chat"));
  p->ProcessLine(L(2, kHit));
  FightPtr f = Only(*p);
  ASSERT_TRUE(f);
  EXPECT_THAT(RawLines(*f), IsEmpty());
  EXPECT_EQ(f->ExtraLines, 0);
  // Without raw lines the number is the position in the input: the speech is 0 and the chat 2, so
  // the hits are 1 and 3.
  EXPECT_EQ(f->Events.LineNo(0), 1);
  EXPECT_EQ(f->Events.LineNo(1), 3);
}

}  // namespace
}  // namespace vantorel::engine
