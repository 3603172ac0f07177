/*
 * Checks the draft page and its save by calling a real server over pulls first saved to disk, and
 * calls draftPulls and buildDraft directly for the choice of pulls and the file name. SaveSession
 * comes before Start or StartEngine, since these open the store on the folder it filled.
 * session(n) gives the id of the session saved with the same n, so the two numbers have to agree.
 * Pages are compared as pieces of HTML, so a change in the markup shows up here.
 */
#include "web/timeline_draft.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/chrono.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/fights.h"
#include "testsupport/log_writer.h"
#include "testsupport/scratch_dir.h"
#include "timeline/testing/draft.h"
#include "triggers/engine.h"
#include "web/testing/fakes.h"
#include "web/funcs.h"
#include "web/testing/saved_pulls.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Call;
using testing::kForm;
using testing::kOrigin;
using timeline::drafttest::kMar5;
using testing::Pull;
using testing::hallsOfFate;

const std::pair<std::string, std::string> kHtmx = {"HX-Request", "true"};

class TimelineDraftTest : public testing::SavedPullsTest {};

// The drafter's answer for the fixture's pulls (the drafter's own test
// holds it to the same text).
std::string golden() { return testsupport::ReadAll(testsupport::TestData("timeline/halls_of_fate_draft.md")); }

// Pull i starts 600 s after pull i - 1 and has id i + 1. Of the 25, the four of 59 s fall away,
// which leaves 21, one above the limit.
TEST_F(TimelineDraftTest, DraftPullsTakesTheNewestTwentyOfThePlayersLongPulls) {
  std::vector<Pull> mine;
  for (int64_t i = 0; i < 25; ++i) {
    // Pulls 3, 7, 11 and 15 last under a minute.
    mine.push_back(Pull{.id = i + 1, .start = kMar5 + 600 * i, .seconds = i % 4 == 3 && i < 16 ? 59 : 60});
  }
  SaveSession(2, mine);
  // The last pull again, from an imported log; and another player's pull.
  SaveSession(1, {Pull{.id = 1, .start = kMar5 + 600 * 24, .seconds = 90},
                  Pull{.id = 2, .player = "Other", .start = kMar5 + 600 * 30, .seconds = 90}});
  Start();
  // Id 1 is pull 0, which the result leaves out: the fight asked about needn't be among the pulls
  // chosen.
  auto fight = store_->Header(session(2), 1);
  ASSERT_TRUE(fight);
  const std::vector<storage::HeaderRef> got = draftPulls(*store_, **fight);
  std::vector<int64_t> starts;
  for (const auto& h : got) starts.push_back((h->StartTime.Unix() - kMar5) / 600);
  // Of the 21 long ones the oldest (0) is dropped; 24 counts once.
  EXPECT_THAT(starts, ElementsAre(1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24));
  // Both sessions hold a pull with this start second; the one kept is from the older session,
  // which the store lists first.
  EXPECT_EQ(got.back()->SessionID, session(2));
}

