/*
 * Drives the action routes through a test server over fights saved on disk, then checks the
 * answer, the stored records and the files left behind. A test first writes an earlier session
 * with SaveEarlier, then calls Start, then sends requests; the fixture's store_ and server_ are
 * shared by its steps. One group covers keeping and deleting, the other covers marking mobs as
 * named or trash and adding fights to the zone guides. Several tables run their rows against the
 * same records, so a row can depend on the ones before it.
 */
#include "web/fight_actions.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/files.h"
#include "testsupport/files.h"
#include "triggers/engine.h"
#include "web/testing/fakes.h"
#include "web/marks.h"
#include "web/testing/saved_fights.h"
#include "web/testing/client.h"

namespace vantorel::web {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::SavedFight;

using testing::kForm;
// The header htmx sends with its requests. The mark route answers 204 with HX-Refresh when it is
// present and a 303 redirect when it isn't.
const std::pair<std::string, std::string> kHtmx = {"HX-Request", "true"};

// Three fights of one zone run, a minute apart.
std::vector<SavedFight> runOfThree() {
  std::vector<SavedFight> out;
  for (int64_t id = 1; id <= 3; ++id) {
    SavedFight f;
    f.id = id;
    f.start = testing::kFightStart + 60 * id;
    out.push_back(f);
  }
  return out;
}

class KeepDeleteTest : public testing::SavedFightsTest {};

// Posts a tag and a note to a whole run: the tag must reach all three fights, decoded from
// "first+kill" to "first kill", while the note must reach none.
TEST_F(KeepDeleteTest, KeepingARunTagsEveryFightAndLeavesTheirNotes) {
  SaveEarlier(runOfThree());
  Start();
  // Gives fight 2 a note beforehand, so the test can tell "left alone" from "cleared" as well as
  // from "overwritten with x".
  ASSERT_TRUE(store_->SetNote(kEarlier, 2, "wipe at 10%"));
  Response w = Post(url("zone-1", "/keep"), "tag=first+kill&note=x", {kForm});
  EXPECT_EQ(w.status, 204) << w.body;
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "fightsChanged");
  for (int64_t id : {1, 2, 3}) {
    EXPECT_TRUE(Record(id)->Kept) << id;
    EXPECT_EQ(Record(id)->ArchiveTag, "first kill") << id;
  }
  EXPECT_EQ(Record(1)->Note, "");
  EXPECT_EQ(Record(2)->Note, "wipe at 10%");
}

// Each row posts to fight 1 and starts from the marks the row before left. The note "slow" set in
// the second row therefore has to survive to the end, as no later row sends a note field.
TEST_F(KeepDeleteTest, TheFormDecidesTheMarks) {
  SaveEarlier(runOfThree());
  Start();
  struct Step {
    std::string target;
    std::string body;
    bool kept;
    std::string tag;
    std::string note;
  };
  const Step steps[] = {
      {url("1", "/keep"), "", true, "", ""},                           // no field kept keeps
      {url("1", "/keep"), "tag=+farm+&note=+slow+", true, "farm", "slow"},
      {url("1", "/keep?tag=ignored"), "kept=true", true, "farm", "slow"},  // the query is not the form
      {url("1", "/keep"), "tag=+++", true, "", "slow"},                 // a blank tag clears it
      {url("1", "/keep"), "tag=again", true, "again", "slow"},
      {url("1", "/keep"), "kept=false", false, "", "slow"},             // the mark and the tag go
  };
  for (const Step& s : steps) {
    const Response w = Post(s.target, s.body, {kForm});
    EXPECT_EQ(w.status, 204) << s.target << " " << s.body << ": " << w.body;
    const auto h = Record(1);
    EXPECT_EQ(h->Kept, s.kept) << s.body;
    EXPECT_EQ(h->ArchiveTag, s.tag) << s.body;
    EXPECT_EQ(h->Note, s.note) << s.body;
  }
}

