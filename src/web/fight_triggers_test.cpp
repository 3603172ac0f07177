/*
 * Checks the way from a row of a saved fight to a filled-in trigger builder. The first tests work
 * on plain values: a row's template becomes a pattern and a name, a row is matched against guides
 * to see whether it is caught or may offer a trigger, and an ability's uses are counted in a
 * ledger. The route tests save two fights in a scratch folder, start a server with no engine, a
 * fake or a real one, and read the HX-Redirect header. Fights are saved and the guides loaded
 * before the server starts. One test goes full circle, from a story line to a saved trigger that
 * catches it.
 */
#include "web/fight_triggers_family.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "models/ledger.h"
#include "story/story.h"
#include "testsupport/files.h"
#include "timeline/guide.h"
#include "triggers/engine.h"
#include "web/authoring.h"
#include "web/testing/fakes.h"
#include "web/testing/saved_fights.h"
#include "web/testing/client.h"
#include "web/triggers_builder.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::SavedFight;

// Browsers send this header with a request made by one of the site's own pages. The make-trigger
// route refuses a request that has nothing to show where it came from, so the tests that want an
// answer pass it.
const std::pair<std::string, std::string> kSameOrigin = {"Sec-Fetch-Site", "same-origin"};

// ---- Story rows as triggers -------------------------------------------------------------

TEST(StoryRows, PatternAndName) {
  struct Case {
    std::string tmpl;
    std::string pattern;
    std::string name;
  };
  // The first ‹someone› becomes the named group player and later ones a plain \w+, so a pattern
  // has one player group at most. Each # becomes [\d,.]+, which also takes 1,234.5. Characters
  // with a meaning in a pattern are escaped, as in "wall\.\*\?". The name is for reading instead:
  // someone, N for a number, and single quotes for double ones.
  const Case cases[] = {
      {"‹someone› hits ‹someone› for # (#%)", R"((?<player>\w+) hits \w+ for [\d,.]+ \([\d,.]+%\))",
       "someone hits someone for N (N%)"},
      {"‹someone› burns for # damage", R"((?<player>\w+) burns for [\d,.]+ damage)", "someone burns for N damage"},
      {R"(Gorak says, "‹someone›, run to the [left] wall.*?")", R"(Gorak says, "(?<player>\w+), run to the \[left\] wall\.\*\?")",
       "Gorak says, 'someone, run to the [left] wall.*?'"},
      {"No names $here ^or| {numbers}", R"(No names \$here \^or\| \{numbers\})", "No names $here ^or| {numbers}"},
      // Nine words keep eight and "…"; eight stay whole.
      {"one two three four five six seven eight nine", "one two three four five six seven eight nine",
       "one two three four five six seven eight…"},
      {"a  b c d e f g h", "a  b c d e f g h", "a  b c d e f g h"},
  };
  // Both functions take the same template, so each case checks the pattern and the name together.
  for (const Case& c : cases) {
    EXPECT_EQ(rowPattern(c.tmpl), c.pattern) << c.tmpl;
    EXPECT_EQ(rowName(c.tmpl), c.name) << c.tmpl;
  }
}

TEST(StoryRows, RaidAnswers) {
  // True marks a line that begins with a player or tells of a cure; the offers below make no
  // trigger from such lines. A player further on in the line isn't enough: "Gorak curses
  // ‹someone›" stays false. Nor is the verb alone, as "Gorak relieves" shows, which names nobody
  // relieved.
  const std::pair<std::string, bool> cases[] = {
      {"‹someone› says, \"go\"", true},
      {"Gorak curses ‹someone›", false},
      {"Curse of Gorak is removed from ‹someone› by ‹someone›", true},
      {"‹someone›'s curse relieves nothing", true},
      {"A priest relieves ‹someone› of Doom", true},
      {"The healer dispels Doom", true},
      {"Gorak relieves", false},  // a word, not a cure
  };
  for (const auto& [tmpl, want] : cases) EXPECT_EQ(raidAnswer(tmpl), want) << tmpl;
}

