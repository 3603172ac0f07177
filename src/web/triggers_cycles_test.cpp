/*
 * Drives the two cycle routes through a test server, with saved pulls on disk and a fake in place
 * of the triggers service. Searches go through Find and are judged by the HTML that comes back;
 * adding is judged by the returned box and by the fake, whose text must stay as it was. A test
 * saves its sessions, if it needs some, before it calls Start, and sends requests only after that.
 * The guide's four sections give one case each: a raid boss, no boss, no block, and the same boss
 * in another version.
 */
#include "web/triggers_cycles.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "timeline/guide_edit.h"
#include "web/testing/fakes.h"
#include "web/funcs.h"
#include "web/testing/saved_pulls.h"
#include "web/testing/client.h"
#include "web/triggers_guides.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Call;
using testing::hallsOfFate;
using testing::kForm;
using testing::kOrigin;
using testing::Pull;

// Serves both as the key of the fake's text and as the file parameter. It contains spaces and a
// slash, so requests pass it through QueryEscape.
constexpr std::string_view kFile = "zones/Halls of Fate.md";

// The zone's guide: Lord Test's section for the raid, a section that
// starts always, one without a block, and Lord Test in the heroic version.
const std::string kGuide =
    "---\nzone: Halls of Fate\n---\n\n# Halls of Fate\n\n"
    "## Lord Test [Raid]\n\n```timeline\nstart engage \"Lord Test\"\n```\n\n"
    "## Always\n\n```timeline\nstart always\n```\n\n"
    "## Notes\n\nJust words.\n\n"
    "## Lord Test [Heroic]\n\n```timeline\nstart engage \"Lord Test\"\n```\n";

class CyclesTest : public testing::SavedPullsTest {
 protected:
  // Puts the guide in the fake before the test body runs, so it is there when Start hands the fake
  // to the server.
  void SetUp() override {
    fake_.dir = Path("timelines");
    fake_.texts[std::string(kFile)] = kGuide;
  }
  // Gives the body alone, since a refused search is told by its message in the HTML.
  std::string Find(int section) {
    return Call(*server_, "GET", fmt::format("/triggers/guides/cycles?file={}&section={}", QueryEscape(kFile), section))
        .body;
  }
  testing::FakeTriggers fake_;
};

TEST_F(CyclesTest, FindsTheBosssCyclesInItsSavedPulls) {
  SaveSession(1, hallsOfFate());
  Start(&fake_);
  const std::string body = Find(0);
  EXPECT_THAT(body, HasSubstr("<h3>Cycles from your pulls of Lord Test</h3>"));
  EXPECT_THAT(body, HasSubstr("<caption>Every 30.0 s</caption>"));
  // Ties time, name and kind together in one row: an entry at 0:10 in the 30 second cycle, marked
  // "sync" rather than "seen".
  EXPECT_THAT(body, HasSubstr("<td>0:10</td><td>Fire Breath</td><td>sync</td>"));
  EXPECT_THAT(body, HasSubstr("over 2 pulls."));
  EXPECT_THAT(body, HasSubstr("<input type=\"hidden\" name=\"cycles\" value=\""));
  EXPECT_THAT(body, HasSubstr(">Add to the section</button>"));
}

TEST_F(CyclesTest, SectionsAndFightsWithNothingToLookAt) {
  SaveSession(1, hallsOfFate());
  // The same boss in another zone counts nowhere here.
  SaveSession(2, {Pull{.id = 1, .start = testing::kMar5 - 86400, .seconds = 90, .zone = "Elsewhere [Raid]"}});
  Start(&fake_);
  // Written with HTML entities because it is matched against the rendered page, where quotes and
  // apostrophes are escaped.
  const std::string notBoss =
      "This section&apos;s block doesn&apos;t start on a boss (start engage &quot;Name&quot;), so there are no pulls to "
      "look at.";
  // Section 1 has a block that starts always and section 2 has no block. Neither gives a boss
  // name, so both end in the same message.
  EXPECT_THAT(Find(1), HasSubstr(notBoss));
  EXPECT_THAT(Find(2), HasSubstr(notBoss));
  // The heroic section doesn't fit the raid pulls.
  EXPECT_THAT(Find(3), HasSubstr("No saved fights with Lord Test yet."));
  // The guide has sections 0 to 3, so 9 fails the range check before any pull is looked at.
  EXPECT_THAT(Find(9), HasSubstr("That section isn&apos;t there any more."));

  // Pulls whose lines can't be read are skipped.
  for (const auto& e : fs::recursive_directory_iterator(Path("data"))) {
    if (e.path().filename().string().starts_with("enc_")) fs::remove(e.path());
  }
  // Section 0 is the one that fits the raid pulls, so with their files gone nothing is left to
  // hand to the finder.
  EXPECT_THAT(Find(0), HasSubstr("No saved fights with Lord Test yet."));
}

