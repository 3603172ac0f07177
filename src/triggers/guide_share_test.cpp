/*
 * Feeds raw log lines to a real engine and checks what becomes of guides shared in chat: the
 * events reported, the offers left in the inbox and the files written. A line goes through
 * ProcessLine into the sender's part set; a set that is complete or given up becomes a task, and
 * running the task decides the share and reports the event. The fixture runs tasks at once on the
 * calling thread, so results can be read right after a feed, while tests that store the tasks
 * choose when the decision falls. Part sets age by the times in the log, but the limit on unasked
 * plans goes by the wall clock, which the fixture sets by hand. Cases of one table in the fixture
 * share an engine, so what one case leaves behind can reach the next unless it is cleared.
 */
#include "triggers/guide_share.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "regex/header.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"
#include "triggers/share_code.h"

namespace vantorel::triggers {

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Alice's guide in two parts, A (2/2) and B (1/2), a second apart.
constexpr std::string_view kLineA =
    R"((1741205000)[Wed Mar 05 20:03:20 2025] \aPC -1 Alice:Alice\/a says to the raid party, "Vantorel guide 2/2 ~VL1~SFCIWRHd~b0_ubTCZF3XwqKUyws8Gcm21smJTmO6LDsNLlgnuhnCSlcM2og8~afde8f1f")";
constexpr std::string_view kLineB =
    R"((1741205001)[Wed Mar 05 20:03:21 2025] \aPC -1 Alice:Alice\/a says to the raid party, "Vantorel guide: Halls of Fate Raid 1/2 ~VL1~SFCIWRHd~XcwxCgIxEEbhfk7xk9Rhew8gFtqInQiJ7BgCMQMzswt6et3Gwvbx8VJK9JbBOxxK7wZ5YF-cKX07xb9IMeIoOuPC5rieS5tvRDln~dee6deb4")";
// The text that kLineA and kLineB rebuild into, compared byte for byte, so it has to change
// together with the two lines and their chunks.
constexpr std::string_view kFateText =
    "---\nzone: Halls of Fate\n---\n\n# Halls of Fate\n\n## Lord Test [Raid]\n\n```timeline\nstart engage \"Lord "
    "Test\"\ntrigger line /burns you/ tts \"Move\"\n```\n";
// The chunks of kLineA and kLineB on their own, so that part() can wrap them again under other
// numbers with a checksum that fits.
constexpr std::string_view kChunkA = "b0_ubTCZF3XwqKUyws8Gcm21smJTmO6LDsNLlgnuhnCSlcM2og8";
constexpr std::string_view kChunkB =
    "XcwxCgIxEEbhfk7xk9Rhew8gFtqInQiJ7BgCMQMzswt6et3Gwvbx8VJK9JbBOxxK7wZ5YF-cKX07xb9IMeIoOuPC5rieS5tvRDln";

// chat is another player's raid line at a time carrying the message.
std::string chat(int64_t at, std::string_view from, std::string_view message,
                 std::string_view verb = "says to the raid party") {
  // Only the number in parentheses follows at; the date in brackets stays the same for all lines
  // made here.
  return fmt::format(R"(({})[Wed Mar 05 20:03:20 2025] \aPC -1 {}:{}\/a {}, "{}")", at, from, from, verb, message);
}

// part is a share line's message with its own checksum.
std::string part(std::string_view id, int k, int n, std::string_view chunk) {
  // The checksum covers id, k, n and chunk, so a line with swapped or impossible numbers still
  // passes it. That lets a test reach the checks behind it: part 3 of 2, or sound parts that don't
  // join.
  return fmt::format("Vantorel guide {}/{} ~VL1~{}~{}~{}", k, n, id, chunk, internal::partCRC(id, k, n, chunk));
}

// Parts is a guide too big for one line, cut into its share messages.
struct Parts {
  std::string text;
  std::string id;
  std::vector<std::string> msgs;  // by part number from 0
  std::string bad2;               // part 2 changed on the way
};

// Builds the guide from a fixed seed, so text, share id and chunks are the same on each run.
Parts bigGuide() {
  Parts p;
  p.text = "---\nzone: Halls of Fate\n---\n\n# Big\n\n## Lord Test\n\n";
  uint32_t x = 12345;
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int line = 0; line < 40; ++line) {
    for (int i = 0; i < 60; ++i) {
      // Random-looking letters pack badly, which is what makes the guide need three lines. The
      // unsigned product wraps around by definition, and the upper bits are used because the low
      // bits of such a generator repeat after a short cycle.
      x = x * 1103515245u + 12345u;
      p.text += kLetters[(x >> 16) % kLetters.size()];
    }
    p.text += "\n\n";
  }
  p.text += "```timeline\nstart always\n```\n";
  auto lines = ShareLines("raidsay", "Big", p.text);
  EXPECT_TRUE(lines) << lines.error().message();
  // ShareLines gives the command the sender would type; without its leading "raidsay " it is the
  // message as others see it in chat.
  for (const std::string& l : *lines) p.msgs.push_back(l.substr(std::string_view("raidsay ").size()));
  // The tests index parts 1 to 3 and bad2 is written as 2/3, so another count would make them
  // meaningless.
  EXPECT_EQ(p.msgs.size(), 3u);
  const GuidePart second = ParseGuidePart(p.msgs[1]);
  p.id = second.ID;
  std::string chunk = second.Chunk;
  // Swaps one character for one that surely differs: an 'a' becomes 'b', anything else becomes
  // 'a'.
  chunk[5] = chunk[5] == 'a' ? 'b' : 'a';
  // The checksum is taken over the untouched chunk, so it no longer fits the changed one, while id
  // and numbers stay readable and the part still finds its set.
  p.bad2 = fmt::format("Vantorel guide 2/3 ~VL1~{}~{}~{}", p.id, chunk, internal::partCRC(p.id, 2, 3, second.Chunk));
  return p;
}