// ---- What a story row offers --------------------------------------------------------------

// guideFile loads a guide's text as the engine would list it.
triggers::TimelineFile guideFile(std::string name, std::string_view text) {
  auto g = timeline::ParseGuide(text);
  // EXPECT_TRUE records the failure and goes on, so a guide that didn't parse must be caught again
  // before it is moved from. The file then has a name but no Guide.
  EXPECT_TRUE(g) << name;
  triggers::TimelineFile f;
  f.Name = std::move(name);
  if (!g) return f;
  f.Guide = std::make_shared<const timeline::Guide>(std::move(*g));
  return f;
}

// Template is the line with its names and numbers marked, Sample a line as it was logged. The
// address of an offer carries the template: the "A & B" case expects #% in it, not the sample's
// 5%.
story::Row row(std::string kind, std::string tmpl, std::string sample) {
  story::Row r;
  r.Kind = std::move(kind);
  r.Template = std::move(tmpl);
  r.Sample = std::move(sample);
  return r;
}

// Each section has a pattern that fits one row of the cases below, so a row left uncaught shows
// that the section was passed over. The "(off)" in Gorak's heading is only part of the title and
// turns nothing off; "#off" under a heading does, and so does a line "off" inside the block.
constexpr std::string_view kHall =
    "---\nzone: Hall\n---\n# Hall\n\n"
    "## Gorak (off)\n\n```timeline\nstart engage \"Gorak\"\ntrigger emote /burn the hall/ tts \"Burn\"\n```\n\n"
    "## Vex\n\n```timeline\nstart engage \"Vex\"\n0:10 \"Ritual\" sync emote /ritual begins/\n```\n\n"
    "## Sleeping\n#off\n\n```timeline\nstart engage \"Zed\"\ntrigger emote /wakes up/ tts \"Up\"\n```\n\n"
    "## Quiet\n\n```timeline\nstart engage \"Quo\"\noff\ntrigger emote /goes quiet/ tts \"Shh\"\n```\n";
// Here #off stands above the first section, so it covers the whole guide, although its one block
// would always be running.
constexpr std::string_view kOffGuide =
    "# Old\n#off\n\n## Old\n\n```timeline\nstart always\ntrigger emote /the floor shakes/ tts \"x\"\n```\n";

TEST(StoryOffers, CaughtRowsNameTheirSectionOthersOfferATrigger) {
  testing::FakeGuideFiles guides;
  // The last file failed to load: it has an Err and no Guide, and the offers have to step over it.
  guides.files = {guideFile("zones/hall.md", kHall), guideFile("general/old.md", kOffGuide),
                  triggers::TimelineFile{.Name = "broken.md", .Err = "line 1: bad"}};
  // The first argument is the fight's address, which each offer's URL starts with. The flag is
  // true for a fight that may offer triggers; the trash fight below passes false.
  const StoryView named("/encounters/s1/7", newStoryOffers(&guides, true));
  struct Case {
    std::string what;
    story::Row row;
    StoryOffer want;
  };
  const std::string make = "/encounters/s1/7/maketrigger?t=";
  const Case cases[] = {
      {"an on line catches, the section named without (off)",
       row("says", "Gorak says, \"I burn the hall!\"", "Gorak says, \"I burn the hall!\""), {.URL = "", .Caught = "Gorak"}},
      {"a sync catches", row("warning", "The ritual begins", "The ritual begins"), {.URL = "", .Caught = "Vex"}},
      {"a section flagged off never catches", row("control", "Zed wakes up", "Zed wakes up"),
       {.URL = make + "Zed+wakes+up", .Caught = ""}},
      {"a section whose block is off never catches", row("says", "Quo goes quiet", "Quo goes quiet"),
       {.URL = make + "Quo+goes+quiet", .Caught = ""}},
      {"a guide flagged off never catches", row("says", "the floor shakes", "the floor shakes"),
       {.URL = make + "the+floor+shakes", .Caught = ""}},
      {"the template is escaped in the address", row("says", "A & B = #%", "A & B = 5%"),
       {.URL = make + "A+%26+B+%3D+%23%25", .Caught = ""}},
      {"other kinds offer nothing", row("ability", "Gorak's burn the hall", "burn the hall"), {}},
      {"a row without a template offers nothing", row("says", "", "x"), {}},
      {"a player's own line offers nothing", row("says", "‹someone› says, \"burn the hall\"", "Ann says"), {}},
      {"a cure offers nothing", row("control", "‹someone› relieves ‹someone›", "x"), {}},
  };
  // The whole offer is compared, so a caught row must come without a URL and an offered one
  // without a section name.
  for (const Case& c : cases) EXPECT_EQ(named.Offer(c.row), c.want) << c.what;

  // A trash fight offers no trigger, but a caught row still says where.
  const StoryView trash("/encounters/s1/8", newStoryOffers(&guides, false));
  EXPECT_EQ(trash.Offer(cases[0].row).Caught, "Gorak");
  EXPECT_EQ(trash.Offer(cases[2].row), StoryOffer{});
  // Without the engine nothing is caught.
  EXPECT_EQ(StoryView("/e", newStoryOffers(nullptr, true)).Offer(cases[0].row).URL,
            "/e/maketrigger?t=Gorak+says%2C+%22I+burn+the+hall%21%22");
  // A view built without offers gives nothing, even for a row that a guide would catch.
  EXPECT_EQ(StoryView().Offer(cases[0].row), StoryOffer{});
}