// Covers the ways a reference can fail. "live" is refused before its id is read, "abc" is no
// number, the zone and set forms fail in the set cache, and 7 is a valid number found neither
// among the saved fights nor in the archive.
TEST_F(KeepDeleteTest, BadReferencesAndTheSessionInProgress) {
  SaveEarlier(runOfThree());
  Start();
  struct Case {
    std::string target;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"/encounters/live/0/keep", 400, "the fight in progress isn't saved yet"},
      {url("abc", "/keep"), 400, "encounter not found"},
      {url("zone-9", "/delete"), 400, "zone not found"},
      {url("set-1", "/keep"), 400, "pick at least two different fights to view together"},
      {url("set-1.9", "/keep"), 400, "fights not found"},
      {"/encounters/bad.session/1/delete", 400, "invalid session"},
      {url("7", "/keep"), 400, "archived encounter " + kEarlier + "/7 not found"},
  };
  for (const Case& c : cases) {
    const Response w = Post(c.target, "", {kForm});
    EXPECT_EQ(w.status, c.status) << c.target;
    // The error answer ends its text with a newline, which the table leaves out.
    EXPECT_EQ(w.body, c.text + "\n") << c.target;
  }

  // A fight kept only in the archive can't be unkept, only deleted.
  storage::Header old;
  // Id 8 is written to the archive index alone, so the lookup falls through to the archive and
  // succeeds. The refusal then comes from SetMark, whose message the handler passes on with 400.
  old.ID = 8;
  old.SessionID = kEarlier;
  old.Title = "a gnoll";
  old.Archived = true;
  testsupport::WriteAll(Path("data/archive/index.json"), storage::internal::encodeHeaders({old}));
  const Response archived = Post(url("8", "/keep"), "kept=false", {kForm});
  EXPECT_EQ(archived.status, 400);
  EXPECT_EQ(archived.body, "this fight is only in the archive: delete it instead\n");

  // A fight of the running session stays until a restart.
  auto fight = testsupport::MakeFight(5);
  store_->Save(fight, "Aldar", std::chrono::seconds(30));
  // The save is flushed before the request, so that the delete finds the record and is refused for
  // its session, not for a missing fight.
  store_->Flush();
  const Response w = Post("/encounters/" + store_->SessionID() + "/5/delete");
  EXPECT_EQ(w.status, 409);
  EXPECT_EQ(w.body, "Fights of the session in progress can be deleted once Vantorel has been restarted.\n");
  // A refused delete must leave the record where it was.
  EXPECT_TRUE(store_->Header(store_->SessionID(), 5));
}