class GuideShareTest : public testing::Test {
 protected:
  // The wall clock stands about a year after the log lines, so code that mixes up the two times
  // shows at once.
  GuideShareTest() : clock(core::Time::FromUnix(1772719620)), dir(tmp.path() / "timelines") {
    fs::create_directories(dir);
    // Finished shares are decided at once, as the worker would, unless a
    // test takes them (take).
    engine = NewEngine((tmp.path() / "triggers.json").string(), nullptr, clock, core::BootClock::Get(),
                       [this](ShareDesk::Task task) { take(std::move(task)); });
    engine->Guides().SetTimelinesDir(dir.string());
    engine->Guides().ReloadTimelines();
    // Called on whichever thread runs the task; with the default take that is the test's own, so
    // events needs no lock.
    engine->Shares().SetOnShare([this](const ShareEvent& e) { events.push_back(e); });
  }

  // With the default take, a share that this line completes or expires is decided before feed
  // returns.
  void feed(std::string_view line) { engine->ProcessLine(regex::ParseHeader(line), ""); }
  // Starts from fresh settings, so Blocked and PrivateOnly go back to their defaults along with
  // the new list of names.
  void trust(std::vector<std::string> names) {
    ShareSettings s;
    s.Trusted = std::move(names);
    engine->Shares().SetShareSettings(s);
  }
  std::vector<std::string> outcomes() const {
    std::vector<std::string> out;
    for (const ShareEvent& e : events) out.push_back(e.Outcome);
    return out;
  }

  // The order of these members matters: dir is built from tmp, and clock and take are there before
  // the engine that uses them and go after it.
  core::ManualClock clock;
  testsupport::TempDir tmp;
  fs::path dir;
  // The engine's hook looks this up at each call, so a test can replace it after the engine is
  // built.
  std::function<void(ShareDesk::Task)> take = [](const ShareDesk::Task& task) { task(); };
  std::shared_ptr<Engine> engine;
  std::vector<ShareEvent> events;
};

// The parts come as 2/2, then 1/2: the first opens the set and gives nothing, the second completes
// it. Without trust no plan is made, so the outcome is "queued".
TEST_F(GuideShareTest, AliceSendsHallsOfFateUntrusted) {
  feed(kLineA);
  EXPECT_TRUE(events.empty());
  feed(kLineB);
  ASSERT_EQ(events.size(), 1u);
  const ShareEvent& e = events[0];
  EXPECT_EQ(e.Outcome, "queued");
  EXPECT_EQ(e.From, "Alice");
  EXPECT_EQ(e.Channel, "raid");
  EXPECT_EQ(e.Name, "Halls of Fate");
  EXPECT_EQ(e.Zone, "Halls of Fate");
  EXPECT_THAT(e.OfferID, StartsWith("offer_"));
  EXPECT_TRUE(e.Guide);
  const std::vector<Offer> inbox = engine->Shares().Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  ASSERT_TRUE(inbox[0].Guide);
  EXPECT_EQ(inbox[0].ID, e.OfferID);
  EXPECT_EQ(inbox[0].Count, 1);
  // The time of the line that completed the share: kLineB's, not kLineA's 1741205000 and not the
  // wall clock's.
  EXPECT_EQ(inbox[0].ReceivedAt, core::Time::FromUnix(1741205001));
  EXPECT_EQ(inbox[0].Guide->ShareID, "SFCIWRHd");
  EXPECT_EQ(inbox[0].Guide->Text, kFateText);
  EXPECT_TRUE(fs::exists(tmp.path() / "trigger_inbox.json"));
  EXPECT_TRUE(engine->Guides().TimelineFiles().empty());  // nothing written
}