TEST_F(TimelineDraftTest, ThePageShowsTheDraftOfEveryPullAndItsReplay) {
  SaveSession(1, hallsOfFate());
  StartEngine();
  const std::string url = "/encounters/" + session(1) + "/2/draft";
  const Response w = Call(*server_, "GET", url, {kHtmx});
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_THAT(w.body, HasSubstr("Draft a timeline: Lord Test</h1>"));
  // The draft sits in a text box, so it is compared in its escaped form, whole, from the end of
  // the opening tag to the closing tag.
  EXPECT_THAT(w.body, HasSubstr(">" + testing::Escaped(golden()) + "</textarea>"));
  EXPECT_THAT(w.body, HasSubstr("From 2 saved pulls in Tester’s logs."));
  EXPECT_THAT(w.body, HasSubstr("<li>Mar 5 21:07 · 1:55</li>"));
  // 112 s is shown as 1:52. This pull carries the mark because the page was opened from id 2,
  // which is the same fight.
  EXPECT_THAT(w.body, HasSubstr("<li class=\"is-current\">Mar 5 21:15 · 1:52 <span class=\"badge badge-ok\">kill</span>"
                                " <span class=\"badge\">this fight</span></li>"));
  EXPECT_THAT(w.body, HasSubstr("value=\"Lord Test\""));
  EXPECT_THAT(w.body, HasSubstr("hx-get=\"/encounters/" + session(1) + "/2\""));
  // Two pulls with casts at 10, 40, 70 and 100 s give 8 matches, and as the times are the same in
  // both, the drift is zero.
  EXPECT_THAT(w.body, HasSubstr("<td>Fire Breath</td><td>8</td><td>0</td><td>+0.0 s</td><td>+0.0 s</td>"));
  EXPECT_THAT(w.body, HasSubstr("Saves into <code>" + Path("timelines") + "</code>"));
  EXPECT_THAT(w.body, Not(HasSubstr("<html")));

  // Opened by its address, the whole encounter page holds the draft in the
  // fight's place.
  const Response page = Call(*server_, "GET", url);
  ASSERT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("<html"));
  EXPECT_THAT(page.body, HasSubstr("id=\"encPane\""));
  EXPECT_THAT(page.body, HasSubstr("Draft a timeline: Lord Test</h1>"));
  EXPECT_THAT(page.body, Not(HasSubstr("class=\"enc-card\"")));

  // The story of a saved named fight offers the draft.
  EXPECT_THAT(Call(*server_, "GET", "/encounters/" + session(1) + "/2?view=story").body,
              HasSubstr("hx-get=\"" + url + "\" hx-target=\"#encPane\" hx-push-url=\"true\""));
}

// A 30 s fight is under the minute, so no pulls are chosen and the page answers 200 with an error
// badge and no text box.
TEST_F(TimelineDraftTest, FightsThatCantBeDrafted) {
  SaveSession(1, {Pull{.id = 1, .title = "Boss: Phase 2!", .seconds = 30}});
  Start();
  const Response none = Call(*server_, "GET", "/encounters/" + session(1) + "/1/draft", {kHtmx});
  EXPECT_EQ(none.status, 200);
  EXPECT_THAT(none.body, HasSubstr("<span class=\"badge badge-error\">No saved lines for this boss&apos;s pulls.</span>"));
  EXPECT_THAT(none.body, Not(HasSubstr("<textarea")));
  // Without the engine the story offers no draft.
  EXPECT_THAT(Call(*server_, "GET", "/encounters/" + session(1) + "/1?view=story").body,
              Not(HasSubstr("Draft a timeline")));

  // An id that isn't saved, one that isn't a number and a malformed session all get the same
  // answer.
  for (const std::string& bad : {"/encounters/" + session(1) + "/9/draft", "/encounters/" + session(1) + "/x/draft",
                                 std::string("/encounters/bad.session/1/draft")}) {
    const Response w = Call(*server_, "GET", bad, {kHtmx});
    EXPECT_EQ(w.status, 404) << bad;
    EXPECT_EQ(w.body, "no such fight\n") << bad;
  }
}

TEST_F(TimelineDraftTest, TheDraftsNameComesFromTheTitle) {
  // With no store and no engine buildDraft stops for want of lines, but the file name is set
  // before that.
  TimelineDraftFamily family({});
  storage::Header h;
  h.Title = "Boss: Phase 2!";
  EXPECT_EQ(family.buildDraft(h, "s", "1").FileName, "Boss - Phase 2");
  // Nothing of this title is left for a file name, so the fallback is used.
  h.Title = "!!!";
  EXPECT_EQ(family.buildDraft(h, "s", "1").FileName, "draft");
}

// Line ends are CRLF, as a browser's form sends them; the file read back below has plain newlines.
const std::string kDraftText = "## Boss\r\n\r\n```timeline\r\nstart engage \"Boss\"\r\n```\r\n";