// Deletes one fight of the run and then the rest, watching the loader's cache and the session
// folder.
TEST_F(KeepDeleteTest, ADeletedFightLeavesTheCache) {
  SaveEarlier(runOfThree());
  Start();
  // Opening the page loads the fight into the cache. Without this the check for an empty cache
  // after the delete would prove nothing.
  ASSERT_EQ(Get(url("2")).status, 200);
  ASSERT_THAT(server_->Fights().CachedKeys(), ElementsAre(kEarlier + "/2/false"));
  const Response w = Post(url("2", "/delete"), "", {kHtmx});
  EXPECT_EQ(w.status, 200);
  // htmx follows this header itself, which is why the status stays 200 and the body empty.
  EXPECT_EQ(w.headers.Get("HX-Redirect"), "/encounters");
  EXPECT_EQ(w.body, "");
  EXPECT_THAT(server_->Fights().CachedKeys(), ::testing::IsEmpty());
  const Response gone = Get(url("2"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "encounter not found\n");

  // The run's other fights go together.
  EXPECT_EQ(Post(url("zone-1", "/delete")).status, 200);
  // With fight 2 gone already, deleting the run takes fights 1 and 3, the last of the session, and
  // the emptied folder goes with them.
  EXPECT_FALSE(std::filesystem::exists(Path("data/sessions/" + kEarlier)));
}

// Deleting the last fight of a session normally removes its folder. Here the folder is reached
// through a link and holds a file that isn't the store's, which has to survive.
TEST_F(KeepDeleteTest, ALinkedSessionFolderIsNotRemovedWhole) {
  SaveEarlier({SavedFight{}});
  // The session folder moves elsewhere and a link takes its place.
  const std::filesystem::path real = Path("elsewhere");
  std::filesystem::rename(Path("data/sessions/" + kEarlier), real);
  // The link stands at the old path, so the store still finds the session under its usual name.
  std::filesystem::create_directory_symlink(real, Path("data/sessions/" + kEarlier));
  testsupport::WriteAll(real / "precious.txt", "keep me");
  Start();
  // The answer isn't checked; only what happens to the other file matters here.
  Post(url("1", "/delete"));
  EXPECT_TRUE(std::filesystem::exists(real / "precious.txt"));
}

// The first half calls keepButtonsView directly and needs no server; the second checks that a
// saved fight's page really carries the buttons.
TEST_F(KeepDeleteTest, KeepButtonsSayWhatTheyDo) {
  KeepTarget one;
  one.BaseURL = "/encounters/s/1";
  View v = keepButtonsView(one);
  EXPECT_EQ(v.get("keepTitle")->string_value(),
            "Keep this fight: never deleted by the clean-up in Settings, and easy to find again");
  EXPECT_EQ(v.get("deleteConfirm")->string_value(),
            "Delete this fight for good? The saved fight is removed from your computer and can't be brought back "
            "(unless you still have the log to import).");
  // Kept stays false because only 1 of the 4 fights is kept; that is the case in which the title
  // shows the count.
  KeepTarget run{.BaseURL = "/encounters/s/zone-1", .Single = false, .Fights = 4, .KeptNow = 1};
  v = keepButtonsView(run);
  EXPECT_EQ(v.get("keepTitle")->string_value(),
            "Keep these 4 fights (1 kept now): never deleted by the clean-up in Settings, and easy to find again");
  EXPECT_THAT(v.get("deleteConfirm")->string_value(), HasSubstr("The saved fights are removed"));
  // The same target turned into a kept fight: the title now starts with its state, then the tag,
  // then the note in brackets.
  one.Kept = true;
  one.Tag = "farm";
  one.Note = "slow";
  EXPECT_THAT(keepButtonsView(one).get("keepTitle")->string_value(), ::testing::StartsWith("Kept: farm (slow). "));

  // The page of a saved fight carries them.
  SaveEarlier({SavedFight{}});
  Start();
  const std::string page = Get(url("1")).body;
  EXPECT_THAT(page, HasSubstr("hx-post=\"" + url("1", "/keep") + "\""));
  EXPECT_THAT(page, HasSubstr("hx-post=\"" + url("1", "/delete") + "\""));
  EXPECT_THAT(page, HasSubstr("Send to Discord"));
}

// Sends a foreign Origin header to each of the six routes the family registers. All must answer
// 403 before a handler acts.
TEST_F(KeepDeleteTest, ForeignOriginsChangeNothing) {
  SaveEarlier(runOfThree());
  Start();
  const std::pair<std::string, std::string> evil = {"Origin", "http://evil.example"};
  for (const char* action : {"/keep", "/delete", "/mark", "/zoneguide", "/discord", "/discord/graph"}) {
    // The body holds valid fields for both keep and mark, so the 403 can't be put down to a bad
    // form.
    const Response w = Post(url("1", action), "kept=true&mob=a+gnoll&kind=named", {kForm, evil});
    EXPECT_EQ(w.status, 403) << action;
  }
  // The posted kept=true would have set this mark, and the /delete request would have removed the
  // record checked next.
  EXPECT_FALSE(Record(1)->Kept);
  EXPECT_TRUE(Record(1));
}

// ---- Named or trash ----

class MarksTest : public testing::SavedFightsTest {
 protected:
  // Loads the mob list from the test's own folder and hands it to the server. The test holds on to
  // mobs_, so it can see what a request taught the list and can teach it something itself.
  void StartWithMobs(TriggerFaces triggers = {}) {
    mobs_ = sides::LoadMobs(Path("mobs.json"));
    Start(triggers, {}, {.Mobs = mobs_});
  }
  // mobsOffered lists the mob names of the page's mark pop-over, in order.
  std::vector<std::string> mobsOffered(const std::string& page) {
    // Collects the text between each opening tag and the next "<", so a name comes back as the
    // page writes it, still HTML-escaped. A page without the pop-over gives an empty list.
    std::vector<std::string> out;
    const std::string open = "<span class=\"mark-name\">";
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
      const size_t from = at + open.size();
      out.push_back(page.substr(from, page.find('<', from) - from));
    }
    return out;
  }
  sides::Mobs mobs_;  // the server's mob list, shared
};