TEST_F(CyclesTest, AddingPutsTheLinesInTheBoxUnsaved) {
  Start(&fake_);
  const std::string section = *timeline::SectionText(kGuide, 0);
  // Taken from the section with plain line feeds, as it stands in the fake's file, and sent along
  // with each add.
  const std::string hash = textHash(section);
  // The uneven spaces are deliberate test data: the expected box below holds this text unchanged,
  // spacing included.
  const std::string cycles = "# Every 30 s.\ncycle every 30\n  0:10   \"Fire Breath\"  sync hit\n";
  // The default headers are those of a form sent from the app's own page. A case can pass others,
  // as the last one does with its Origin.
  auto add = [&](std::string text, std::initializer_list<std::pair<std::string, std::string>> headers = {kForm,
                                                                                                          kOrigin}) {
    return Call(*server_, "POST", "/triggers/guides/cycles/add", headers,
                "file=" + QueryEscape(kFile) + "&section=0&title=Halls&name=Lord+Test&hash=" + hash +
                    "&text=" + QueryEscape(text) + "&cycles=" + QueryEscape(cycles));
  };
  // Sends CRLF line ends, as browsers do for a textarea. The expected text has plain line feeds,
  // so it matches only if the handler converts them.
  Response w = add(core::ReplaceAll(section, "\n", "\r\n"));
  EXPECT_EQ(w.status, 200);
  // The lines land after a blank line and before the closing fence, so they are inside the block.
  EXPECT_THAT(w.body, HasSubstr(testing::Escaped("start engage \"Lord Test\"\n\n" + cycles + "```")));
  EXPECT_THAT(w.body, HasSubstr("The cycles are at the end of the block, not saved yet"));
  EXPECT_THAT(w.body, HasSubstr("name=\"hash\" value=\"" + hash + "\""));
  // Checked from two sides: the guide's text is the same as before, and no call to the fake
  // mentions a save.
  EXPECT_EQ(fake_.texts[std::string(kFile)], kGuide);
  EXPECT_THAT(fake_.Calls(), Not(::testing::Contains(HasSubstr("save"))));

  // Without a block the finder's refusal shows, and the text stays.
  w = add("## Lord Test [Raid]\n\nJust notes.\n");
  EXPECT_THAT(w.body, HasSubstr("the section has no timeline block to add the cycles to"));
  EXPECT_THAT(w.body, HasSubstr(">## Lord Test [Raid]\n\nJust notes.\n</textarea>"));

  // The box keeps the hash it opened with: a change on disk meanwhile
  // refuses the later save.
  fake_.texts[std::string(kFile)] = core::ReplaceAll(kGuide, "start engage \"Lord Test\"\n```\n\n## Always",
                                                     "start engage \"Lord Test\"\nstop idle 20\n```\n\n## Always");
  // The posted text is the section as first opened, and only the file has gained a "stop idle 20"
  // line. So it is the old hash that gets the save refused.
  const Response save = Call(*server_, "POST", "/triggers/guides/save", {kForm, kOrigin},
                             "file=" + QueryEscape(kFile) + "&section=0&hash=" + hash + "&text=" + QueryEscape(section));
  EXPECT_THAT(save.body, HasSubstr("The file changed since you opened this section"));

  // A page of another site adds nothing.
  EXPECT_EQ(add(section, {kForm, {"Origin", "http://evil.example"}}).status, 403);
}

}  // namespace
}  // namespace vantorel::web