TEST_F(GuideShareTest, AliceSendsHallsOfFateTrusted) {
  // Spaces around a trusted name and its case don't count, so this matches "Alice".
  trust({" alice "});
  feed(kLineA);
  feed(kLineB);
  EXPECT_THAT(outcomes(), testing::ElementsAre("added"));
  // An added guide leaves no offer behind, so there is no id to report.
  EXPECT_TRUE(events[0].OfferID.empty());
  EXPECT_EQ(engine->Shares().InboxCount(), 0);
  const std::string text = ReadAll(dir / "zones" / "Halls of Fate.md");
  // The file records who sent the guide; a later update goes in unasked only when this name
  // matches its sender.
  EXPECT_THAT(text, HasSubstr("# Halls of Fate\n<!-- vl from=Alice -->\n"));
  EXPECT_THAT(text, HasSubstr("## Lord Test [Raid]\n<!-- vl fp="));
}

TEST_F(GuideShareTest, DamagedAndMissingParts) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> outcomes;
    std::string damaged;
  };
  std::string changedA(kLineA);
  // Changes the first character of the chunk and leaves the checksum as it was, so the part is
  // known but damaged.
  changedA.replace(changedA.find("b0_"), 3, "c0_");
  // kLineB opens its set at 1741205001. A line at 1741205061 is exactly 60 s later and expires
  // nothing, since the wait must be exceeded; at 1741205062 it is 61 s and the set is given up.
  // The 60 s case leaves its set open, and the next case's kLineB joins it without changing its
  // first time. The swapped chunks each pass their own checksum and fail only when joined.
  const std::vector<Case> cases = {
      {"a changed line", {changedA, std::string(kLineB)}, {"damaged"},
       "Part 2 of 2: its checksum is wrong (the line was changed on the way)."},
      {"60 s is not yet too long", {std::string(kLineB), "(1741205061)[Wed Mar 05 20:04:21 2025] You rest."}, {}, ""},
      {"part 2 never came",
       {std::string(kLineB), "(1741205061)[Wed Mar 05 20:04:21 2025] You rest.",
        "(1741205062)[Wed Mar 05 20:04:22 2025] You rest."},
       {"damaged"},
       "Part 2 of 2 never came."},
      {"the wrong order",
       {chat(1741205000, "Alice", part("SFCIWRHd", 1, 2, kChunkA)),
        chat(1741205001, "Alice", part("SFCIWRHd", 2, 2, kChunkB))},
       {"damaged"},
       "Its parts arrived, but its parts don't add up to the guide that was sent."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Each case uses the same sender and share id, and a damaged share that finds its earlier
    // offer leaves that offer's reason in place, so an old offer would hide the new text.
    for (const Offer& o : engine->Shares().Inbox()) ASSERT_TRUE(engine->Shares().RejectOffer(o.ID));
    for (const std::string& l : c.lines) feed(l);
    EXPECT_EQ(outcomes(), c.outcomes);
    if (c.damaged.empty()) continue;
    const std::vector<Offer> inbox = engine->Shares().Inbox();
    ASSERT_EQ(inbox.size(), 1u);
    ASSERT_TRUE(inbox[0].Guide);
    EXPECT_EQ(inbox[0].Guide->Damaged, c.damaged);
    EXPECT_EQ(inbox[0].Guide->ShareID, "SFCIWRHd");
    EXPECT_EQ(events[0].OfferID, inbox[0].ID);
  }
}