// The hit counts are set up so that the order and the cut at twelve can both be worked out by
// hand, with a pet mixed in that must not appear.
TEST_F(MarksTest, TwelveMobsAreOfferedBossesFirstAndNoPet) {
  SavedFight f;
  f.zone = "Vault [Raid]";
  f.texts.clear();
  f.enemies.clear();
  const char* names[] = {"Adar", "Bekk", "Corr", "Dask", "Elun", "Farn", "Gorn", "Hask", "Ilun", "Jorr",
                         "Kask", "Lorn", "Murr", "Nask", "Orun", "Pell", "Quor", "Rask", "Sorn", "Tusk"};
  int hits = 1;
  for (const char* n : names) {
    for (int i = 0; i < hits; ++i) f.texts.push_back(fmt::format("YOU hit {} for 100 crushing damage.", n));
    f.enemies.push_back(n);
    // Cycles 1, 2, 3 hits of 100 through the names: Adar takes 100, Bekk 200, Corr 300, Dask 100
    // again. Of the twenty, six take 300, seven take 200 and seven take 100.
    hits = hits % 3 + 1;
  }
  // The wolf both deals and takes damage in the log, so appearing on either side of a hit isn't
  // enough to be offered.
  f.texts.push_back("Aldar's wolf hits Adar for 5 crushing damage.");
  f.texts.push_back("Adar hits Aldar's wolf for 5 crushing damage.");
  // The rat takes 520 in all and the gnoll 10. The rat leads on the player's hits alone too, 20 to
  // 10.
  const SavedFight trash{.id = 2,
                         .start = testing::kFightStart + 100,
                         .texts = {"YOU hit a gnoll for 10 crushing damage.", "YOU hit a rat for 20 crushing damage.",
                                   "a rat hits Aldar's wolf for 5 crushing damage.",
                                   "Aldar's wolf hits a rat for 500 crushing damage."},
                         .enemies = {"a gnoll", "a rat"}};
  SaveEarlier({f, trash});
  StartWithMobs();
  // Every name looks named; one the player made trash falls behind them
  // all and out of the twelve. The rest go by damage taken, then name.
  sides::Mobs mobs = mobs_;  // the server's, shared
  // Teaching the list through the shared handle reaches the running server. With Corr as trash,
  // five mobs at 300 and seven at 200 fill the twelve exactly; with Corr still named, Tusk would
  // drop off the end.
  mobs.Learn("Vault [Raid]", "Corr", "trash", "you");
  EXPECT_THAT(mobsOffered(Get(url("1")).body),
              ElementsAre("Farn", "Ilun", "Lorn", "Orun", "Rask", "Bekk", "Elun", "Hask", "Kask", "Nask", "Quor",
                          "Tusk"));
  // A fight of trash-looking mobs offers the most hit alone.
  EXPECT_THAT(mobsOffered(Get(url("2")).body), ElementsAre("a rat"));
}

