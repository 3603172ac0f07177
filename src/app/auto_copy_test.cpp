/*
 * Runs the step against a fake clipboard and a hand-driven clock, collecting printed lines, errors
 * and notices in lists. Run calls the copy directly, so its results can be checked as soon as the
 * step returns. One test walks through settings against fight lengths and kinds; the other follows
 * a copy that works and then one that meets a busy clipboard.
 */
#include "app/auto_copy.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/parse_sum.h"
#include "plat/testing/fakes.h"
#include "testsupport/fights.h"

namespace vantorel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies runs the step with a fake clipboard and records what it printed
// and told the pages; each copy runs at once on the caller's thread.
struct Copies {
  // The callbacks hold this object's address, so a Copies must stay where it was built.
  explicit Copies(config::AutoCopyConfig setting) {
    clip = std::make_shared<plat::FakeClipboard>(clock);
    step = AutoCopyStep({
        .Setting = [setting] { return setting; },
        .Write = [this](std::string_view text) {
          // Waiting moves the manual clock instead of sleeping, so a busy clipboard costs the test
          // no real time.
          return plat::WriteText(*clip, text, [this](core::Duration d) { clock.Advance(d); });
        },
        .Notice = [this](const std::string& t) { notices.push_back(t); },
        .Print = [this](const std::string& l) { out.push_back(l); },
        .PrintError = [this](const std::string& l) { err.push_back(l); },
        .Run = [](std::function<void()> fn) { fn(); },
    });
  }
  core::ManualClock clock;
  std::shared_ptr<plat::FakeClipboard> clip;
  std::function<void(const engine::FightPtr&)> step;
  std::vector<std::string> notices, out, err;
};

engine::FightPtr fight(int64_t seconds, std::string kind) {
  testsupport::FightBuilder b("a gnoll", "Antonica", 1700000000, seconds);
  b.Fight().Kind = std::move(kind);
  return b.Done();
}

TEST(AutoCopyTest, OnlyFightsTheSettingWantsAreCopied) {
  struct Case {
    const char* name;
    config::AutoCopyConfig setting;
    int64_t seconds;
    const char* kind;
    bool copied;
  };
  // An unset minimum counts as 30 seconds, inclusive: 20 is refused and 30 copied. A minimum of -5
  // refuses 20 as well. With NamedOnly, an empty kind is refused even at 300 seconds.
  const Case cases[] = {
      {"off", {.Enabled = false}, 120, "named", false},
      {"no minimum set: 30 s", {.Enabled = true}, 20, "named", false},
      {"no minimum set, long enough", {.Enabled = true}, 30, "trash", true},
      {"a minimum of 10", {.Enabled = true, .MinSeconds = 10}, 20, "trash", true},
      {"a negative minimum counts as none", {.Enabled = true, .MinSeconds = -5}, 20, "named", false},
      {"named only, trash", {.Enabled = true, .MinSeconds = 0, .NamedOnly = true}, 300, "trash", false},
      {"named only, undecided", {.Enabled = true, .MinSeconds = 0, .NamedOnly = true}, 300, "", false},
      {"named only, named", {.Enabled = true, .MinSeconds = 0, .NamedOnly = true}, 300, "named", true},
  };
  for (const Case& c : cases) {
    Copies copies(c.setting);
    copies.step(fight(c.seconds, c.kind));
    // Counts tries rather than text, so an unwanted fight must not even reach the clipboard.
    EXPECT_EQ(copies.clip->Tries() > 0, c.copied) << c.name;
    EXPECT_EQ(copies.out.size(), c.copied ? 1u : 0u) << c.name;
  }
}

TEST(AutoCopyTest, ACopyIsPrintedAndToldOrItsErrorPrinted) {
  Copies copies({.Enabled = true});
  const engine::FightPtr gorak = testsupport::GorakFight();
  const std::string parse = engine::FormatChatParse(gorak.get());
  // An empty parse would make the comparisons below prove little.
  ASSERT_FALSE(parse.empty());
  copies.step(gorak);
  EXPECT_EQ(copies.clip->Text(), parse);
  EXPECT_THAT(copies.out, ElementsAre("[Copy] Parse copied: " + parse));
  EXPECT_THAT(copies.notices, ElementsAre("Parse copied — paste it in EQ2 chat with Ctrl+V"));
  EXPECT_THAT(copies.err, IsEmpty());

  copies.clip->Busy(std::chrono::seconds(1));
  copies.step(gorak);
  EXPECT_THAT(copies.err, ElementsAre("[Copy] the clipboard is busy"));
  // Both counts still stand at one from the first copy, so the failed one added neither a line nor
  // a notice.
  EXPECT_EQ(copies.out.size(), 1u);
  EXPECT_EQ(copies.notices.size(), 1u);
}

}  // namespace
}  // namespace vantorel::app
