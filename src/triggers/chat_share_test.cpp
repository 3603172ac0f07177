#include "triggers/chat_share.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/time.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {


const core::ManualClock kClock(core::Time::FromUnix(1741205000));

constexpr std::string_view kHead = "(1741205000)[Wed Mar 05 20:03:20 2025] ";
constexpr std::string_view kRun = R"(<Trigger R="boom" SD="Run" ST="3" />)";

std::string line(std::string_view message) { return std::string(kHead) + std::string(message); }

TEST(ChatShare, AliceSharesRunInACustomChannel) {
  const auto share =
      ParseChatShare(line(R"(\aPC -1 Alice:Alice\/a tells MyChan (3), "<Trigger R="boom" SD="Run" ST="3" />")"), kClock);
  ASSERT_TRUE(share);
  EXPECT_EQ(share->From, "Alice");
  EXPECT_EQ(share->Channel, "mychan");
  EXPECT_EQ(share->At, core::Time::FromUnix(1741205000));
  ASSERT_EQ(share->Triggers.size(), 1u);
  const Trigger& t = share->Triggers[0];
  EXPECT_EQ(t.Name, "Run");
  EXPECT_EQ(t.Pattern, "boom");
  EXPECT_EQ(t.TTS, "Run");
  EXPECT_EQ(t.Sound, "none");
  EXPECT_TRUE(t.Enabled);
  EXPECT_TRUE(share->Notes.empty());
}

// Every chat form the game writes opens its message with the sender's
// link; each must read the right sender and channel.
TEST(ChatShare, ChatFormsReadSenderAndChannel) {
  struct Case {
    std::string_view message;
    std::string_view from;
    std::string_view channel;
    std::string_view said;
  };
  const std::vector<Case> cases = {
      {R"(\aPC -1 Alice:Alice\/a says to the raid party, "hi")", "Alice", "raid", "hi"},
      {R"(\aPC 12345 Bob:Bob\/a says to the group, "hi")", "Bob", "group", "hi"},
      {R"(\aPC -1 Carol:Carol\/a says to the guild,"hi")", "Carol", "guild", "hi"},
      {R"(\aPC -1 Dan:Dan\/a says to the coalition, "hi")", "Dan", "coalition", "hi"},
      {R"(\aPC -1 Eve:Eve\/a tells you, "hi")", "Eve", "tell", "hi"},
      {R"(\aPC -1 Fay:Fay\/a tells  Raid Ops  (12), "hi")", "Fay", "raid ops", "hi"},
      {R"(\aPC -1 Gus:Gus\/a says out of character, "hi")", "Gus", "ooc", "hi"},
      {R"(\aPC -1 Hal:Hal\/a shouts, "hi")", "Hal", "shout", "hi"},
      {R"(\aPC -1 Ivy:Ivy\/a auctions, "hi")", "Ivy", "auction", "hi"},
      {R"(\aPC -1 Jon:Jon\/a says, "say "it" twice"  )", "Jon", "say", R"(say "it" twice)"},
      {R"(\aPC -1  Kim :Kim\/a says, "hi")", "Kim", "say", "hi"},
  };
  for (const Case& c : cases) {
    const auto got = chatLine(line(c.message));
    ASSERT_TRUE(got) << c.message;
    EXPECT_EQ(*got, (ChatLine{std::string(c.from), std::string(c.channel), std::string(c.said)})) << c.message;
  }
}

// Only the link that opens the message names the sender: one quoted
// further on, by another player or by an NPC, never does.
TEST(ChatShare, OnlyTheOpeningLinkIsTheSender) {
  const std::vector<std::string_view> notFromAlice = {
      // Mallory quotes Alice's link in raid chat: Mallory's share.
      R"(\aPC -1 Mallory:Mallory\/a says to the raid party, "\aPC -1 Alice:Alice\/a says to the raid party, "<Trigger R="boom" SD="Run" ST="3" />"")",
      // An NPC repeats Alice's shared trigger: no player's line at all.
      R"(Gnarly Goblin says, "\aPC -1 Alice:Alice\/a says to the raid party, "<Trigger R="boom" SD="Run" ST="3" />"")",
      R"(You say, "\aPC -1 Alice:Alice\/a says, "<Trigger R="boom" SD="Run" ST="3" />"")",
  };
  for (std::string_view m : notFromAlice) {
    const auto share = ParseChatShare(line(m), kClock);
    EXPECT_TRUE(!share || share->From != "Alice") << m;
  }
  const auto mallory = ParseChatShare(line(notFromAlice[0]), kClock);
  ASSERT_TRUE(mallory);
  EXPECT_EQ(mallory->From, "Mallory");
  EXPECT_EQ(mallory->Channel, "raid");
}