// Posts marks with and without htmx, then checks the list in memory and its file. The wrong values
// show that the kind is case-sensitive, and that neither a player nor an unknown name can be
// marked.
TEST_F(MarksTest, TheMarkRouteSavesAndReloads) {
  SaveEarlier({SavedFight{.title = "Gorak", .texts = {"YOU hit Gorak for 100 crushing damage.",
                                                       "YOU hit a gnoll for 10 crushing damage."},
                          .enemies = {"Gorak", "a gnoll"}}});
  StartWithMobs();
  struct Case {
    std::string body;
    bool htmx;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"mob=Gorak&kind=named", true, 204, ""},
      {"mob=Gorak&kind=named", false, 303, ""},  // twice: still saved and answered
      {"mob=Gorak&kind=Named", true, 400, "kind is named, trash or auto"},
      {"mob=a+gnoll&kind=auto", true, 204, ""},  // never marked: nothing to undo
      {"mob=Aldar&kind=trash", true, 400, "that mob isn't in this fight"},
      {"mob=Nobody&kind=trash", true, 400, "that mob isn't in this fight"},
  };
  // The rows share one mob list: the second repeats the first row's mark without the htmx header
  // and must still be answered, this time with the redirect back to the fight.
  for (const Case& c : cases) {
    const Response w = c.htmx ? Post(url("1", "/mark"), c.body, {kForm, kHtmx}) : Post(url("1", "/mark"), c.body, {kForm});
    EXPECT_EQ(w.status, c.status) << c.body << ": " << w.body;
    if (c.status == 204) {
      EXPECT_EQ(w.headers.Get("HX-Refresh"), "true");
    }
    if (c.status == 303) {
      EXPECT_EQ(w.headers.Get("Location"), url("1"));
    }
    if (!c.text.empty()) {
      EXPECT_EQ(w.body, c.text + "\n");
    }
  }
  // Gorak's reason is now the player's own mark, while the gnoll is still judged by its name,
  // because "auto" had nothing to undo.
  EXPECT_EQ(mobs_.Why("Hall [Heroic]", "Gorak").Reason, "you");
  EXPECT_EQ(mobs_.Why("Hall [Heroic]", "a gnoll").Reason, "name");
  // Reads the file itself, to show that the mark was written out and isn't just held in memory.
  EXPECT_THAT(testsupport::ReadAll(Path("mobs.json")), HasSubstr("Gorak"));

  // An id that isn't a number and the live session are both refused with a message, while a
  // well-formed id with no fight behind it answers 404.
  EXPECT_EQ(Post(url("x", "/mark"), "mob=Gorak&kind=auto", {kForm}).body, "this fight's mobs can't be marked\n");
  EXPECT_EQ(Post("/encounters/live/1/mark", "mob=Gorak&kind=auto", {kForm}).status, 400);
  const Response missing = Post(url("9", "/mark"), "mob=Gorak&kind=auto", {kForm});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "fight not found\n");
}

// The reason alone doesn't settle the wording: "list" and "surge" each have one sentence for a
// boss and another for a mob that isn't one.
TEST_F(MarksTest, WhyInWords) {
  struct Case {
    std::string reason;
    bool boss;
    std::string why;
  };
  const Case cases[] = {
      {"you", false, "you said so"},
      {"list", true, "it's on Vantorel's list of this zone's bosses"},
      {"list", false, "it isn't on Vantorel's list of this zone's bosses"},
      {"surge", true, "it has a surge ability, as raid bosses do"},
      {"surge", false, "this zone's bosses are known by their surge abilities, and it isn't one"},
      {"name", true, "from its name"},
  };
  for (const Case& c : cases) EXPECT_EQ(markWhy(c.reason, c.boss), c.why) << c.reason;
}

