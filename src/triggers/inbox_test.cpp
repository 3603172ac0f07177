/*
 * Drives the offers inbox through a whole engine, with a temporary folder and a hand-moved clock,
 * so that ids and file contents can be predicted. Shares are either parsed from a chat line or
 * built by the fixture, then filed and saved by the queue helper, and the results are read through
 * the engine's Shares and Inbox. Engines made within one test use the same folder, so a second one
 * picks up what the first saved. The last test runs filing and rejecting on several threads at
 * once.
 */
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/chat_share.h"
#include "triggers/engine.h"

namespace vantorel::triggers {

namespace {

namespace fs = std::filesystem;

// queue files a share's triggers as the receiving side does: each
// trigger queued, then the inbox saved.
std::vector<std::string> queue(Engine& e, const ChatShare& share) {
  // One id comes back for each trigger, in share order. A repeat gives the id of the offer it
  // counted on, so comparing ids shows whether a new offer was made.
  std::vector<std::string> ids;
  for (const Trigger& t : share.Triggers) {
    Offer o;
    o.From = share.From;
    o.Channel = share.Channel;
    o.ReceivedAt = share.At;
    o.Trigger = t;
    // The empty filing leaves the hold and the note as they are.
    ids.push_back(e.Inbox().Queue(std::move(o), {}));
  }
  (void)e.Inbox().Save();
  return ids;
}
using testing::ElementsAre;
using testsupport::ReadAll;
using testsupport::WriteAll;

constexpr int64_t kAt = 1741205000;  // Wed Mar 05 20:03:20 2025 UTC

constexpr std::string_view kAliceLine =
    R"((1741205000)[Wed Mar 05 20:03:20 2025] \aPC -1 Alice:Alice\/a tells MyChan (3), "<Trigger R="boom" SD="Run" ST="3" />")";

// Gives each test its own folder and a clock that starts at kAt and moves only when a test
// advances it.
class InboxTest : public testing::Test {
 protected:
  InboxTest() : clock(core::Time::FromUnix(kAt)), file(tmp.path() / "trigger_inbox.json") {}

  // Calling this twice in a test acts as a restart: the new engine reads the inbox file the
  // earlier one left.
  std::shared_ptr<Engine> engine() { return NewEngine((tmp.path() / "triggers.json").string(), nullptr, clock); }

  // share is a trigger shared by from at the given second.
  static ChatShare share(std::string_view from, std::string_view pattern, int64_t at,
                         std::string_view name = "Run") {
    ChatShare s;
    s.From = std::string(from);
    s.Channel = "raid";
    s.At = core::Time::FromUnix(at);
    Trigger t;
    t.Name = std::string(name);
    t.Pattern = std::string(pattern);
    // The fields from here on are the same for every share, so among shares of one sender the
    // pattern decides whether two of them match.
    t.TTS = "Run";
    t.Sound = "none";
    t.Enabled = true;
    s.Triggers.push_back(std::move(t));
    return s;
  }

  // Members are built in declaration order, and the constructor derives file from tmp, so tmp must
  // stay above it.
  testsupport::TempDir tmp;
  core::ManualClock clock;
  fs::path file;
};

TEST_F(InboxTest, AliceSharesRunInACustomChannel) {
  auto e = engine();
  EXPECT_EQ(e->Inbox().Path(), file.string());
  const auto s = ParseChatShare(kAliceLine, clock);
  ASSERT_TRUE(s);
  // The id is the clock in nanoseconds plus the number of offers already held, here 1741205000
  // seconds and none.
  EXPECT_THAT(queue(*e, *s), ElementsAre("offer_1741205000000000000"));
  // The doubled braces are literal ones for fmt; the single pair takes the trigger's id from the
  // parsed share. The channel is expected in lower case although the line says MyChan.
  const std::string want = fmt::format(
      R"([
  {{
    "id": "offer_1741205000000000000",
    "from": "Alice",
    "channel": "mychan",
    "receivedAt": "2025-03-05T20:03:20Z",
    "count": 1,
    "trigger": {{
      "id": "{}",
      "name": "Run",
      "pattern": "boom",
      "tts": "Run",
      "sound": "none",
      "category": "",
      "zoneRestricted": false,
      "enabled": true,
      "timerName": "",
      "timerDuration": 0,
      "timerWarning": 0,
      "timerWarningTts": "",
      "cancelPattern": "",
      "sharedAt": "0001-01-01T00:00:00Z"
    }},
    "xml": "\u003cTrigger R=\"boom\" SD=\"Run\" ST=\"3\" /\u003e"
  }}
])",
      s->Triggers[0].ID);
  EXPECT_EQ(ReadAll(file), want);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Read back by a new engine and written again, the file stays byte for
  // byte.
  auto again = engine();
  ASSERT_EQ(again->Shares().InboxCount(), 1);
  ASSERT_TRUE(again->Inbox().Save());
  EXPECT_EQ(ReadAll(file), want);
  const std::vector<Offer> inbox = again->Shares().Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].Name(), "Run");
  // The shared trigger has an empty category, and that is what a trigger offer gives as its zone.
  EXPECT_EQ(inbox[0].Zone(), "");
}