// Goes through the ways parts can be mixed, all with one share id, so that sender, part number and
// part count alone tell the sets apart.
TEST_F(GuideShareTest, PartSets) {
  const Parts big = bigGuide();
  ASSERT_EQ(big.msgs.size(), 3u);
  const std::string p1 = big.msgs[0], p2 = big.msgs[1], p3 = big.msgs[2];
  const GuidePart first = ParseGuidePart(p1);
  const GuidePart second = ParseGuidePart(p2);
  struct Line {
    std::string from;
    std::string msg;
  };
  struct Case {
    std::string name;
    std::vector<Line> lines;
    std::vector<std::string> outcomes;  // as "from:outcome"
    std::string damaged;                // of the last event; empty for a sound guide
    int64_t count = 1;                  // of the one offer left
  };
  // A sound part clears an earlier damaged copy, and a damaged copy never replaces a sound one.
  // With parts 1 and 3 sound and 2 damaged, 2 + 1 = 3 accounts for the whole set, so it is given
  // up without waiting. Part 3 of 2 is answered at once and touches no set. A new part count
  // closes the old set unreported, which is why that case gives one event, not two. The event
  // carries the name as spelt on the last line, hence "alice".
  const std::vector<Case> cases = {
      {"orders 2, 3, 1", {{"Alice", p2}, {"Alice", p3}, {"Alice", p1}}, {"Alice:queued"}, ""},
      {"a repeated part 2", {{"Alice", p2}, {"Alice", p2}, {"Alice", p3}, {"Alice", p1}}, {"Alice:queued"}, ""},
      {"damaged then sound", {{"Alice", big.bad2}, {"Alice", p2}, {"Alice", p1}, {"Alice", p3}}, {"Alice:queued"}, ""},
      {"sound then damaged", {{"Alice", p2}, {"Alice", big.bad2}, {"Alice", p1}, {"Alice", p3}}, {"Alice:queued"}, ""},
      {"given up when part 3 arrives",
       {{"Alice", p1}, {"Alice", big.bad2}, {"Alice", p3}},
       {"Alice:damaged"},
       "Part 2 of 3: its checksum is wrong (the line was changed on the way)."},
      {"part 3 of 2 leaves the open set alone",
       {{"Alice", p1}, {"Alice", part(big.id, 3, 2, "abc")}, {"Alice", p2}, {"Alice", p3}},
       {"Alice:damaged", "Alice:queued"},
       ""},
      {"two senders make two sets",
       {{"Alice", p1}, {"Bob", p2}, {"Alice", p2}, {"Bob", p1}, {"Bob", p3}, {"Alice", p3}},
       {"Bob:queued", "Alice:queued"},
       ""},
      {"one sender in two cases makes one",
       {{"Alice", p1}, {"ALICE", p2}, {"alice", p3}},
       {"alice:queued"},
       ""},
      {"1 of 2 replaces a set expecting 3",
       {{"Alice", p1}, {"Alice", p3}, {"Alice", part(big.id, 1, 2, first.Chunk)},
        {"Alice", part(big.id, 2, 2, second.Chunk)}},
       {"Alice:damaged"},
       "Its parts arrived, but its parts don't add up to the guide that was sent."},
      {"twice from an untrusted sender",
       {{"Alice", p1}, {"Alice", p2}, {"Alice", p3}, {"Alice", p3}, {"Alice", p2}, {"Alice", p1}},
       {"Alice:queued", "Alice:queued"},
       "",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    for (const Offer& o : engine->Shares().Inbox()) ASSERT_TRUE(engine->Shares().RejectOffer(o.ID));
    int64_t at = 1741205000;
    for (const Line& l : c.lines) feed(chat(at++, l.from, l.msg));
    std::vector<std::string> got;
    for (const ShareEvent& e : events) got.push_back(e.From + ":" + e.Outcome);
    EXPECT_EQ(got, c.outcomes);
    if (events.empty()) continue;
    const std::vector<Offer> inbox = engine->Shares().Inbox();
    ASSERT_FALSE(inbox.empty());
    const Offer& latest = inbox[0];
    ASSERT_TRUE(latest.Guide);
    EXPECT_EQ(latest.Guide->Damaged, c.damaged);
    if (c.damaged.empty()) {
      EXPECT_EQ(latest.Guide->Text, big.text);
    }
    // Another sound copy of a waiting share raises Count instead of adding an offer; a sound copy
    // that takes a damaged offer's place starts again at 1.
    EXPECT_EQ(latest.Count, c.count);
    // The part sets are all closed: a line long after gives nothing more.
    const size_t before = events.size();
    // More than 60 s after the last line, so a set still open would be given up here and add an
    // event.
    feed(fmt::format("({})[Wed Mar 05 21:00:00 2025] You rest.", at + 600));
    EXPECT_EQ(events.size(), before);
  }
  // Checked on the parser itself, because the sound copy has replaced that damaged offer by the
  // time the case above looks at the inbox.
  EXPECT_EQ(ParseGuidePart(part(big.id, 3, 2, "abc")).Problem, "part 3 of 2 can't be");
}

// Even a trusted guide waits when adding it would turn off another one, here Mine.md; its zone
// matches despite the different case and the trailing space.
TEST_F(GuideShareTest, TrustedOutcomes) {
  trust({"Alice"});
  // A guide the player has on for the zone: a trusted share waits.
  WriteAll(dir / "Mine.md", "---\nzone: halls of fate \n---\n\n# Mine\n\n## Boss\n\n```timeline\nstart always\n```\n");
  engine->Guides().ReloadTimelines();
  std::string changedA(kLineA);
  changedA.replace(changedA.find("b0_"), 3, "c0_");
  feed(changedA);
  feed(kLineB);
  feed(kLineA);
  feed(kLineB);
  EXPECT_THAT(outcomes(), testing::ElementsAre("damaged", "queued"));
  std::vector<Offer> inbox = engine->Shares().Inbox();
  ASSERT_EQ(inbox.size(), 1u);  // the sound copy took the damaged offer's place
  EXPECT_EQ(inbox[0].Guide->Damaged, "");
  // The damaged arrival is not counted: the sound copy sets the count anew.
  EXPECT_EQ(inbox[0].Count, 1);
  auto plan = engine->Shares().GuideOfferPlan(inbox[0].ID);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->TurnsOff, std::vector<std::string>{"Mine.md"});

  // Accepting carries out even a plan that turns a guide off.
  auto [outcome, err] = engine->Shares().AcceptOffer(inbox[0].ID);
  ASSERT_TRUE(err) << err.error().message();
  EXPECT_EQ(outcome, "added");
  // The player's guide is switched off by a line under its title; its file stays.
  EXPECT_THAT(ReadAll(dir / "Mine.md"), HasSubstr("# Mine\n#off\n"));
  EXPECT_EQ(engine->Shares().InboxCount(), 0);
  // An emptied inbox leaves no file behind.
  EXPECT_FALSE(fs::exists(tmp.path() / "trigger_inbox.json"));

  // A damaged copy waits; the same guide again drops it as a duplicate.
  events.clear();
  feed(changedA);
  feed(kLineB);
  EXPECT_EQ(engine->Shares().InboxCount(), 1);
  // The guide is installed by now, so its plan is "same": nothing is queued, and the damaged offer
  // of the same sender and share id is dropped.
  feed(kLineA);
  feed(kLineB);
  EXPECT_THAT(outcomes(), testing::ElementsAre("damaged", "duplicate"));
  EXPECT_EQ(engine->Shares().InboxCount(), 0);
}