// Runs the route three times over: with no trigger engine, with a fake whose answers the test
// sets, and with the real engine writing a guide file. Fight 1 has a named mob and fight 2 is
// trash.
TEST_F(MarksTest, ZoneGuideBadges) {
  SaveEarlier({SavedFight{.id = 1, .title = "Gorak", .texts = {"YOU hit Gorak for 100 crushing damage."},
                          .enemies = {"Gorak"}, .kind = "named"},
               SavedFight{.id = 2, .start = testing::kFightStart + 100, .kind = "trash"}});
  // Without the trigger engine the route says so.
  Start();
  EXPECT_EQ(Post(url("1", "/zoneguide")).body, "<span class=\"badge badge-error\">Triggers aren&#39;t running</span>");
  // Drops the store and the server before Start builds new ones over the same folder, so the old
  // pair isn't at work beside the new.
  store_.reset();
  server_.reset();

  // This variable shares its name with the triggers namespace; triggers::Engine further down still
  // works, because name lookup before "::" ignores variables.
  testing::FakeAuthoring triggers;
  // The section name contains markup on purpose: the badge must show it as &lt;b&gt;.
  triggers.boss = {.File = "Hall.md", .Section = "Gorak <b>", .Added = true};
  Start(&triggers);
  Response w = Post(url("1", "/zoneguide"));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "guidesChanged");
  EXPECT_EQ(w.body, "<span class=\"badge badge-ok\">Added ## Gorak &lt;b&gt; to Hall.md</span>");
  // When the guide already has the section, nothing has changed, so the badge says so and
  // guidesChanged isn't sent.
  triggers.boss.Added = false;
  w = Post(url("1", "/zoneguide"));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "");
  EXPECT_EQ(w.body, "<span class=\"badge\">Already in Hall.md (## Gorak &lt;b&gt;)</span>");
  EXPECT_EQ(Post(url("2", "/zoneguide")).body,
            "<span class=\"badge badge-error\">No named mob or zone in this fight</span>");
  EXPECT_EQ(Post("/encounters/live/0/zoneguide").body,
            "<span class=\"badge badge-error\">That fight can&#39;t be added</span>");

  // The story of the named fight offers the button.
  triggers.place = {};
  EXPECT_THAT(Get(url("1", "?view=story")).body, HasSubstr(">Add to zone guide</button>"));
  // Once the engine reports a place for the fight, the story links to that guide file; with the
  // empty place above it offered the button instead.
  triggers.place = {.File = "Hall.md", .Section = "Gorak"};
  EXPECT_THAT(Get(url("1", "?view=story")).body, HasSubstr("href=\"/triggers?file=Hall.md\""));
  store_.reset();
  server_.reset();

  // The engine writes the zone's guide, and the story then links to it.
  std::shared_ptr<triggers::Engine> engine = triggers::NewEngine(Path("triggers.json"));
  // The folder is set before the reload, so the engine reads and writes its guides inside the
  // test's own folder.
  engine->Guides().SetTimelinesDir(Path("timelines"));
  engine->Guides().ReloadTimelines();
  Start(engine.get());
  EXPECT_THAT(Get(url("1", "?view=story")).body, HasSubstr(">Add to zone guide</button>"));
  w = Post(url("1", "/zoneguide"));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "guidesChanged");
  EXPECT_EQ(w.body, "<span class=\"badge badge-ok\">Added ## Gorak [Heroic] to zones/Hall.md</span>");
  EXPECT_TRUE(std::filesystem::exists(Path("timelines/zones/Hall.md")));
  // The second post must find the section the first one wrote, so this goes through the real guide
  // and not a prepared answer.
  w = Post(url("1", "/zoneguide"));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "");
  EXPECT_EQ(w.body, "<span class=\"badge\">Already in zones/Hall.md (## Gorak [Heroic])</span>");
  // The slash in zones/Hall.md has to arrive as %2F in the query of the link.
  EXPECT_THAT(Get(url("1", "?view=story")).body, HasSubstr("href=\"/triggers?file=zones%2FHall.md\""));
}

// Follows the "already read" flag from the scan to the list in memory, to the file, and back
// through a fresh load.
TEST_F(MarksTest, SavedRaidFightsAreReadOnce) {
  SaveEarlier({SavedFight{}});
  StartWithMobs();
  ::testing::internal::CaptureStdout();
  server_->learnSavedBosses();
  // Nothing may be printed while the saved fights are read; output here would mean the scan had
  // something to report.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(mobs_.ReadSaved());
  EXPECT_THAT(testsupport::ReadAll(Path("mobs.json")), HasSubstr("\"savedFightsRead\": true"));
  // The next start finds the flag and doesn't scan.
  EXPECT_TRUE(sides::LoadMobs(Path("mobs.json")).ReadSaved());
}

}  // namespace
}  // namespace vantorel::web
