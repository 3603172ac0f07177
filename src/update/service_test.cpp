/*
 * Drives the updater against a local release site and a clock moved by hand, and judges it by what
 * shows outside. Each test serves signed releases, builds an updater with Make, then calls Check
 * or Beat and reads State. The fixture's logs of requests, announcements and saved settings add up
 * over one test and are shared by every updater it makes, so expected lists include what earlier
 * steps left there.
 */
#include "update/service.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_record.h"
#include "update/testing/release_fixture.h"

namespace vantorel::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using UpdaterTest = ReleaseFixture;

TEST_F(UpdaterTest, ChecksTheMainFeedAndTheTestFeedWhenAsked) {
  ServeRelease("/releases/latest.json", "1.4.0");
  ServeRelease("/releases-test/latest.json", "1.5.0-test.2");
  auto u = Make("1.4.0");
  // The feed serves the running version itself, and since equal versions aren't newer, Latest
  // stays empty and the message says so.
  ASSERT_TRUE(u->Check().has_value());
  EXPECT_THAT(Targets(), ElementsAre("/releases/latest.json"));
  EXPECT_EQ(site_.Requests()[0].Header("User-Agent"), "Vantorel/1.4.0");
  EXPECT_FALSE(u->State().Latest.has_value());
  EXPECT_EQ(u->State().Message, "You have the latest version.");

  u->SetTest(true);
  ASSERT_TRUE(u->Check().has_value());
  // The first entry is left from the check above. The second check adds two, the main feed before
  // the test feed.
  EXPECT_THAT(Targets(), ElementsAre("/releases/latest.json", "/releases/latest.json", "/releases-test/latest.json"));
  ASSERT_TRUE(u->State().Latest.has_value());
  EXPECT_EQ(u->State().Latest->Version, "1.5.0-test.2");
  EXPECT_TRUE(u->State().Test);
  EXPECT_TRUE(Saved().back().Test);

  // A release of the same numbers beats the test build.
  ServeRelease("/releases/latest.json", "1.5.0");
  // Both feeds answer here: 1.5.0-test.2 is still served, and 1.5.0 wins because a release ranks
  // above a test build of equal numbers.
  ASSERT_TRUE(u->Check().has_value());
  EXPECT_EQ(u->State().Latest->Version, "1.5.0");

  // Addresses of the settings replace the defaults.
  ServeRelease("/mine/feed.json", "1.6.0");
  auto own = Make("1.4.0", Settings{.URL = site_.URL() + "/mine/feed.json"});
  ASSERT_TRUE(own->Check().has_value());
  EXPECT_EQ(own->State().Latest->Version, "1.6.0");
}

// A signed test or development build on the main feed is no stable
// release: it is offered only with test builds on, and never told of
// otherwise.
TEST_F(UpdaterTest, APreReleaseIsOfferedOnlyWithTestBuildsOn) {
  // One version parsed as a test build and two parsed as development builds. Their numbers are
  // above 1.4.0, so it's the kind of build that holds them back.
  for (const char* version : {"1.5.0-test.1", "1.5.0-beta", "1.5.0+abc"}) {
    SCOPED_TRACE(version);
    ServeRelease("/releases/latest.json", version);
    auto u = Make("1.4.0");
    ASSERT_TRUE(u->Check().has_value());
    EXPECT_FALSE(u->State().Latest.has_value());
    EXPECT_EQ(u->State().Message, "You have the latest version.");
    // An announcement takes two quiet beats, so a single one would prove nothing.
    u->Beat();
    u->Beat();
    EXPECT_THAT(Announced(), IsEmpty());

    u->SetTest(true);
    ASSERT_TRUE(u->Check().has_value()) << "the test feed is missing, the main one answered";
    ASSERT_TRUE(u->State().Latest.has_value());
    EXPECT_EQ(u->State().Latest->Version, version);
  }
}