TEST_F(TimelineDraftTest, SavingRefusesWhatWouldLoseAGuide) {
  Start();
  EXPECT_EQ(Save("name=draft&text=x").status, 503);
  // The server was given a bare pointer to the manager in store_, which Start replaces, so the old
  // server has to go first.
  server_.reset();
  StartEngine();
  const std::string form = "text=" + QueryEscape(kDraftText);
  struct Case {
    std::string body;
    std::string answer;
  };
  // The cases run in order on one folder: the blank name creates draft.md, which the second case
  // then finds in its way.
  const Case cases[] = {
      {form + "&name=", "<span class=\"badge badge-ok\">Saved as draft.md and loaded.</span>"},
      {form + "&name=draft", "<span class=\"badge badge-error\">draft.md is already there: tick Replace to save over "
                             "it.</span>"},
      {"text=%23+Just+notes&name=notes",
       "<span class=\"badge badge-error\">Not saved: no timeline block (a ## heading with a ```timeline block under "
       "it).</span>"},
      {form + "&name=Boss%3A+Phase+2%21", "<span class=\"badge badge-ok\">Saved as Boss - Phase 2.md and loaded.</span>"},
  };
  for (const Case& c : cases) {
    const Response w = Save(c.body);
    // A refusal of the text or the name is a badge in an ordinary 200 answer, not an error status.
    EXPECT_EQ(w.status, 200) << c.body;
    EXPECT_EQ(w.body, c.answer) << c.body;
  }
  EXPECT_THAT(Save("text=%60%60%60timeline%0Abogus+line%0A%60%60%60&name=x").body,
              HasSubstr("badge-error\">Not saved: line "));
  EXPECT_EQ(testsupport::ReadAll(Path("timelines/draft.md")), "## Boss\n\n```timeline\nstart engage \"Boss\"\n```\n");
  EXPECT_TRUE(fs::exists(Path("timelines/Boss - Phase 2.md")));
  EXPECT_FALSE(fs::exists(Path("timelines/notes.md")));
  // There is no history folder yet, because nothing has been written over so far.
  EXPECT_FALSE(fs::exists(Path("timelines-history")));

  // Replace writes over it, keeping the old text; and loads it.
  const Response w = Save("text=" + QueryEscape("## New\n\n```timeline\nstart engage \"New\"\n```\n") +
                          "&name=draft&replace=1");
  EXPECT_EQ(w.body, "<span class=\"badge badge-ok\">Saved as draft.md and loaded.</span>");
  EXPECT_THAT(testsupport::ReadAll(Path("timelines/draft.md")), HasSubstr("## New"));
  std::vector<std::string> kept;
  for (const auto& e : fs::recursive_directory_iterator(Path("timelines-history"))) {
    if (e.is_regular_file()) kept.push_back(testsupport::ReadAll(e.path()));
  }
  // One replace keeps exactly one old text, the one with its line ends already converted.
  EXPECT_THAT(kept, ElementsAre("## Boss\n\n```timeline\nstart engage \"Boss\"\n```\n"));
  bool loaded = false;
  for (const auto& f : engine_->Guides().TimelineFiles()) loaded = loaded || (f.Name == "draft.md" && f.Err.empty());
  EXPECT_TRUE(loaded);

  // A page of another site writes nothing.
  const Response evil = Save(form + "&name=evil", {kForm, {"Origin", "http://evil.example"}});
  EXPECT_EQ(evil.status, 403);
  EXPECT_FALSE(fs::exists(Path("timelines/evil.md")));
}

TEST_F(TimelineDraftTest, AFileThatAppearsMeanwhileIsTheEnginesRefusal) {
  // The fake holds its files in memory, so nothing is on disk: the handler's own check passes and
  // the refusal comes from the write itself.
  testing::FakeTriggers fake;
  fake.dir = Path("timelines");
  Start(&fake);
  // The page saw no file; the engine finds one when it writes.
  fake.texts["late.md"] = "# Late\n";
  EXPECT_EQ(Save("text=" + QueryEscape(kDraftText) + "&name=late").body,
            "<span class=\"badge badge-error\">Not saved: late.md is there already</span>");
  EXPECT_EQ(fake.texts["late.md"], "# Late\n");
}

}  // namespace
}  // namespace vantorel::web