TEST_F(GuideShareTest, HeldDuringAFight) {
  trust({"Alice"});
  bool fight = true;
  // Tasks run inline here, so the check gives the same answer at the share line and at the
  // decision.
  engine->SetCombatCheck([&fight] { return fight; });
  feed(kLineA);
  feed(kLineB);
  EXPECT_THAT(outcomes(), testing::ElementsAre("held"));
  ASSERT_EQ(engine->Shares().InboxCount(), 1);
  EXPECT_TRUE(engine->Shares().Inbox()[0].Held);
  EXPECT_FALSE(fs::exists(dir / "zones" / "Halls of Fate.md"));
  fight = false;
  engine->Shares().FightEnded();
  // The first event is the "held" one from the share line; the second comes from the end of the
  // fight and has no OfferID, as the offer has left the inbox.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Outcome, "added");
  EXPECT_TRUE(events[1].Guide);
  EXPECT_TRUE(events[1].OfferID.empty());
  EXPECT_TRUE(fs::exists(dir / "zones" / "Halls of Fate.md"));
  EXPECT_EQ(engine->Shares().InboxCount(), 0);
}

// The worker decides after the reader has gone on: a guide is held only
// when its line came in a fight that still goes on.
TEST(GuideShareWorker, TheFightAtTheShareLineDecidesWhetherItIsHeld) {
  struct Case {
    // Held needs both to be true. In the first case a fight begins only after the share line, and
    // the guide still goes in.
    bool atLine, atDecision;
    std::string want;
  } cases[] = {{false, true, "added"}, {true, false, "added"}, {true, true, "held"}, {false, false, "added"}};
  for (const Case& c : cases) {
    // A new engine and folder for each case; otherwise a guide added by one case would make the
    // next a duplicate.
    testsupport::TempDir tmp;
    const fs::path dir = tmp.path() / "timelines";
    fs::create_directories(dir);
    std::vector<ShareDesk::Task> handed;
    auto engine = NewEngine((tmp.path() / "triggers.json").string(), nullptr, core::SystemClock::Get(),
                            core::BootClock::Get(),
                            [&handed](ShareDesk::Task task) { handed.push_back(std::move(task)); });
    engine->Guides().SetTimelinesDir(dir.string());
    engine->Guides().ReloadTimelines();
    std::vector<std::string> got;
    engine->Shares().SetOnShare([&got](const ShareEvent& e) { got.push_back(e.Outcome); });
    ShareSettings s;
    s.Trusted = {"Alice"};
    engine->Shares().SetShareSettings(s);
    // Read when kLineB completes the share, before the task is handed over; the value set further
    // down is the one the task itself finds.
    bool fight = c.atLine;
    engine->SetCombatCheck([&fight] { return fight; });
    engine->ProcessLine(regex::ParseHeader(kLineA), "");
    engine->ProcessLine(regex::ParseHeader(kLineB), "");
    // kLineA only opens the set, so two lines hand over a single task.
    ASSERT_EQ(handed.size(), 1u);
    fight = c.atDecision;
    handed[0]();
    EXPECT_THAT(got, testing::ElementsAre(c.want)) << c.atLine << c.atDecision;
  }
}