TEST_F(UpdaterTest, AFailedCheckSaysWhyAndKeepsWhatWasFound) {
  ServeRelease("/releases/latest.json", "1.5.0");
  auto u = Make("1.4.0");
  ASSERT_TRUE(u->Check().has_value());
  ASSERT_TRUE(u->State().Latest.has_value());

  // Nothing listens at the address any more.
  std::string gone;
  {
    // The inner scope destroys this server, and its address must be copied before that.
    testsupport::CannedServer closed;
    gone = closed.URL();
  }
  auto down = Make("1.4.0", Settings{.URL = gone + "/releases/latest.json"});
  auto st = down->Check();
  ASSERT_FALSE(st.has_value());
  EXPECT_THAT(st.error().message(), StartsWith("couldn't reach the update server: "));
  EXPECT_EQ(down->State().Error, st.error().message());
  EXPECT_FALSE(down->State().Checking);
  // The time of the check is recorded although the check failed.
  EXPECT_EQ(down->State().Checked, clock_.Now());

  // An earlier Latest survives a failed check.
  auto later = Make("1.4.0");
  ASSERT_TRUE(later->Check().has_value());
  // However much of this text is read, white space holds no JSON value, so the failure shows up as
  // damage.
  Serve("/releases/latest.json", std::string(2 << 20, ' '));  // 2 MiB: cut at 1 MiB
  st = later->Check();
  ASSERT_FALSE(st.has_value());
  EXPECT_THAT(st.error().message(), StartsWith("the release information is damaged: "));
  EXPECT_EQ(later->State().Latest->Version, "1.5.0");

  auto missing = Make("1.4.0", Settings{.URL = site_.URL() + "/nothing.json"});
  EXPECT_EQ(missing->Check().error().message(), "the update server answered 404 Not Found");

  // Make fills in a Key hook where none is set, so this one stays and hands over an empty key.
  auto keyless = Make("1.4.0", {}, Hooks{.Key = [] { return std::string(); }});
  EXPECT_EQ(keyless->Check().error().message(), kNoReleaseKey);
  EXPECT_FALSE(keyless->State().CanUpdate);
  EXPECT_TRUE(later->State().CanUpdate);
}

TEST_F(UpdaterTest, TheLoopChecksOutsideFightsAndAnnouncesOnce) {
  ServeRelease("/releases/latest.json", "1.5.0");
  auto u = Make("1.4.0");
  // The test calls Beat itself, so each call is one turn of the loop at the time the manual clock
  // shows.
  u->Beat();
  EXPECT_THAT(Targets(), IsEmpty()) << "the first check waits 30 s";
  clock_.Advance(std::chrono::seconds(30));
  fighting_ = true;
  u->Beat();
  EXPECT_THAT(Targets(), IsEmpty()) << "never in a fight";
  fighting_ = false;
  // The check put off by the fight runs now, and this beat also counts as the first quiet one.
  u->Beat();
  EXPECT_EQ(Targets().size(), 1u);
  EXPECT_THAT(Announced(), IsEmpty()) << "one quiet beat is not enough";
  fighting_ = true;
  u->Beat();  // a fight starts the count again
  fighting_ = false;
  u->Beat();
  EXPECT_THAT(Announced(), IsEmpty());
  // Second quiet beat in a row since the fight, which is what an announcement needs.
  u->Beat();
  EXPECT_THAT(Announced(), ElementsAre("1.5.0"));
  u->Beat();
  EXPECT_THAT(Announced(), ElementsAre("1.5.0")) << "each version once";
  EXPECT_EQ(Targets().size(), 1u) << "the next check is 6 hours away";

  // A skipped version is not announced; a newer one is.
  u->Skip();
  EXPECT_EQ(Saved().back().Skip, "1.5.0");
  EXPECT_TRUE(u->State().Skipped);
  ServeRelease("/releases/latest.json", "1.6.0");
  clock_.Advance(std::chrono::hours(6));
  // One beat both finds and announces 1.6.0, because the quiet beats before it still count.
  u->Beat();
  EXPECT_EQ(Targets().size(), 2u);
  EXPECT_FALSE(u->State().Skipped);
  EXPECT_THAT(Announced(), ElementsAre("1.5.0", "1.6.0"));

  // Automatic checks off: no more checks by the loop.
  u->SetAutoCheck(false);
  EXPECT_TRUE(Saved().back().Off);
  EXPECT_FALSE(u->State().AutoCheck);
  // Seven hours is past the six-hour interval, so a check would be due if the setting didn't stop
  // it.
  clock_.Advance(std::chrono::hours(7));
  u->Beat();
  EXPECT_EQ(Targets().size(), 2u);
}

