#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "regex/header.h"
#include "testsupport/files.h"
#include "testsupport/patience.h"
#include "testsupport/temp_dir.h"
#include "timeline/guide.h"
#include "timeline/guide_edit.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using testsupport::ReadAll;
using testsupport::WriteAll;

constexpr int64_t kAt = 1741205000;  // Mar 5 2025, 20:03:20 UTC

// shareLine is Alice's line in her channel MyChan carrying the XML.
std::string shareLine(std::string_view xml, std::string_view from = "Alice", int64_t at = kAt) {
  return fmt::format(R"(({})[Wed Mar 05 20:03:20 2025] \aPC -1 {}:{}\/a tells MyChan (3), "{}")", at, from, from, xml);
}

constexpr std::string_view kRun = R"(<Trigger R="boom" SD="Run" ST="3" />)";
constexpr std::string_view kRunWithClock = R"(<Trigger R="boom" SD="Run" ST="3" T="T" TN="Clock" /><Spell N="Clock" T="10" />)";
constexpr std::string_view kRunWithClockSiren =
    R"(<Trigger R="boom" SD="Run" ST="2" T="T" TN="Clock" /><Spell N="Clock" T="10" />)";

class ReceiveTest : public testing::Test {
 protected:
  // The wall clock stands a year after the shares: dates must come from
  // the log.
  ReceiveTest() : clock(core::Time::FromUnix(1772719620)), dir(tmp.path() / "timelines"), shared(dir / "shared.md") {
    fs::create_directories(dir);
    // Shares are decided at once, on the reading thread, as the worker
    // would decide them.
    make([](const ShareDesk::Task& task) { task(); });
  }

  // make makes the engine; run takes the share work as in NewEngine.
  void make(ShareDesk::Runner run) {
    engine.reset();
    engine = NewEngine((tmp.path() / "triggers.json").string(), nullptr, clock, core::BootClock::Get(), std::move(run));
    engine->Guides().SetTimelinesDir(dir.string());
    engine->Guides().ReloadTimelines();
    engine->Shares().SetOnShare([this](const ShareEvent& e) {
      std::lock_guard lock(eventsMu);
      events.push_back(e);
    });
    engine->SetCombatCheck([this] { return fight.load(); });
  }

  void feed(std::string_view line) { engine->ProcessLine(regex::ParseHeader(line), ""); }
  void trust() {
    ShareSettings s;
    s.Trusted = {"ALICE"};
    engine->Shares().SetShareSettings(s);
  }
  // The engine goes first: its share worker may still be telling events.
  ~ReceiveTest() override { engine.reset(); }

  std::vector<std::string> outcomes() const {
    std::lock_guard lock(eventsMu);
    std::vector<std::string> out;
    for (const ShareEvent& e : events) out.push_back(e.Outcome);
    return out;
  }
  size_t eventCount() const {
    std::lock_guard lock(eventsMu);
    return events.size();
  }

  core::ManualClock clock;
  testsupport::TempDir tmp;
  fs::path dir;
  fs::path shared;
  std::shared_ptr<Engine> engine;
  mutable std::mutex eventsMu;
  std::vector<ShareEvent> events;
  std::atomic<bool> fight = false;
};

TEST_F(ReceiveTest, AliceSharesRunTrusted) {
  trust();
  feed(shareLine(kRun));
  ASSERT_THAT(outcomes(), ElementsAre("added"));
  EXPECT_EQ(events[0].From, "Alice");
  EXPECT_EQ(events[0].Channel, "mychan");
  EXPECT_EQ(events[0].Name, "Run");
  EXPECT_TRUE(events[0].OfferID.empty());
  EXPECT_FALSE(events[0].Guide);
  const std::string text = ReadAll(shared);
  EXPECT_THAT(text, StartsWith("# Shared triggers\n"));
  EXPECT_THAT(text, HasSubstr("## General\n"));
  EXPECT_THAT(text, HasSubstr("### Run\nShared by Alice in mychan chat, Mar 5 2025.\n<!-- vl fp="));
  EXPECT_THAT(text, HasSubstr(" from=Alice -->\n"));
  EXPECT_EQ(engine->Shares().InboxCount(), 0);

  // The same again writes nothing.
  const auto stamp = fs::last_write_time(shared);
  feed(shareLine(kRun));
  EXPECT_THAT(outcomes(), ElementsAre("added", "duplicate"));
  EXPECT_EQ(ReadAll(shared), text);
  EXPECT_EQ(fs::last_write_time(shared), stamp);
  EXPECT_EQ(engine->Shares().InboxCount(), 0);
}