// ---- Counting an ability's uses --------------------------------------------------------------

models::Ledger uses(const std::vector<std::tuple<double, std::string, std::string, models::SwingType>>& hits) {
  // Each tuple is the seconds after the fight's start, the source, the ability and the kind of
  // swing. The rows are appended in the order given, so a test can hand in uses that aren't sorted
  // by time.
  models::Ledger l;
  const core::Time t0 = core::Time::FromUnix(testing::kFightStart);
  for (const auto& [at, source, ability, swing] : hits) {
    models::CombatEvent e;
    // The seconds are a double so that 2.4 can be written. The clock's own duration doesn't take a
    // fraction by itself, hence the cast.
    e.Timestamp = t0.Add(std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(at)));
    e.Source = source;
    e.Target = "Gorak";
    e.Ability = ability;
    e.Swing = swing;
    e.Amount = 10;
    l.Append(e, -1);
  }
  return l;
}

TEST(AbilityUses, CastsMergeAndTheGapIsTheMedian) {
  constexpr auto kAbility = models::SwingType::Ability;
  // 1.0 s is the same cast as 0; 2.4 s is a new one.
  const models::Ledger mine = uses({{20, "Aldar", "Putrefy", kAbility},
                                    {0, "Aldar", "Putrefy", kAbility},
                                    {1.0, "aldar", "PUTREFY", kAbility},
                                    {2.4, "Aldar", "Putrefy", kAbility},
                                    {5, "Borin", "Putrefy", kAbility},
                                    {7, "Aldar", "Putrefy", models::SwingType::None},
                                    {9, "Aldar", "Strike", kAbility}});
  // Aldar's casts begin at 0, 2.4 and 20 s, though the one at 20 is first in the ledger. The hit
  // at 1.0 joins the cast at 0. Borin's use, the swing of kind None and Strike don't count. Of the
  // two gaps the upper one, 20 - 2.4 = 17.6, is the answer.
  EXPECT_NEAR(abilityUses(mine, "Aldar", "putrefy").Gap, 17.6, 1e-9);
  EXPECT_EQ(abilityUses(mine, "Aldar", "putrefy").Count, 3);
  // Anyone's: 0, 2.4, 5 (Borin's), 20; gaps 2.4, 2.6, 15 give the middle one.
  EXPECT_EQ(abilityUses(mine, "", "Putrefy").Count, 4);
  EXPECT_NEAR(abilityUses(mine, "", "Putrefy").Gap, 2.6, 1e-9);
  // Two gaps give the upper one.
  EXPECT_NEAR(abilityUses(uses({{0, "A", "X", kAbility}, {3, "A", "X", kAbility}, {13, "A", "X", kAbility}}), "A", "X").Gap,
              10, 1e-9);
  // One use has no gap to measure, so Gap stays 0; the route reads that as no timer to suggest. A
  // name with no uses gives zeros for both.
  EXPECT_EQ(abilityUses(mine, "Aldar", "Strike"), (AbilityUses{.Count = 1, .Gap = 0}));
  EXPECT_EQ(abilityUses(mine, "Cara", "Putrefy"), (AbilityUses{}));
}