TEST_F(UpdaterTest, ADevelopmentBuildChecksOnlyOnRequest) {
  ServeRelease("/releases/latest.json", "1.5.0");
  // ParseVersion refuses plain "dev", yet an updater must still work with it as its running
  // version.
  for (const char* dev : {"dev", "1.4.0-dev"}) {
    SCOPED_TRACE(dev);
    auto u = Make(dev);
    // Well past the 30 s wait, so the silence comes from the kind of build.
    clock_.Advance(std::chrono::hours(1));
    u->Beat();
    u->Beat();
    EXPECT_THAT(Targets(), IsEmpty());
  }
  auto u = Make("1.4.0-dev");
  ASSERT_TRUE(u->Check().has_value());
  u->Beat();
  EXPECT_THAT(Announced(), IsEmpty());
  u->Beat();
  EXPECT_THAT(Announced(), ElementsAre("1.5.0"));
  EXPECT_EQ(Targets().size(), 1u);

  // With the test feed on, a development build checks by itself.
  auto test = Make("1.4.0-dev", Settings{.Test = true});
  clock_.Advance(std::chrono::hours(1));
  test->Beat();
  // One request from the check above, plus one for each of the two feeds.
  EXPECT_EQ(Targets().size(), 3u);
}

TEST_F(UpdaterTest, DismissLastsForTheRunAndFollowsLatest) {
  auto u = Make("1.4.0", {}, Hooks{});
  u->Dismiss();
  EXPECT_TRUE(u->State().Dismissed) << "the notice that an update happened";
  ServeRelease("/releases/latest.json", "1.5.0");
  ASSERT_TRUE(u->Check().has_value());
  EXPECT_FALSE(u->State().Dismissed) << "a new release is not dismissed";
  u->Dismiss();
  EXPECT_TRUE(u->State().Dismissed);
  // The successful Check above hasn't saved settings either.
  EXPECT_THAT(Saved(), IsEmpty()) << "dismissing is not saved";
}

TEST_F(UpdaterTest, StateSaysWhatCanBeDone) {
  // The notes file lies beside the executable. It starts with a byte order mark and has CRLF line
  // ends, and neither may reach Notes.
  testsupport::WriteAll(InDir("WHATSNEW.txt"), "\xEF\xBB\xBFVantorel 0.23.0\r\nFixed X.\r\n");
  auto u = Make("0.23.0", Settings{.Previous = "0.22.0"});
  auto s = u->State();
  EXPECT_EQ(s.Current, "0.23.0");
  EXPECT_EQ(s.Notes, "Fixed X.");
  EXPECT_TRUE(s.AutoCheck);
  EXPECT_EQ(s.Previous, "0.22.0");
  EXPECT_FALSE(s.CanGoBack) << "no vantorel.old";
  testsupport::WriteAll(InDir("vantorel.old"), "older");
  // The same updater now answers differently, so State must look for the old program at the time
  // of the call.
  EXPECT_TRUE(u->State().CanGoBack);
  // Pins the member names and their order. No check has run, so the time is the zero one, and
  // there is no member for a latest release.
  EXPECT_EQ(core::ToJSON(u->State()),
            R"({"current":"0.23.0","checked":"0001-01-01T00:00:00Z","autoCheck":true,"canUpdate":true,)"
            R"("previous":"0.22.0","canGoBack":true,"notes":"Fixed X."})");

  EXPECT_EQ(Make("0.23.1")->State().Notes, "") << "the notes of another version";
}

TEST(NotesForTest, TakesTheNotesOfItsOwnVersionOnly) {
  const std::string text = "\xEF\xBB\xBFVantorel 0.23.0\r\nFixed X.\r\nAdded Y.\r\n";
  EXPECT_EQ(NotesFor(text, "0.23.0"), "Fixed X.\nAdded Y.");
  EXPECT_EQ(NotesFor(text, "0.23.1"), "");
  // "0.23" is a prefix of the title's version, which is not enough: the whole version must match.
  EXPECT_EQ(NotesFor(text, "0.23"), "");
  EXPECT_EQ(NotesFor("  Vantorel 1.0.0  \n\n  Fine.\n", "1.0.0"), "Fine.");
  EXPECT_EQ(NotesFor("Vantorel 1.0.0", "1.0.0"), "");
}

}  // namespace
}  // namespace vantorel::update