TEST(ChatShare, LinesThatAreNoShare) {
  const std::vector<std::string> lines = {
      // No player link.
      line(R"(Alice says to the raid party, "<Trigger R="boom" SD="Run" ST="3" />")"),
      // No trigger that reads.
      line(R"(\aPC -1 Alice:Alice\/a says to the raid party, "<Trigger nonsense")"),
      line(R"(\aPC -1 Alice:Alice\/a says to the raid party, "<Trigger R="(" SD="Run" />")"),
      // No share mark at all.
      line(R"(\aPC -1 Alice:Alice\/a says to the raid party, "boom")"),
      // Not a verb of chat.
      line(R"(\aPC -1 Alice:Alice\/a whispers, "<Trigger R="boom" SD="Run" ST="3" />")"),
  };
  for (const std::string& l : lines) EXPECT_FALSE(ParseChatShare(l, kClock)) << l;
}

TEST(ChatShare, ATimerLeftOutGetsANote) {
  // "Clock" names a timer the line does not carry. The first "Bang" names
  // no timer at all, and the Spell of the same name becomes a second
  // "Bang" that starts on the ability itself: that one gets no note.
  const std::string l = line(
      R"(\aPC -1 Alice:Alice\/a says to the raid party, "<Trigger R="boom" SD="Run" ST="3" T="T" TN="Clock" /><Trigger R="bang" SD="Bang" ST="3" T="T" /><Spell N="Bang" T="10" />")");
  const auto share = ParseChatShare(l, kClock);
  ASSERT_TRUE(share);
  ASSERT_EQ(share->Triggers.size(), 3u);
  EXPECT_EQ(share->Triggers[0].Name, "Clock");
  EXPECT_EQ(share->Triggers[2].Name, "Bang");
  EXPECT_FALSE(share->Triggers[2].StartOn.empty());
  ASSERT_EQ(share->Notes.size(), 2u);
  EXPECT_EQ(share->Notes.at(0),
            "It starts a timer named “Clock”, but that timer wasn't shared with it, so it has no length yet. Ask for "
            "the timer too, or set one after accepting.");
  EXPECT_TRUE(share->Notes.contains(1));
  EXPECT_FALSE(share->Notes.contains(2));
}

TEST(ChatShare, SameAlertIgnoresWhatDoesNotAlert) {
  Trigger a;
  a.Pattern = "boom";
  a.Category = "Halls of Fate";
  a.Ability = "Fire Breath";
  a.BarCard = "Adds";
  a.AbilityPlayers = {"Bob", "Carol"};
  Trigger b = a;
  b.ID = "other";
  b.Name = "Another name";
  b.Enabled = true;
  b.Mob = "Lord Test";
  b.TimerWarningSound = "ping";
  b.SharedBy = "Zed";
  b.Category = "#halls of fate";
  b.Ability = "fire breath";
  b.BarCard = "ADDS";
  EXPECT_TRUE(SameAlert(a, b));
  Trigger c = a;
  c.Pattern = "Boom";
  EXPECT_FALSE(SameAlert(a, c));
  c = a;
  c.AbilityPlayers = {"Bob,Carol"};
  EXPECT_TRUE(SameAlert(a, c));  // the list is compared joined
  c = a;
  c.TimerDuration = 5;
  EXPECT_FALSE(SameAlert(a, c));
  c = a;
  c.TTS = "run";
  EXPECT_FALSE(SameAlert(a, c));
}

TEST(ShareSettings, Checks) {
  ShareSettings s;
  EXPECT_EQ(s.ShareTarget(), "raid");
  s.ShareTo = "  \t";
  EXPECT_EQ(s.ShareTarget(), "raid");
  s.ShareTo = " guild ";
  EXPECT_EQ(s.ShareTarget(), "guild");

  s.Trusted = {"  alice ", "Bob"};
  s.Blocked = {" MALLORY"};
  EXPECT_TRUE(s.IsTrusted("Alice"));
  EXPECT_TRUE(s.IsTrusted("BOB"));
  EXPECT_FALSE(s.IsTrusted(" Alice"));  // the name itself is taken as is
  EXPECT_FALSE(s.IsTrusted("Mallory"));
  EXPECT_TRUE(s.IsBlocked("mallory"));
  EXPECT_FALSE(s.IsBlocked("Alice"));

  EXPECT_TRUE(s.ChannelAllowed("say"));  // anything while private-only is off
  s.PrivateOnly = true;
  s.CustomChannels = {" MyChan "};
  struct Case {
    std::string_view channel;
    bool allowed;
  };
  for (const Case& c : std::vector<Case>{{"say", false},
                                         {"ooc", false},
                                         {"shout", false},
                                         {"auction", false},
                                         {"otherchan", false},
                                         {"raid", true},
                                         {"group", true},
                                         {"coalition", true},
                                         {"TELL", true},
                                         {"GUILD", true},
                                         {"mychan", true},
                                         {"MYCHAN", true}}) {
    EXPECT_EQ(s.ChannelAllowed(c.channel), c.allowed) << c.channel;
  }
}

}  // namespace
}  // namespace vantorel::triggers