TEST_F(InboxTest, TheSameLineTwiceIsOneOffer) {
  auto e = engine();
  const auto first = ParseChatShare(kAliceLine, clock);
  // Swaps the ten digits after the opening bracket for a time 60 seconds later and leaves the rest
  // of the line alone.
  auto later = ParseChatShare(std::string(kAliceLine).replace(1, 10, "1741205060"), clock);
  ASSERT_TRUE(first && later);
  const auto a = queue(*e, *first);
  // A new offer would now get another number, so equal ids prove that the repeat was counted on
  // the first one.
  clock.Advance(std::chrono::seconds(60));
  EXPECT_EQ(queue(*e, *later), a);
  const std::vector<Offer> inbox = e->Shares().Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].Count, 2);
  // The received time follows the latest arrival, 1741205060, while the id keeps the first one's
  // time.
  EXPECT_EQ(inbox[0].ReceivedAt, core::Time::FromUnix(kAt + 60));
}

TEST_F(InboxTest, WhichSharesMatch) {
  struct Case {
    std::string_view what;
    std::vector<ChatShare> shares;
    std::vector<int64_t> counts;  // of the offers, in inbox order
  };
  // A new name or another letter case in the sender still counts as a repeat; another sender or
  // another pattern makes a second offer.
  const std::vector<Case> cases = {
      {"three shares by one sender", {share("Alice", "boom", kAt), share("Alice", "boom", kAt + 1), share("Alice", "boom", kAt + 2)}, {3}},
      {"two senders", {share("Alice", "boom", kAt), share("Bob", "boom", kAt + 1)}, {1, 1}},
      {"a new name alone", {share("Alice", "boom", kAt), share("Alice", "boom", kAt + 1, "Flee")}, {2}},
      {"the sender in another case", {share("Alice", "boom", kAt), share("ALICE", "boom", kAt + 1)}, {2}},
      {"another pattern", {share("Alice", "boom", kAt), share("Alice", "bang", kAt + 1)}, {1, 1}},
  };
  for (const Case& c : cases) {
    // The offers saved by the previous case would otherwise be loaded by the new engine and add to
    // the counts.
    fs::remove(file);
    auto e = engine();
    for (const ChatShare& s : c.shares) queue(*e, s);
    std::vector<int64_t> counts;
    for (const Offer& o : e->Shares().Inbox()) counts.insert(counts.begin(), o.Count);  // latest first, so turned
    EXPECT_EQ(counts, c.counts) << c.what;
  }
}

TEST_F(InboxTest, TheHundredAndFirstPushesOutTheFirstThatEntered) {
  auto e = engine();
  const std::string first = queue(*e, share("Alice", "p0", kAt))[0];
  // Patterns p1 to p99 join p0, which fills the inbox to exactly 100 without pushing anything out.
  for (int i = 1; i < 100; ++i) queue(*e, share("Alice", fmt::format("p{}", i), kAt + i));
  // The first arrives again, latest of all: it still entered first.
  EXPECT_EQ(queue(*e, share("Alice", "p0", kAt + 500))[0], first);
  // Still 100, so the repeat of p0 took no place of its own.
  ASSERT_EQ(e->Shares().InboxCount(), 100);
  // The 101st offer. p0 has the latest received time, kAt + 500, and goes all the same, because
  // the cap follows order of entry.
  queue(*e, share("Alice", "p100", kAt + 100));
  EXPECT_EQ(e->Shares().InboxCount(), 100);
  const auto ids = e->Shares().OffersFrom("alice");
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(std::find(ids.begin(), ids.end(), first), ids.end());
}

