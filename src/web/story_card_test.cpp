/*
 * Drives the card through a server with hand-built fights and reads it back as the JSON of
 * /api/live/story. SetUp swaps the telling task's runner for one that queues jobs in jobs_, so an
 * ended fight is told only when a test calls tell(). That makes the time between Ended and the
 * telling checkable without a second thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/fights.h"
#include "web/server.h"
#include "web/story_card_family.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// In the raw string \a and \/a are literal characters, not escapes. The bracketed date is the same
// for each line; only the number in parentheses carries the given time.
std::string says(int64_t unix, const std::string& who, const std::string& what) {
  return fmt::format(R"(({})[Tue Nov 14 22:13:10 2023] \aNPC 1 {}:{}\/a says, "{}")", unix, who, who, what);
}

class StoryCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerPorts ports;
    // Queues rather than runs: Ended calls this while holding the mutex that the job locks.
    ports.StoryRunner = [this](std::function<void()> job) { jobs_.push_back(std::move(job)); };
    auto s = NewServer({}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
    // The telling step runs when the test says so.
  }

  // The raw line gives the ended story its speech: tellEnded reads RawLines, not the batches sent
  // through Lines.
  engine::FightPtr fight(int64_t startUnix, const std::string& title = "Gorak") {
    testsupport::FightBuilder b(title, "Test Zone", startUnix, 30);
    b.Combatant("Ann", true).Damage = 100;
    b.Combatant(title, false).DamageTaken = 100;
    b.Fight().Prove("Ann");
    b.Fight().TotalDamage = 100;
    b.Fight().RawLines.push_back(says(startUnix + 2, title, "You end here"));
    return b.Done();
  }
  // Takes Start from the fight, by which Lines matches a batch; there are no events, so entries
  // come from the text lines alone.
  engine::FightLines batch(const engine::FightPtr& f, double damage, std::vector<std::string> lines) {
    return engine::FightLines{f->StartTime, damage, std::move(lines), {}};
  }
  nlohmann::json card() {
    return nlohmann::json::parse(testing::Call(*server_, "GET", "/api/live/story").body);
  }
  void tell() {
    // Taken out before running, so a job queued meanwhile waits for the next tell().
    auto jobs = std::move(jobs_);
    jobs_.clear();
    for (auto& j : jobs) j();
  }

  std::unique_ptr<Server> server_;
  std::vector<std::function<void()>> jobs_;
};

TEST_F(StoryCardTest, GrowsWhileTheFightRunsAndTellsItAtTheEnd) {
  // An empty url and outcome are left out of the JSON, but lines stays as an empty list.
  EXPECT_EQ(testing::Call(*server_, "GET", "/api/live/story").body, "{\"fight\":0,\"active\":false,\"lines\":[]}\n");

  const int64_t t0 = testsupport::kStartUnix;
  const engine::FightPtr f = fight(t0, "Gorak <b>&");
  server_->storyCard().Started(f);
  server_->storyCard().Lines(batch(f, 0, {says(t0 + 1, "Gorak <b>&", "First")}));
  EXPECT_EQ(card()["fight"], 0);  // no damage yet: nothing shows
  server_->storyCard().Lines(batch(f, 50, {says(t0 + 2, "Gorak <b>&", "Second")}));
  nlohmann::json c = card();
  EXPECT_EQ(c["fight"], 1);
  EXPECT_EQ(c["active"], true);
  // The line held back since the first batch, plus the new one.
  ASSERT_EQ(c["lines"].size(), 2u);
  EXPECT_THAT(c["lines"][0].get<std::string>(), HasSubstr("First"));
  EXPECT_THAT(c["lines"][0].get<std::string>(), HasSubstr("&lt;b&gt;&amp;"));
  EXPECT_THAT(c["lines"][0].get<std::string>(), HasSubstr(R"(hx-target="#page")"));
  EXPECT_EQ(c["url"], "/encounters/live/0?view=story");

  // A batch of another start is ignored.
  server_->storyCard().Lines(batch(fight(t0 + 500), 50, {says(t0 + 501, "Other", "Not mine")}));
  EXPECT_EQ(card()["lines"].size(), 2u);
  server_->storyCard().Lines(batch(f, 60, {says(t0 + 3, "Gorak <b>&", "Third")}));
  EXPECT_EQ(card()["lines"].size(), 3u);

  // Ended, not saved: the told card has an outcome but no url or links.
  server_->storyCard().Ended(f, "");
  EXPECT_EQ(card()["active"], true);  // until the telling runs
  tell();
  c = card();
  EXPECT_EQ(c["fight"], 1);
  EXPECT_EQ(c["active"], false);
  EXPECT_FALSE(c.contains("url"));
  // An empty url leaves the base empty, so names aren't turned into links.
  for (const auto& line : c["lines"]) EXPECT_THAT(line.get<std::string>(), Not(HasSubstr("<a ")));

  // Saved: the final card links the saved fight.
  const engine::FightPtr g = fight(t0 + 100);
  server_->storyCard().Started(g);
  // No batch came for this fight, yet its story shows: its number 2 is not below the shown 1.
  server_->storyCard().Ended(g, "/encounters/s1/2");
  tell();
  c = card();
  EXPECT_EQ(c["fight"], 2);
  EXPECT_EQ(c["url"], "/encounters/s1/2?view=story");
  EXPECT_THAT(c["outcome"].get<std::string>(), HasSubstr("badge story-outcome"));
  EXPECT_THAT(c["lines"][0].get<std::string>(), HasSubstr(R"(href="/encounters/s1/2?c=Gorak&amp;view=story")"));
}

// Beta's end overwrites Alpha's before the queued job runs, and finds telling already set, so no
// second job is queued.
TEST_F(StoryCardTest, TellsOnlyTheNewestEndedFight) {
  const int64_t t0 = testsupport::kStartUnix;
  const engine::FightPtr a = fight(t0, "Alpha");
  const engine::FightPtr b = fight(t0 + 100, "Beta");
  server_->storyCard().Started(a);
  server_->storyCard().Ended(a, "/encounters/s1/1");
  server_->storyCard().Started(b);
  server_->storyCard().Ended(b, "/encounters/s1/2");
  ASSERT_EQ(jobs_.size(), 1u);  // one telling task at a time
  tell();
  const nlohmann::json c = card();
  EXPECT_EQ(c["fight"], 2);
  EXPECT_EQ(c["url"], "/encounters/s1/2?view=story");
  EXPECT_THAT(c.dump(), Not(HasSubstr("Alpha")));
}

TEST_F(StoryCardTest, AnOlderStoryNeverReplacesANewerCard) {
  const int64_t t0 = testsupport::kStartUnix;
  const engine::FightPtr a = fight(t0, "Alpha");
  server_->storyCard().Started(a);
  server_->storyCard().Ended(a, "/encounters/s1/1");
  // The next fight shows before the first is told.
  const engine::FightPtr b = fight(t0 + 100, "Beta");
  server_->storyCard().Started(b);
  // The damage of 10 makes Beta show; without it the shown number would still be 0, and Alpha's
  // story, number 1, would take the card.
  server_->storyCard().Lines(batch(b, 10, {says(t0 + 101, "Beta", "Mine now")}));
  tell();
  const nlohmann::json c = card();
  EXPECT_EQ(c["fight"], 2);
  EXPECT_EQ(c["active"], true);
  EXPECT_THAT(c.dump(), HasSubstr("Mine now"));
}

TEST_F(StoryCardTest, KeepsTheNewestThousandLines) {
  const int64_t t0 = testsupport::kStartUnix;
  const engine::FightPtr f = fight(t0);
  server_->storyCard().Started(f);
  std::vector<std::string> lines;
  for (int i = 0; i < 1005; ++i) lines.push_back(says(t0 + 1, "Gorak", fmt::format("Line {}.", i)));
  server_->storyCard().Lines(batch(f, 10, lines));
  const nlohmann::json c = card();
  ASSERT_EQ(c["lines"].size(), 1000u);
  EXPECT_THAT(c["lines"][0].get<std::string>(), HasSubstr("Line 5."));
}

}  // namespace
}  // namespace vantorel::web