// ---- The routes ----------------------------------------------------------------------------

class FightTriggers : public testing::SavedFightsTest {
 protected:
  // A fight with Gorak in "Halls of Fate", and a trash fight there.
  void SaveGorak(std::vector<std::string> texts, std::vector<int64_t> at = {}) {
    // Both fights are in the same zone, so when fight 2 is refused it is for want of a named mob,
    // not of a zone. It starts 100 seconds after the first.
    SaveEarlier({SavedFight{.id = 1, .title = "Gorak", .zone = "Halls of Fate", .texts = std::move(texts),
                            .enemies = {"Gorak"}, .kind = "named", .at = std::move(at)},
                 SavedFight{.id = 2, .zone = "Halls of Fate", .start = testing::kFightStart + 100, .kind = "trash"}});
  }
  void StartEngine() {
    engine_ = triggers::NewEngine(Path("triggers.json"));
    // The folder has to be set before the reload, which reads from it, and the reload comes before
    // the server starts. Path keeps the guides in the scratch folder.
    engine_->Guides().SetTimelinesDir(Path("timelines"));
    engine_->Guides().ReloadTimelines();
    Start(engine_.get());
  }
  Response get(const std::string& target, std::initializer_list<std::pair<std::string, std::string>> headers) {
    return testing::Call(*server_, "GET", target, headers);
  }
  std::vector<std::string> guides() const {
    std::vector<std::string> out;
    // recursive_directory_iterator throws on a folder that isn't there, and the guides' folder may
    // not exist until something is written.
    if (!fs::exists(Path("timelines"))) return out;
    for (const auto& e : fs::recursive_directory_iterator(Path("timelines"))) out.push_back(e.path().string());
    return out;
  }

  std::shared_ptr<triggers::Engine> engine_;
};

// The template of a hit, as a story row hands it to the route; the first case of StoryRows shows
// its pattern and name.
const std::string kHitLine = "‹someone› hits ‹someone› for # (#%)";

TEST_F(FightTriggers, MakeTriggerSendsTheBuilderThePattern) {
  SaveGorak({"YOU hit Gorak for 100 crushing damage."});
  StartEngine();
  const std::string target = url("1", "/maketrigger?t=" + QueryEscape(kHitLine));
  Response w = get(target, {kSameOrigin});
  EXPECT_EQ(w.status, 200);
  // The body is empty because the whole answer is in the header. Its keys run in alphabetical
  // order, which lets the address below be compared as one string.
  EXPECT_EQ(w.body, "");
  EXPECT_EQ(w.headers.Get("HX-Redirect"),
            "/triggers?file=zones%2FHalls+of+Fate.md&hint=Made+from+a+line+of+the+fight%3A+the+first+name+in+it+is+"
            "the+player+group+%28%24player%29.+Check+the+pattern%2C+then+add+what+to+say%2C+sound+or+show.&name="
            "someone+hits+someone+for+N+%28N%25%29&new=1&pattern=%28%3F%3Cplayer%3E%5Cw%2B%29+hits+%5Cw%2B+for+%5B%5Cd%"
            "2C.%5D%2B+%5C%28%5B%5Cd%2C.%5D%2B%25%5C%29&section=0");
  // The GET itself wrote this guide, named after the zone, before anything was saved in the
  // builder. That is why the route cares where a request comes from.
  EXPECT_TRUE(fs::exists(Path("timelines/zones/Halls of Fate.md")));
  // Asked again, the section is there already and is found again.
  EXPECT_THAT(get(target, {{"Referer", "http://127.0.0.1:7182/encounters/x/1?view=story"}}).headers.Get("HX-Redirect"),
              HasSubstr("&section=0"));
}