TEST_F(InboxTest, ListingAndRejecting) {
  auto e = engine();
  // a and c share one received time and b is five seconds later, so the listing has both a time to
  // sort by and a tie to keep stable.
  const std::string a = queue(*e, share("Alice", "a", kAt))[0];
  const std::string b = queue(*e, share("Bob", "b", kAt + 5))[0];
  // The sender is written in lower case here, so the lookup below must find a and c under one
  // name.
  const std::string c = queue(*e, share("alice", "c", kAt))[0];
  std::vector<std::string> order;
  for (const Offer& o : e->Shares().Inbox()) order.push_back(o.ID);
  EXPECT_THAT(order, ElementsAre(b, a, c));  // latest first; equal times in inbox order
  EXPECT_THAT(e->Shares().OffersFrom("ALICE"), ElementsAre(a, c));
  EXPECT_THAT(e->Shares().OffersFrom("Carol"), ElementsAre());

  // An id that isn't in the inbox is an error and leaves the three offers in place.
  const core::Status missing = e->Shares().RejectOffer("offer_1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "offer not found");
  ASSERT_TRUE(e->Shares().RejectOffer(b));
  EXPECT_EQ(e->Shares().InboxCount(), 2);
  ASSERT_TRUE(e->Shares().RejectOffer(a));
  // c is still waiting, so the file stays; rejecting the last offer removes it.
  EXPECT_TRUE(fs::exists(file));
  ASSERT_TRUE(e->Shares().RejectOffer(c));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(e->Shares().InboxCount(), 0);
}

TEST_F(InboxTest, ASaveThatFailsIsReturned) {
  // The trigger file's folder is gone, so no inbox file can be written
  // there: queueing goes on without it, rejecting says so.
  auto e = NewEngine((tmp.path() / "gone" / "triggers.json").string(), nullptr, clock);
  // The helper ignores the failed save, so both offers are in memory only.
  const std::string a = queue(*e, share("Alice", "a", kAt))[0];
  queue(*e, share("Alice", "b", kAt));
  EXPECT_FALSE(e->Shares().RejectOffer(a));
  // The rejected offer is gone from memory although its save failed: two were filed and one is
  // left.
  EXPECT_EQ(e->Shares().InboxCount(), 1);
}

TEST_F(InboxTest, LoadingKeepsOnlyOffers) {
  const std::string trigger = R"({"id":"t","name":"Run","pattern":"boom"})";
  struct Case {
    std::string_view what;
    std::string text;
    std::vector<std::string> ids;
  };
  // Null and offer_1, which has neither trigger nor guide, are skipped one by one. The number 7
  // empties the whole inbox, even though offer_2 before it is sound.
  const std::vector<Case> cases = {
      {"null and empty entries",
       fmt::format(R"([null, {{"id":"offer_1","from":"A","count":1}}, {{"id":"offer_2","from":"A","trigger":{}}},
                     {{"id":"offer_3","from":"B","guide":{{"shareId":"ab12cd34","title":"Fate"}}}}])",
                   trigger),
       {"offer_2", "offer_3"}},
      {"not a list", R"({"id":"offer_1"})", {}},
      {"not JSON", "[{", {}},
      {"an entry that isn't an offer", fmt::format(R"([{{"id":"offer_2","trigger":{}}}, 7])", trigger), {}},
  };
  for (const Case& c : cases) {
    // The text must be in place before the engine is made, since the inbox reads its file only at
    // construction.
    WriteAll(file, c.text);
    auto e = engine();
    std::vector<std::string> ids;
    for (const Offer& o : e->Shares().Inbox()) ids.push_back(o.ID);
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(ReadAll(file), c.text) << c.what;  // untouched until a save
  }
  // A missing file gives an empty inbox as well.
  fs::remove(file);
  EXPECT_EQ(engine()->Shares().InboxCount(), 0);
}

TEST_F(InboxTest, OfferNameAndZone) {
  Offer t;
  t.Trigger = Trigger{};
  t.Trigger->Name = "Run";
  t.Trigger->Category = "Halls of Fate";
  Offer g;
  g.Guide = GuideOffer{.ShareID = "ab12cd34", .Title = "Fate guide", .Zone = "Halls of Fate", .Text = "", .Damaged = ""};
  EXPECT_EQ(t.Name(), "Run");
  EXPECT_EQ(t.Zone(), "Halls of Fate");
  EXPECT_EQ(g.Name(), "Fate guide");
  EXPECT_EQ(g.Zone(), "Halls of Fate");
  // An offer with neither a guide nor a trigger has an empty name.
  EXPECT_EQ(Offer{}.Name(), "");
}

// The dashboard reads and rejects offers on its request threads while the
// line thread files new ones.
TEST_F(InboxTest, RequestsRunWhileSharesArrive) {
  auto e = engine();
  std::atomic<bool> done{false};
  std::thread lines([&] {
    // All 200 patterns differ, so each pass files a new offer and none counts on an earlier one.
    for (int i = 0; i < 200; ++i) queue(*e, share(i % 2 ? "Alice" : "Bob", fmt::format("p{}", i), kAt + i));
    done = true;
  });
  std::vector<std::thread> requests;
  for (int r = 0; r < 2; ++r) {
    requests.emplace_back([&] {
      // The request threads keep going until the line thread sets done, so they overlap with the
      // filing.
      while (!done) {
        const std::vector<Offer> inbox = e->Shares().Inbox();
        EXPECT_LE(e->Shares().InboxCount(), 100);
        // The result is ignored because both request threads can pick the same offer, and the
        // slower one is then told that it wasn't found.
        if (!inbox.empty()) (void)e->Shares().RejectOffer(inbox.back().ID);
        (void)e->Shares().OffersFrom("alice");
      }
    });
  }
  // The line thread is joined first: it sets done, which lets the request loops end.
  lines.join();
  for (std::thread& t : requests) t.join();
  // How many offers were rejected depends on timing, so only the cap can be checked.
  EXPECT_LE(e->Shares().InboxCount(), 100);
}

}  // namespace
}  // namespace vantorel::triggers