TEST_F(GuideShareTest, FiltersLeaveNoTrace) {
  struct Case {
    std::string name;
    ShareSettings settings;
    std::string verb;
  };
  ShareSettings blocked;
  blocked.Blocked = {" ALICE"};
  ShareSettings privateOnly;
  privateOnly.PrivateOnly = true;
  for (const Case& c : std::vector<Case>{{"blocked", blocked, "says to the raid party"},
                                         {"say under private only", privateOnly, "says"}}) {
    SCOPED_TRACE(c.name);
    engine->Shares().SetShareSettings(c.settings);
    feed(chat(1741205000, "Alice", part("SFCIWRHd", 2, 2, kChunkA), c.verb));
    feed(chat(1741205001, "Alice", part("SFCIWRHd", 1, 2, kChunkB), c.verb));
    // An impossible part number is reported as damaged without waiting for a set, so silence here
    // shows that the filters come before the parts are looked at.
    feed(chat(1741205002, "Alice", part("SFCIWRHd", 3, 2, "abc"), c.verb));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(engine->Shares().InboxCount(), 0);
    EXPECT_FALSE(fs::exists(tmp.path() / "trigger_inbox.json"));
  }
}

TEST_F(GuideShareTest, AcceptingADamagedOfferKeepsIt) {
  feed(kLineB);
  // 99 s after kLineB, so the set is given up with part 2 missing.
  feed("(1741205100)[Wed Mar 05 20:05:00 2025] You rest.");
  ASSERT_EQ(engine->Shares().InboxCount(), 1);
  const std::string id = engine->Shares().Inbox()[0].ID;
  auto [outcome, err] = engine->Shares().AcceptOffer(id);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "it arrived damaged, so there's nothing to add: ask Alice to share it again");
  // A refused accept returns before the offer is erased, so a sound copy sent later can still take
  // its place.
  EXPECT_EQ(engine->Shares().InboxCount(), 1);
  // The plan gives the stored reason for the damage, while accepting gives advice on what to do
  // about it.
  EXPECT_EQ(engine->Shares().GuideOfferPlan(id).error().message(), "Part 2 of 2 never came.");
  EXPECT_EQ(engine->Shares().GuideOfferPlan("offer_1").error().message(), "no such guide in the inbox");
  EXPECT_EQ(engine->Shares().AcceptOffer("offer_1").second.error().message(), "offer not found");
}

TEST_F(GuideShareTest, AHeadlessLineInAnOldLogExpiresNothing) {
  // The wall clock stands a year after the log: only the log's own times
  // may count.
  feed(kLineB);
  // This line counts at the log's last time, 1741205001, so the open set has an age of 0 s. By the
  // wall clock it would be about a year old and given up before kLineA could complete it.
  feed("a line without a time");
  feed(kLineA);
  EXPECT_THAT(outcomes(), testing::ElementsAre("queued"));
  EXPECT_EQ(engine->Shares().Inbox()[0].Guide->Damaged, "");
}

// sameSections is a guide of n sections with the same trigger, told apart
// only by two letters of their notes, so that 2,000 of them pack into 9
// share lines.
std::string sameSections(int n) {
  // 36 letters give 36 x 36 = 1,296 different notes, so among 2,000 sections some are wholly
  // alike.
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  std::string text = "---\nzone: Halls of Fate\n---\n\n# Flood\n\n";
  uint32_t x = 12345;
  for (int i = 0; i < n; ++i) {
    std::string word;
    for (int j = 0; j < 2; ++j) {
      x = x * 1103515245u + 12345u;
      word += kLetters[(x >> 16) % kLetters.size()];
    }
    text += "## Boss\n\nThe boss, again and again: note " + word +
            "\n\n```timeline\nstart always\ntrigger line /x/ tts \"x\"\n```\n\n";
  }
  return text;
}

// shareChat is another player's raid lines that share the text, from at.
std::vector<std::string> shareChat(std::string_view from, std::string_view title, std::string_view text,
                                   int64_t at) {
  auto lines = ShareLines("raidsay", title, text);
  EXPECT_TRUE(lines) << lines.error().message();
  std::vector<std::string> out;
  // If sharing failed, the loop gets an empty list instead of reading a value that isn't there,
  // and the test fails on its expectations.
  for (const std::string& l : lines.value_or(std::vector<std::string>{})) {
    out.push_back(chat(at++, from, std::string_view(l).substr(std::string_view("raidsay ").size())));
  }
  return out;
}