TEST_F(FightTriggers, MakeTriggerServesOnlyTheDashboardsOwnPages) {
  SaveGorak({"YOU hit Gorak for 100 crushing damage."});
  StartEngine();
  const std::string target = url("1", "/maketrigger?t=" + QueryEscape(kHitLine));
  const std::vector<std::string> before = guides();
  // The refused cases include another port of this same PC, which counts as a different origin,
  // and same-site, which isn't close enough. A request with no header that tells its origin is
  // refused too, not let through.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"Sec-Fetch-Site", "cross-site"},
      {"Sec-Fetch-Site", "same-site"},
      {"Origin", "http://evil.example"},
      {"Referer", "http://evil.example/page"},
      {"Referer", "http://127.0.0.1:9999/"},
      {"X-None", "no header that tells"},
  };
  for (const auto& h : refused) {
    Response w = get(target, {h});
    EXPECT_EQ(w.status, 403) << h.first << ": " << h.second;
    EXPECT_THAT(w.body, HasSubstr("cross-origin request refused"));
    EXPECT_EQ(w.headers.Get("HX-Redirect"), "");
  }
  // A browser's own word wins over an address.
  EXPECT_EQ(get(target, {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://127.0.0.1:7182"}}).status, 403);
  // This compares the files on disk, since a refusal that came after the write would still answer
  // 403.
  EXPECT_EQ(guides(), before);
  // A matching Origin is enough without Sec-Fetch-Site. This request writes a guide, so it has to
  // come after the comparison above.
  EXPECT_NE(get(target, {{"Origin", "http://127.0.0.1:7182"}}).headers.Get("HX-Redirect"), "");
}

// Bound to every address, the dashboard lets another device on the
// network ask for none of the GETs that write, whatever it says of where
// the request comes from; this PC still may.
TEST_F(FightTriggers, TheWritingGetsRefuseOtherDevices) {
  SaveGorak({"YOU hit Gorak for 100 crushing damage."});
  // The same steps as StartEngine, written out because the server needs the wider bind address as
  // well.
  engine_ = triggers::NewEngine(Path("triggers.json"));
  engine_->Guides().SetTimelinesDir(Path("timelines"));
  engine_->Guides().ReloadTimelines();
  ServerOptions wide;
  wide.BindAddress = "0.0.0.0";
  Start(engine_.get(), wide);
  // Both are GETs that write: the first adds a boss section to the zone's guide, the second makes
  // a new guide called Mine.
  const std::string targets[] = {
      url("1", "/maketrigger?t=" + QueryEscape(kHitLine)),
      "/triggers?new=1&guide=new&kind=always&title=Mine&go=1",
  };
  auto ask = [&](const std::string& method, const std::string& target, const std::string& peer) {
    Request r;
    r.method = method;
    r.target = target;
    r.peer = peer;
    // Host, Origin and Referer agree and Sec-Fetch-Site says same-origin, so the request looks
    // like one from the dashboard's own page. Only the peer address tells the other device from
    // this PC.
    r.headers.Set("Host", "192.168.1.2:7182");
    r.headers.Set("Sec-Fetch-Site", "same-origin");
    r.headers.Set("Origin", "http://192.168.1.2:7182");
    r.headers.Set("Referer", "http://192.168.1.2:7182/encounters");
    r.headers.Set("HX-Request", "true");
    r.headers.Set("HX-Target", "guidePane");
    Response w;
    server_->Handle(r, w);
    return w;
  };
  const std::vector<std::string> before = guides();
  for (const std::string& target : targets) {
    // HEAD is asked as well, because a HEAD answered by the GET handler would write just the same.
    for (const std::string method : {"GET", "HEAD"}) {
      const Response w = ask(method, target, "192.168.1.5");
      EXPECT_EQ(w.status, 403) << method << " " << target;
      EXPECT_EQ(w.body, "Only the PC Vantorel runs on can do that\n") << target;
    }
  }
  EXPECT_EQ(guides(), before);
  // From this PC both write.
  EXPECT_NE(ask("GET", targets[0], "127.0.0.1").headers.Get("HX-Redirect"), "");
  // ::1 is the loopback address of IPv6 and has to count as this PC, like 127.0.0.1.
  EXPECT_EQ(ask("GET", targets[1], "::1").status, 200);
  EXPECT_TRUE(fs::exists(Path("timelines/zones/Halls of Fate.md")));
  EXPECT_TRUE(fs::exists(Path("timelines/general/Mine.md")));
}

TEST_F(FightTriggers, MakeTriggerBadges) {
  SaveGorak({"YOU hit Gorak for 100 crushing damage."});
  Start();
  const std::string t = "?t=" + QueryEscape(kHitLine);
  auto badge = [](std::string_view text) { return fmt::format("<span class=\"badge badge-error\">{}</span>", text); };
  // No engine was given to Start, so the first check answers before the fight is looked up. The
  // apostrophe arrives as &#39; because the badge escapes its text.
  EXPECT_EQ(get(url("1", "/maketrigger" + t), {kSameOrigin}).body, badge("Triggers aren&#39;t running"));
  // The store and the server of the first Start are dropped before the second one makes its own.
  // The saved fights outlast them, as the cases below read fights 1 and 2.
  store_.reset();
  server_.reset();

  testing::FakeTriggers fake;
  // The fake claims to have added Gorak's section to this file but lists no files, so the search
  // for the section comes up empty in the last case.
  fake.boss = {.File = "zones/Halls of Fate.md", .Section = "Gorak", .Added = true};
  Start(&fake);
  struct Case {
    std::string target;
    std::string want;
  };
  // The cases follow the handler's checks in order, each passing those before it: no line, no such
  // fight, no named mob, no section.
  const Case cases[] = {
      {url("1", "/maketrigger"), "Triggers aren&#39;t running"},
      {url("9", "/maketrigger" + t), "That fight isn&#39;t there"},
      {"/encounters/live/0/maketrigger" + t, "That fight isn&#39;t there"},
      {url("2", "/maketrigger" + t), "No named mob or zone in this fight to put a trigger under"},
      // The engine named a file it hasn't loaded.
      {url("1", "/maketrigger" + t), "Couldn&#39;t find the section for Gorak in zones/Halls of Fate.md"},
  };
  for (const Case& c : cases) {
    Response w = get(c.target, {kSameOrigin});
    // A badge comes with status 200 because htmx, unless told otherwise, doesn't swap the body of
    // a 4xx answer into the page.
    EXPECT_EQ(w.status, 200) << c.target;
    EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(w.body, badge(c.want)) << c.target;
  }
  // A section that names a class doesn't answer for the boss.
  fake.files = {guideFile("zones/Halls of Fate.md", "# Halls\n\n## Gorak [Warlock]\n\n```timeline\nstart engage \"Gorak\"\n```\n")};
  EXPECT_EQ(get(url("1", "/maketrigger" + t), {kSameOrigin}).body,
            badge("Couldn&#39;t find the section for Gorak in zones/Halls of Fate.md"));
  fake.boss = {};
  fake.files.clear();
}

// The line made into a pattern reads in the builder, is saved, and the
// engine's compiled guide then catches the very line: the story says so.
TEST_F(FightTriggers, AMadeTriggerCatchesItsLine) {
  // The second line carries the game's link markup around the speaker's name. The template
  // expected below has only "Gorak", with the player's name and the numbers replaced by their
  // marks.
  SaveGorak({"YOU hit Gorak for 100 crushing damage.", R"(\aNPC 77 Gorak:Gorak\/a says, "Aldar, burn for 5 (10%) turns!")"});
  StartEngine();
  const std::string story = Get(url("1", "?view=story")).body;
  const std::string tmpl = R"(Gorak says, "‹someone›, burn for # (#%) turns!")";
  const std::string make = url("1", "/maketrigger?t=" + QueryEscape(tmpl));
  ASSERT_THAT(story, HasSubstr("hx-get=\"" + make + "\""));
  // Nothing may catch the line yet, or the check at the end would prove nothing.
  EXPECT_THAT(story, Not(HasSubstr("class=\"story-caught\"")));

  const std::string to = get(make, {kSameOrigin}).headers.Get("HX-Redirect");
  ASSERT_THAT(to, HasSubstr("/triggers?"));
  // The address from the redirect becomes the builder's request, as the browser would send it, so
  // the escaped pattern is also tested on its way back.
  Request builder;
  builder.method = "GET";
  builder.target = to;
  const GuideSource src{.Triggers = engine_.get(), .Zone = {}, .CardLint = {}};
  const std::string file = "zones/Halls of Fate.md";
  // The guide's text is read after the redirect because the make-trigger request is what created
  // the file and its section 0.
  auto text = engine_->Guides().TimelineFileText(file);
  ASSERT_TRUE(text);
  GuidePaneView pane = newTriggerPane(src, file, *text, 0, builder);
  ASSERT_TRUE(pane.Trigger) << pane.Err << pane.Message;
  GuideTriggerView& v = *pane.Trigger;
  EXPECT_EQ(v.Trigger.StartOn, "emote");
  EXPECT_EQ(v.Trigger.Pattern, R"(Gorak says, "(?<player>\w+), burn for [\d,.]+ \([\d,.]+%\) turns!")");
  // The spoken text uses the player group that the pattern has just captured. The made trigger
  // comes without anything to say, sound or show, which is what its hint asks the player to add.
  v.Trigger.TTS = "Run, ${player}";
  const TriggerCheck check = checkTrigger(file, *text, 0, -1, v.textOf(*text), false);
  ASSERT_TRUE(check.Check.OK) << check.Check.Msg;
  // check.Text is the guide's whole text with the trigger worked in, so saving it replaces the
  // file and keeps the section.
  ASSERT_TRUE(engine_->Guides().SaveTimelineFile(file, check.Text));

  // A guide with an error wouldn't catch the line, so this points to the cause before the story is
  // asked.
  for (const triggers::TimelineFile& f : engine_->Guides().TimelineFiles()) EXPECT_EQ(f.Err, "") << f.Name;
  EXPECT_THAT(Get(url("1", "?view=story")).body, HasSubstr("<small class=\"story-caught\" title=\"A trigger or a timeline "
                                                          "line in your guides reacts to this line\">in Gorak</small>"));
}

TEST_F(FightTriggers, ATimerFromAnAbility) {
  // Casts at 0, 1 (the same cast), 3 and 21 s: gaps 3 and 18.
  const std::string putrefy = "Aldar's Putrefy hits Gorak for 100 disease damage.";
  // By time: Putrefy at 0, 1, 3 and 21 s, Doom at 2 and 97, Borin's Strike at 40 and Aldar's at
  // 50. Each text goes with the number at the same place in the second list.
  SaveGorak({putrefy, putrefy, "Aldar's Doom hits Gorak for 10 crushing damage.", putrefy, putrefy,
             "Borin's Strike hits Gorak for 10 crushing damage.", "Aldar's Strike hits Gorak for 10 crushing damage.",
             "YOU hit Gorak for 100 crushing damage.", "Aldar's Doom hits Gorak for 10 crushing damage."},
            {0, 1, 2, 3, 21, 40, 50, 70, 97});
  // No engine is needed here: this route reads the fight and fills in an address, and writes
  // nothing.
  Start();
  auto to = [&](std::string_view query) {
    Response w = Get("/triggers/from-ability?" + std::string(query) + "&session=" + kEarlier + "&id=1");
    EXPECT_EQ(w.status, 200) << query << w.body;
    return w.headers.Get("HX-Redirect");
  };
  // The server doesn't take Aldar for its player here, so the address has no by=me and the hint
  // explains how to narrow the trigger to Aldar. Of the gaps 3 and 18 the upper is taken; 18 / 5 =
  // 3.6 makes the warning 4.
  EXPECT_EQ(to("a=Putrefy&c=Aldar"),
            "/triggers?ability=Putrefy&hint=Aldar+used+Putrefy+3+times+in+this+fight%2C+about+every+18s%2C+so+the+"
            "timer+starts+at+that.+Change+it+to+the+ability%27s+real+recast+or+duration.+It+listens+for+anyone+using+"
            "Putrefy%3B+to+make+it+only+Aldar%27s%2C+Edit+as+code+and+write+by+%22Aldar%22.&new=1&timer=18&warn=4");
  // No combatant: the player's own.
  EXPECT_EQ(to("a=Putrefy&c="),
            "/triggers?ability=Putrefy&by=me&hint=You+used+Putrefy+3+times+in+this+fight%2C+about+every+18s%2C+so+"
            "the+timer+starts+at+that.+Change+it+to+the+ability%27s+real+recast+or+duration.&new=1&timer=18&warn=4");
  // Doom's two uses are 97 - 2 = 95 s apart, so the hint says 1:35 while the timer key keeps plain
  // seconds. A fifth of that is 19, and the warning stops at 5.
  const std::string doom = to("a=Doom");
  EXPECT_THAT(doom, HasSubstr("+2+times+in+this+fight%2C+about+every+1%3A35%2C+so+the+timer"));
  EXPECT_THAT(doom, HasSubstr("&new=1&timer=95&warn=5"));
  // Any case finds the combatant; one use gives no timer.
  EXPECT_THAT(to("a=Strike&c=aldar"), HasSubstr("?ability=Strike&hint=aldar+used+Strike+once+in+this+fight%2C+so+"
                                                "there%27s+no+length+to+suggest%3B+enter+the+recast+or+duration.+It+"
                                                "listens"));
  EXPECT_THAT(to("a=Strike&c=aldar"), Not(HasSubstr("timer=")));
  // No use was found, so there is no timer and nothing to explain, yet the hint key is still
  // there, empty.
  EXPECT_EQ(to("a=Nothing"), "/triggers?ability=Nothing&by=me&hint=&new=1");
  // A name with quotes in it is shown as it is in the sentence, but escaped with backslashes where
  // it is to be written as code.
  EXPECT_EQ(to("a=Nothing&c=Borin+%22B%22"),
            "/triggers?ability=Nothing&hint=It+listens+for+anyone+using+Nothing%3B+to+make+it+only+Borin+%22B%22%27s%"
            "2C+Edit+as+code+and+write+by+%22Borin+%5C%22B%5C%22%22.&new=1");

  // The fight named here exists, so the 400 is for the empty ability alone.
  Response w = Get("/triggers/from-ability?a=&session=" + kEarlier + "&id=1");
  EXPECT_EQ(w.status, 400);
  EXPECT_THAT(w.body, HasSubstr("no ability"));
  // An unknown id, an id that isn't a fight's and a session called ".." all get the same answer as
  // a fight that isn't there.
  for (const std::string& q : {"id=9&session=" + kEarlier, "id=zone-1&session=" + kEarlier, std::string("id=1&session=..")}) {
    w = Get("/triggers/from-ability?a=Putrefy&" + q);
    EXPECT_EQ(w.status, 404) << q;
    EXPECT_THAT(w.body, HasSubstr("encounter not found"));
  }
}

}  // namespace
}  // namespace vantorel::web