TEST_F(ReceiveTest, HeldUntilTheFightEnds) {
  trust();
  fight = true;
  feed(shareLine(kRun));
  ASSERT_THAT(outcomes(), ElementsAre("held"));
  EXPECT_FALSE(fs::exists(shared));
  std::vector<Offer> inbox = engine->Shares().Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(inbox[0].Held);
  EXPECT_EQ(events[0].OfferID, inbox[0].ID);
  fight = false;
  engine->Shares().FightEnded();
  ASSERT_THAT(outcomes(), ElementsAre("held", "added"));
  EXPECT_TRUE(events[1].OfferID.empty());
  EXPECT_EQ(events[1].Name, "Run");
  EXPECT_THAT(ReadAll(shared), HasSubstr("Shared by Alice in mychan chat, Mar 5 2025."));
  EXPECT_EQ(engine->Shares().InboxCount(), 0);
  engine->Shares().FightEnded();  // nothing held any more
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(ReceiveTest, AHeldShareThatCantBeAddedStaysWithItsNote) {
  trust();
  fight = true;
  feed(shareLine(kRun));
  WriteAll(shared, "# Shared triggers\n\n## General\n\n```timeline\nthis is no timeline\n```\n");
  fight = false;
  engine->Shares().FightEnded();
  EXPECT_THAT(outcomes(), ElementsAre("held"));
  const std::vector<Offer> inbox = engine->Shares().Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_FALSE(inbox[0].Held);
  EXPECT_THAT(inbox[0].Note, StartsWith("Couldn't add it to shared.md: shared.md: "));
  // The file keeps the offer as it now is.
  auto again = NewEngine((tmp.path() / "triggers.json").string(), nullptr, clock);
  ASSERT_EQ(again->Shares().Inbox().size(), 1u);
  EXPECT_FALSE(again->Shares().Inbox()[0].Held);
}

TEST_F(ReceiveTest, UntrustedSharesWait) {
  feed(shareLine(R"(<Trigger R="boom" SD="Run" ST="3" /><Trigger R="bang" SD="Hide" ST="3" />)"));
  ASSERT_THAT(outcomes(), ElementsAre("queued", "queued"));
  EXPECT_NE(events[0].OfferID, events[1].OfferID);
  EXPECT_EQ(engine->Shares().InboxCount(), 2);
  EXPECT_THAT(ReadAll(tmp.path() / "trigger_inbox.json"), HasSubstr("\"Hide\""));
  EXPECT_FALSE(fs::exists(shared));

  // A timer that wasn't shared with the trigger: the offer says so.
  events.clear();
  feed(shareLine(R"(<Trigger R="tick" SD="Tick" ST="3" T="T" TN="Clock" />)"));
  ASSERT_THAT(outcomes(), ElementsAre("queued"));
  const std::vector<Offer> inbox = engine->Shares().Inbox();
  const auto tick = std::find_if(inbox.begin(), inbox.end(), [&](const Offer& o) { return o.ID == events[0].OfferID; });
  ASSERT_NE(tick, inbox.end());
  EXPECT_EQ(tick->Note,
            "It starts a timer named “Clock”, but that timer wasn't shared with it, so it has no length yet. Ask for "
            "the timer too, or set one after accepting.");

  // Accepting takes the date of the share, not today's.
  const std::string id = events[0].OfferID;
  auto [outcome, err] = engine->Shares().AcceptOffer(id);
  ASSERT_TRUE(err) << err.error().message();
  EXPECT_EQ(outcome, "added");
  EXPECT_THAT(ReadAll(shared), HasSubstr("### Clock\nShared by Alice in mychan chat, Mar 5 2025.\n"));
  EXPECT_EQ(engine->Shares().InboxCount(), 2);
  EXPECT_EQ(engine->Shares().AcceptOffer(id).second.error().message(), "offer not found");

  // Blocked senders and refused channels leave no trace.
  ShareSettings s;
  s.Blocked = {" alice "};
  engine->Shares().SetShareSettings(s);
  events.clear();
  feed(shareLine(kRun));
  s = {};
  s.PrivateOnly = true;
  engine->Shares().SetShareSettings(s);
  feed(shareLine(kRun, "Bob"));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(engine->Shares().InboxCount(), 2);
}

TEST_F(ReceiveTest, ALaterVersionReplacesTheEarlierOne) {
  trust();
  feed(shareLine(kRunWithClock));
  ASSERT_THAT(outcomes(), ElementsAre("added"));
  // The player turns it off; that is no edit.
  auto off = timeline::SetTriggerOff(ReadAll(shared), 0, 0, true);
  ASSERT_TRUE(off);
  ASSERT_TRUE(engine->Guides().SaveTimelineFile("shared.md", off->Text));

  Trigger siren;
  siren.Pattern = "boom";
  auto earlier = engine->Shares().SharedEarlier(siren, "alice");
  ASSERT_TRUE(earlier);
  EXPECT_FALSE(earlier->Enabled);
  EXPECT_EQ(earlier->TimerName, "Clock");

  feed(shareLine(kRunWithClockSiren, "Alice", kAt + 60));
  ASSERT_THAT(outcomes(), ElementsAre("added", "updated"));
  auto g = timeline::ParseGuide(ReadAll(shared));
  ASSERT_TRUE(g);
  ASSERT_EQ(g->Sections.size(), 1u);
  ASSERT_EQ(g->Sections[0].Triggers.size(), 1u);
  EXPECT_TRUE(g->Sections[0].Triggers[0].Off());
  const std::string text = ReadAll(shared);
  EXPECT_THAT(text, HasSubstr("timer \"Clock\" 10"));
  EXPECT_THAT(text, HasSubstr("ST=\"2\""));

  // Once the player edits it, a later version goes beside it.
  std::string edited = text;
  const size_t says = edited.find("sound siren");
  ASSERT_NE(says, std::string::npos) << text;
  edited.replace(says, 11, "sound ping");
  ASSERT_TRUE(engine->Guides().SaveTimelineFile("shared.md", edited));
  EXPECT_FALSE(engine->Shares().SharedEarlier(siren, "Alice"));
  feed(shareLine(kRunWithClock, "Alice", kAt + 120));
  ASSERT_THAT(outcomes(), ElementsAre("added", "updated", "added"));
  g = timeline::ParseGuide(ReadAll(shared));
  ASSERT_TRUE(g);
  ASSERT_EQ(g->Sections[0].Triggers.size(), 2u);
  EXPECT_THAT(ReadAll(shared), HasSubstr("sound ping"));
}

TEST_F(ReceiveTest, ReplacingNeedsTheEarlierVersion) {
  Trigger t;
  t.Pattern = "boom";
  t.TTS = "Run";
  t.Name = "Run";
  EXPECT_EQ(internal::replaceShared("# Shared triggers\n", "Alice", "", t).error().message(),
            "the earlier version isn't there any more");
}

TEST_F(ReceiveTest, RequestThreadsWhileSharesArrive) {
  make(nullptr);  // the engine's own share worker
  trust();
  // Bob's guide in two parts, as Alice's in the guide tests.
  const std::string guideA =
      R"(\aPC -1 Bob:Bob\/a says to the raid party, "Vantorel guide 2/2 ~VL1~SFCIWRHd~b0_ubTCZF3XwqKUyws8Gcm21smJTmO6LDsNLlgnuhnCSlcM2og8~afde8f1f")";
  const std::string guideB =
      R"(\aPC -1 Bob:Bob\/a says to the raid party, "Vantorel guide: Halls of Fate Raid 1/2 ~VL1~SFCIWRHd~XcwxCgIxEEbhfk7xk9Rhew8gFtqInQiJ7BgCMQMzswt6et3Gwvbx8VJK9JbBOxxK7wZ5YF-cKX07xb9IMeIoOuPC5rieS5tvRDln~dee6deb4")";
  std::atomic<bool> done{false};
  std::thread lines([&] {
    for (int i = 0; i < 24; ++i) {
      const int64_t at = kAt + i * 30;
      fight = i % 2 == 0;
      feed(shareLine(fmt::format(R"(<Trigger R="boom{}" SD="Run {}" ST="3" />)", i, i), i % 3 == 0 ? "Alice" : "Carol",
                     at));
      if (i % 4 == 0) feed(fmt::format("({})[Wed Mar 05 20:03:20 2025] {}", at, i % 8 == 0 ? guideA : guideB));
      if (!fight) engine->Shares().FightEnded();
    }
    done = true;
  });
  std::thread requests([&] {
    int n = 0;
    while (!done.load()) {
      for (const Offer& o : engine->Shares().Inbox()) {
        if (++n % 2 == 0) {
          (void)engine->Shares().AcceptOffer(o.ID);
        } else {
          (void)engine->Shares().RejectOffer(o.ID);
        }
      }
      (void)engine->Shares().InboxCount();
      (void)engine->Shares().OffersFrom("carol");
    }
  });
  lines.join();
  requests.join();
  // One event per trigger and guide, more for held ones released; shares
  // are decided on the engine's share worker, so they may still be coming.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return eventCount() >= 24u + 3u; })) << eventCount();
  // Every change was saved: the file holds the inbox as it stands.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    auto reread = NewEngine((tmp.path() / "triggers.json").string(), nullptr, clock);
    return reread->Shares().InboxCount() == engine->Shares().InboxCount();
  }));
}

// A trusted share writes "shared.md" and loads every guide again on the
// share worker: the thread that reads the log goes on at once.
TEST_F(ReceiveTest, TheReaderNeitherWritesNorReloads) {
  make(nullptr);  // the engine's own share worker
  trust();
  std::mutex mu;
  std::vector<std::thread::id> loads;
  engine->Guides().SetOnTimelinesLoaded([&] {
    std::lock_guard lock(mu);
    loads.push_back(std::this_thread::get_id());
  });
  feed(shareLine(kRun));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return eventCount() == 1u; }));
  EXPECT_THAT(outcomes(), ElementsAre("added"));
  EXPECT_THAT(ReadAll(shared), HasSubstr("### Run\n"));
  std::lock_guard lock(mu);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_NE(loads[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace vantorel::triggers