// A share of 2,000 equal sections from a player not trusted: the log
// reader only hands the finished share over and reads on, the next line
// reaching the timelines before anything of the share is decided; the
// offer then waits in the inbox, unplanned and refused as too big.
TEST_F(GuideShareTest, AFloodOfEqualSectionsNeverHoldsUpTheReader) {
  // A timeline that is always running and speaks on "next line": hearing it proves that the reader
  // got past the share.
  WriteAll(dir / "Watch.md", "# Watch\n\n## Always\n\n```timeline\nstart always\ntrigger line /next line/ tts \"Next\"\n```\n");
  engine->Guides().ReloadTimelines();
  std::vector<std::string> said;
  engine->Timelines().SetOnFire([&said](const AlertEvent& f) { said.push_back(f.TTS); });
  std::vector<ShareDesk::Task> handed;
  // Nothing is decided until the test runs the stored tasks itself.
  take = [&handed](ShareDesk::Task task) { handed.push_back(std::move(task)); };

  // Run with and without trust, because the size check comes before trust is asked about and must
  // refuse the guide both ways.
  for (std::string_view trusted : {"", "Mallory"}) {
    SCOPED_TRACE(trusted.empty() ? "untrusted" : "trusted");
    trust({std::string(trusted)});
    events.clear();
    said.clear();
    for (const Offer& o : engine->Shares().Inbox()) ASSERT_TRUE(engine->Shares().RejectOffer(o.ID));
    const std::vector<std::string> lines = shareChat("Mallory", "Flood", sameSections(2000), 1741205000);
    ASSERT_EQ(lines.size(), 9u);
    for (const std::string& l : lines) feed(l);
    feed("(1741205010)[Wed Mar 05 20:03:30 2025] The next line.");
    EXPECT_THAT(said, testing::ElementsAre("Next"));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(engine->Shares().InboxCount(), 0);

    std::vector<ShareDesk::Task> run = std::move(handed);
    // A vector that was moved from may hold anything, so it is cleared for the next round to count
    // from zero.
    handed.clear();
    for (const ShareDesk::Task& task : run) task();
    // A guide refused for its size never reaches the limit on plans, so even a trusted sender uses
    // up none of it.
    EXPECT_EQ(engine->Shares().PlansUnasked(), 0);
    EXPECT_THAT(outcomes(), testing::ElementsAre("damaged"));
    const std::vector<Offer> inbox = engine->Shares().Inbox();
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].Guide->Damaged,
              "It's too big to take in: 2000 sections (a shared guide may have 200).");
  }
  // The one file is Watch.md.
  EXPECT_TRUE(engine->Guides().TimelineFiles().size() == 1u);  // nothing written
}

// An untrusted sender's guide waits unplanned, whatever it is; the plan
// comes when the player looks.
TEST_F(GuideShareTest, AnUntrustedGuideIsPlannedOnlyWhenLookedAt) {
  // The same guide is already installed, so planning it on arrival would have reported
  // "duplicate"; "queued" shows that no plan was made.
  WriteAll(dir / "zones" / "Halls of Fate.md", std::string(kFateText));
  engine->Guides().ReloadTimelines();
  feed(kLineA);
  feed(kLineB);
  EXPECT_THAT(outcomes(), testing::ElementsAre("queued"));
  EXPECT_EQ(engine->Shares().PlansUnasked(), 0);
  auto plan = engine->Shares().GuideOfferPlan(engine->Shares().Inbox()[0].ID);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->Kind, "same");
}

// A trusted sender's guides are planned unasked only a few a minute; the
// rest wait in the inbox with a note, until a minute has passed.
TEST_F(GuideShareTest, TrustedGuidesArePlannedAFewAMinute) {
  trust({"Alice"});
  int64_t at = 1741205000;
  auto send = [&](int i) {
    // The number in the title and the trigger keeps the guides from being duplicates, and without
    // a zone none of them competes for one.
    const std::string text = fmt::format("# Guide {}\n\n## Boss\n\n```timeline\nstart always\ntrigger line /w{}/ tts \"w\"\n```\n", i, i);
    for (const std::string& l : shareChat("Alice", "Guide", text, at)) feed(l);
    at += 2;
  };
  // Log times move on by 2 s a guide, but the limit reads the manual clock, which stands still.
  // Guides 0 to 4 find fewer than five plans on record and go in; 5 and 6 find five and are
  // queued.
  for (int i = 0; i < 7; ++i) send(i);
  EXPECT_THAT(outcomes(), testing::ElementsAre("added", "added", "added", "added", "added", "queued", "queued"));
  EXPECT_EQ(engine->Shares().PlansUnasked(), 5);
  ASSERT_EQ(engine->Shares().InboxCount(), 2);
  EXPECT_EQ(engine->Shares().Inbox()[0].Note, "More of their guides came in a minute than are added unasked: accept it here.");
  // Exactly one minute is enough: a plan stops counting once its age reaches the window.
  clock.Advance(std::chrono::minutes(1));
  send(7);
  EXPECT_EQ(outcomes().back(), "added");
}

// A trusted sender's newer version goes in unasked only into a guide that
// came from that sender; the player's own guide of the same id waits.
TEST_F(GuideShareTest, ATrustedUpdateOfThePlayersOwnGuideWaits) {
  trust({"Alice"});
  // Both the installed guide and the shared one carry this id, which makes the plan an update
  // although their sections differ.
  const std::string head = "# Fate\n<!-- vl id=ab12cd34 -->\n\n";
  const std::string boss = "## Boss\n\n```timeline\nstart always\ntrigger line /boom/ tts \"boom\"\n```\n";
  const std::string newer = head + boss + "\n## Adds\n\n```timeline\nstart always\ntrigger line /adds/ tts \"adds\"\n```\n";
  struct Case {
    std::string name;
    std::string mine;
    std::string outcome;
  };
  // The sender's name is compared without regard to case, so from=alice matches Alice. The clock
  // stands still for all three cases, and their three plans stay within the five allowed a minute.
  const std::vector<Case> cases = {
      {"the player's own", head + boss, "queued"},
      {"another sender's", "# Fate\n<!-- vl from=Bob id=ab12cd34 -->\n\n" + boss, "queued"},
      {"from this sender", "# Fate\n<!-- vl from=alice id=ab12cd34 -->\n\n" + boss, "updated"},
  };
  int64_t at = 1741205000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    for (const Offer& o : engine->Shares().Inbox()) ASSERT_TRUE(engine->Shares().RejectOffer(o.ID));
    WriteAll(dir / "Fate.md", c.mine);
    engine->Guides().ReloadTimelines();
    for (const std::string& l : shareChat("Alice", "Fate", newer, at)) feed(l);
    at += 10;
    EXPECT_THAT(outcomes(), testing::ElementsAre(c.outcome));
    // The file must be unchanged when the guide was queued and changed when it was updated; this
    // checks both directions at once.
    EXPECT_EQ(ReadAll(dir / "Fate.md") == c.mine, c.outcome == "queued");
    if (c.outcome != "queued") continue;
    // The player may still take it.
    auto plan = engine->Shares().GuideOfferPlan(engine->Shares().Inbox()[0].ID);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->Kind, "update");
  }
}

// 30,000 part sets opened by one sender, then by many: the open sets stay
// within their bounds, and expiry still gives up the oldest in time.
TEST_F(GuideShareTest, OpenPartSetsStayBounded) {
  std::vector<ShareDesk::Task> handed;
  take = [&handed](ShareDesk::Task task) { handed.push_back(std::move(task)); };
  // All part lines carry the same time, so the sets tie on age and the order of their keys decides
  // which is pushed out.
  const int64_t at = 1741205000;
  for (int i = 0; i < 30000; ++i) {
    const std::string id = fmt::format("{:08d}", i);
    feed(chat(at, "Mallory", part(id, 1, 2, "abcd")));
    // Each id opens a set of its own under one sender, so from the ninth on, each new set pushes
    // out one of that sender's.
    ASSERT_LE(engine->Parts().Open(), 8);
  }
  for (int i = 0; i < 200; ++i) {
    // One set per sender, so only the bound over all senders applies. Eight of Mallory's are still
    // open: 56 players fill the 64 places, and each of the other 144 pushes a set out.
    feed(chat(at, fmt::format("Player{}", i), part("AAAAAAAA", 1, 2, "abcd")));
    ASSERT_LE(engine->Parts().Open(), 64);
  }
  EXPECT_TRUE(handed.empty());  // sets pushed out go unreported
  // 61 s after the first lines, so all 64 sets left are overdue and go in a single pass.
  feed(fmt::format("({})[Wed Mar 05 21:00:00 2025] You rest.", at + 61));
  EXPECT_EQ(engine->Parts().Open(), 0);
  EXPECT_EQ(handed.size(), 64u);  // each set given up once, as never completed
}

// Without a hook the engine's own worker decides, off the reading thread.
TEST(GuideShareWorker, DecidesOffTheReadingThread) {
  testsupport::TempDir tmp;
  auto engine = NewEngine((tmp.path() / "triggers.json").string());
  // Guards got and decidedOn, which the worker writes and the test reads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<ShareEvent> got;
  const std::thread::id reader = std::this_thread::get_id();
  std::thread::id decidedOn;
  engine->Shares().SetOnShare([&](const ShareEvent& e) {
    std::lock_guard lock(mu);
    got.push_back(e);
    decidedOn = std::this_thread::get_id();
    cv.notify_all();
  });
  engine->ProcessLine(regex::ParseHeader(kLineA), "");
  engine->ProcessLine(regex::ParseHeader(kLineB), "");
  std::unique_lock lock(mu);
  // The condition is checked before sleeping, so an event that came before this point is not
  // missed.
  cv.wait(lock, [&] { return !got.empty(); });
  EXPECT_EQ(got[0].Outcome, "queued");
  EXPECT_NE(decidedOn, reader);
  // The offer is in the inbox before the listener is called, so seeing the event is enough to
  // count on it. The listener runs after the engine has released its own lock, so asking the
  // engine while holding mu can't lock up with it.
  EXPECT_EQ(engine->Shares().InboxCount(), 1);
}

}  // namespace
}  // namespace vantorel::triggers
