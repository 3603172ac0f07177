/*
 * Drives the zone card through its public methods against a fake trigger engine: guides are parsed
 * from text, fights are built from events, and the card is checked as a struct and as JSON. The
 * fixture's card reads the engine and the zone anew for each view, so a test can change either
 * between two calls. The stay lives in the family object, so a case that needs an empty one drops
 * card_ and lets card() build another. The last test checks the HTML of notes without the fixture.
 */
#include "web/zone_card.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_record.h"
#include "models/encounter.h"
#include "testsupport/events.h"
#include "timeline/guide.h"
#include "web/testing/fakes.h"

namespace vantorel::web {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The guide's zone line names only "Every Sunset"; the rest of this name and the [Heroic] version
// must not keep it from fitting.
constexpr const char* kZone = "Vaashkaani: Every Sunset [Heroic]";

// The zone's guide: a boss for the zone's version, the same boss for
// another version, a boss only for raids, a class's section and a section
// of code alone.
constexpr const char* kSunset = R"(---
zone: Every Sunset
---
# Sunset

Clear the left wing first. ![map](images/map.png)

## Grimgut [Heroic]
Tank him facing away.
```timeline
start engage "Grimgut"
```

## Grimgut [Raid]
Raid notes.

## Vorlaxa [Raid]
Only in the raid.

## Fury calls [Fury]
Heal the tank.

## Blockboss
```timeline
start engage "Blockboss"
```
)";

class ZoneCard : public ::testing::Test {
  // Public: the cases below play on the fixture from lambdas.
 public:
  ZoneCard() {
    add("zones/sunset.md", kSunset);
    // Nothing fits the Heroic zone and there are no notes: left off.
    add("zones/empty.md", "---\nzone: Every Sunset\n---\n# Empty\n\n## Grimgut [Raid]\nRaid only.\n");
    // No zone line: general and class guides are for no zone.
    add("general.md", "# Everywhere\n\nNotes for every zone.\n\n## Grimgut\nAnywhere.\n");
    add("class.md", "---\nclass: Fury\n---\n# Fury\n\nHeal.\n");
    // Marked off, and one that failed to load.
    add("zones/off.md", "---\nzone: Every Sunset\n---\n# Off\n#off\n\nOff notes.\n");
    // No Guide pointer here, only an error text, so the card must pass over the entry without
    // reading a guide.
    engine_.files.push_back({.Name = "zones/broken.md", .Err = "line 3: nope"});
    // Not Fury, so the [Fury] section stays off until a test changes the class.
    engine_.cls = {"Warden", "spells"};
  }

  // A gtest ASSERT needs a function returning void and leaves only that function: on a guide that
  // doesn't parse, the file is not added and the caller goes on.
  void add(const std::string& name, const std::string& text) {
    auto g = timeline::ParseGuide(text);
    ASSERT_TRUE(g) << name << ": " << g.error().String();
    engine_.files.push_back({.Name = name, .Guide = std::make_shared<const timeline::Guide>(std::move(*g))});
  }

  // Built on first use, so a test may set zone_ and engine_ before. One fake serves as both engine
  // faces, and the lambda reads zone_ at the time of the call.
  ZoneCardFamily& card() {
    if (!card_) {
      card_ = std::make_unique<ZoneCardFamily>(ZoneCardFamily::Deps{
          .Zone = [this] { return zone_; }, .Alerts = &engine_, .Guides = &engine_});
    }
    return *card_;
  }

  // fight is a fight in the zone against named mobs; its outcome comes
  // from its events.
  std::unique_ptr<models::Encounter> fight(std::vector<std::string> mobs, std::string outcome,
                                          std::string zone = kZone) {
    auto f = models::NewEncounter(zone, testsupport::At(0));
    f->Title = mobs.empty() ? std::string("a gorge rat") : mobs.front();
    f->Kind = mobs.empty() ? "trash" : "named";
    f->Bosses = mobs;
    // At(0) to At(30) makes the length of 30 seconds that the JSON in the pulls test expects.
    f->EndTime = testsupport::At(30);
    f->LastEventTime = f->EndTime;
    f->Combatants.insert_or_assign("Ann", models::NewCombatantStats("Ann", true));
    f->Prove("Ann");
    const std::string mob = f->Title;
    f->Combatants.insert_or_assign(mob, models::NewCombatantStats(mob, false));
    std::vector<models::CombatEvent> events = {testsupport::Hit(1, "Ann", mob, 100)};
    if (outcome == "kill") events.push_back(testsupport::Kill(20, "Ann", mob));
    if (outcome == "wipe") events.push_back(testsupport::Kill(20, mob, "Ann"));
    if (outcome == "reset") events.push_back(testsupport::Hit(29, "Ann", mob, 1));
    for (const models::CombatEvent& e : events) f->Events.Append(e, f->Events.Len());
    return f;
  }

  bool fought(const std::string& boss, const std::string& outcome, const std::string& url = "") {
    return card().stayFought(*fight({boss}, outcome), url);
  }

  // section finds a section of the card by guide file and name.
  static const ZoneCardSection* section(const ZoneCardView& v, std::string_view file, std::string_view name) {
    // A found section is a pointer into v, so the caller must hold the view as long as it uses the
    // result.
    for (const ZoneCardGuide& g : v.Guides) {
      if (g.File != file) continue;
      for (const ZoneCardSection& s : g.Sections) {
        if (s.Name == name) return &s;
      }
    }
    return nullptr;
  }

  static std::vector<std::string> outcomes(const ZoneCardSection* s) {
    std::vector<std::string> out;
    if (s != nullptr) {
      for (const ZoneCardPull& p : s->Pulls) out.push_back(p.Outcome);
    }
    return out;
  }

  testing::FakeTriggers engine_;
  std::string zone_ = kZone;
  // Declared after engine_ and zone_, so it is destroyed before them; the family holds pointers to
  // the one and reads the other.
  std::unique_ptr<ZoneCardFamily> card_;
};

TEST_F(ZoneCard, UnknownZoneHasNoGuides) {
  zone_ = "Unknown Zone";
  EXPECT_EQ(core::ToJSON(card().zoneCardView()), R"({"zone":"","guides":[],"editor":"/editor"})");
  // Without any dependency the zone is empty from the start, and the card comes out the same as
  // for "Unknown Zone".
  ZoneCardFamily alone({});
  EXPECT_EQ(core::ToJSON(alone.zoneCardView()), R"({"zone":"","guides":[],"editor":"/editor"})");
}

TEST_F(ZoneCard, ShowsTheGuidesThatFitTheZoneVersionAndClass) {
  const ZoneCardView v = card().zoneCardView();
  EXPECT_EQ(v.Zone, kZone);
  ASSERT_EQ(v.Guides.size(), 1u);
  const ZoneCardGuide& g = v.Guides[0];
  EXPECT_EQ(g.Title, "Sunset");
  EXPECT_EQ(g.File, "zones/sunset.md");
  EXPECT_EQ(g.URL, "/editor?file=zones%2Fsunset.md");
  // The picture is gone from the notes; the text stays.
  EXPECT_EQ(g.Notes, "<p>Clear the left wing first. </p>\n");
  // Name and tags are joined by a space, so a section without tags keeps a trailing one:
  // "Blockboss ".
  std::vector<std::string> names;
  for (const ZoneCardSection& s : g.Sections) names.push_back(s.Name + " " + s.Tags);
  // Raid sections and another class's are left off; a section of code
  // alone stays.
  EXPECT_THAT(names, ElementsAre("Grimgut [Heroic]", "Blockboss "));
  const std::string json = core::ToJSON(v);
  // The closing brace right after the name shows that empty notes, tags and pulls and false marks
  // are left out of the JSON.
  EXPECT_THAT(json, HasSubstr(R"({"name":"Blockboss"})"));
  EXPECT_THAT(json, HasSubstr(R"("notes":"\u003cp\u003eTank him facing away.\u003c/p\u003e\n")"));

  // A guide without a title is named by its file; the class decides.
  auto untitled = timeline::ParseGuide("---\nzone: Sunset\n---\n\n## Fury calls [Fury]\nHeal.\n");
  ASSERT_TRUE(untitled);
  engine_.files = {{.Name = "zones/my sunset.md", .Guide = std::make_shared<const timeline::Guide>(*untitled)}};
  // For a Warden the only section doesn't fit and there are no notes, so the whole guide goes.
  EXPECT_TRUE(card().zoneCardView().Guides.empty());
  engine_.cls = {"Fury", "you"};
  const ZoneCardView fury = card().zoneCardView();
  ASSERT_EQ(fury.Guides.size(), 1u);
  EXPECT_EQ(fury.Guides[0].Title, "my sunset");
  EXPECT_EQ(fury.Guides[0].URL, "/editor?file=zones%2Fmy+sunset.md");
}

// Notes from a shared guide whose pictures hold links: the card is drawn
// with their text, and a refused picture takes nothing else with it.
TEST_F(ZoneCard, NotesWithLinksInRefusedPicturesAreDrawn) {
  engine_.files.clear();
  add("zones/shared.md",
      "---\nzone: Every Sunset\n---\n# Shared\n\n![[a](b)](javascript:x)\n\n"
      "## Grimgut [Heroic]\n![x [a](b)](data:x) ![[a](javascript:b)](javascript:x)\n");
  // Drawn twice, since the second view must render the same notes from the same parsed guide.
  for (int i = 0; i < 2; ++i) {
    const ZoneCardView v = card().zoneCardView();
    ASSERT_EQ(v.Guides.size(), 1u);
    EXPECT_EQ(v.Guides[0].Notes, "<p>a</p>\n");
    const ZoneCardSection* s = section(v, "zones/shared.md", "Grimgut");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Notes, "<p>x a a</p>\n");
  }
}

TEST_F(ZoneCard, CountsPullsDuringTheStay) {
  struct Case {
    std::string name;
    std::function<void(ZoneCard&)> play;
    std::vector<std::string> pulls;  // on Grimgut [Heroic]
    bool dead = false;
    bool last = false;
  };
  const Case cases[] = {
      {"a wipe then a kill", [](ZoneCard& t) {
         EXPECT_TRUE(t.fought("Grimgut", "wipe", "/encounters/s/1"));
         EXPECT_TRUE(t.fought("Grimgut", "kill", "/encounters/s/2"));
       }, {"wipe", "kill"}, true, true},
      {"a wipe alone leaves the boss open", [](ZoneCard& t) { t.fought("Grimgut", "wipe"); }, {"wipe"}, false, true},
      {"the latest pull elsewhere takes the mark", [](ZoneCard& t) {
         t.fought("Grimgut", "reset");
         t.fought("Blockboss", "kill");
       }, {"reset"}, false, false},
      {"a zone differing in case keeps the stay", [](ZoneCard& t) {
         t.fought("Grimgut", "kill");
         t.card().enterZone("VAASHKAANI: every sunset [heroic]");
       }, {"kill"}, true, true},
      {"another zone starts over", [](ZoneCard& t) {
         t.fought("Grimgut", "kill");
         // The view taken afterwards is for kZone again, which starts a further stay; coming back
         // doesn't bring the kill back.
         t.card().enterZone("Elsewhere");
       }, {}, false, false},
      {"a fight without named mobs is not kept", [](ZoneCard& t) {
         EXPECT_FALSE(t.card().stayFought(*t.fight({}, "kill"), ""));
       }, {}, false, false},
      {"a fight of another zone is not kept", [](ZoneCard& t) {
         EXPECT_FALSE(t.card().stayFought(*t.fight({"Grimgut"}, "kill", "Elsewhere [Heroic]"), ""));
       }, {}, false, false},
      {"bosses of sections not on the card add nothing", [](ZoneCard& t) {
         // Both fights are recorded, as stayFought looks at zone and mobs alone; the view then
         // finds no shown section for them.
         EXPECT_TRUE(t.fought("Vorlaxa", "kill"));
         EXPECT_TRUE(t.fought("Fury calls", "kill"));
       }, {}, false, false},
      {"the 201st fight drops the first", [](ZoneCard& t) {
         // One kill and 200 wipes make 201; with the oldest dropped, the kill is gone and the boss
         // counts as alive.
         t.fought("Grimgut", "kill");
         for (int i = 0; i < 200; ++i) t.fought("Grimgut", "wipe");
       }, std::vector<std::string>(200, "wipe"), false, true},
  };
  for (const Case& c : cases) {
    // A new family means an empty stay, so the cases don't depend on their order.
    card_.reset();
    zone_ = kZone;
    c.play(*this);
    const ZoneCardView v = card().zoneCardView();
    const ZoneCardSection* s = section(v, "zones/sunset.md", "Grimgut");
    // The section is on the card even with no pulls, so null means the section itself was not
    // shown.
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(outcomes(s), c.pulls) << c.name;
    EXPECT_EQ(s->Dead, c.dead) << c.name;
    EXPECT_EQ(s->Last, c.last) << c.name;
  }
  // Pulls keep their length and page.
  card_.reset();
  fought("Grimgut", "wipe", "/encounters/s/1");
  const ZoneCardView v = card().zoneCardView();
  const ZoneCardSection* s = section(v, "zones/sunset.md", "Grimgut");
  ASSERT_NE(s, nullptr);
  // "dead" is absent because a wipe leaves it false.
  EXPECT_EQ(core::ToJSON(*s),
            R"({"name":"Grimgut","tags":"[Heroic]","notes":"\u003cp\u003eTank him facing away.\u003c/p\u003e\n",)"
            R"("last":true,"pulls":[{"outcome":"wipe","seconds":30,"url":"/encounters/s/1"}]})");
}

TEST(GuideNotes, AreSafeHTML) {
  EXPECT_EQ(guideNotes(" \n\t "), "");
  // Taking out the picture leaves the spaces on both sides, hence two between a and b. The raw tag
  // is already a comment by the time pictures are stripped.
  EXPECT_EQ(guideNotes("a ![x](p.png) b <img src=x onerror=alert(1)>"), "<p>a  b <!-- raw HTML omitted --></p>\n");
  const std::string hostile = guideNotes(
      "[x](javascript:alert(1)) <a href=\"javascript:alert(1)\">y</a> <a hx-get=\"/api/x\">z</a> [ok](https://example.org)");
  EXPECT_THAT(hostile, Not(HasSubstr("javascript")));
  EXPECT_THAT(hostile, Not(HasSubstr("hx-")));
  EXPECT_THAT(hostile, HasSubstr(R"(<a href="https://example.org">ok</a>)"));
}

}  // namespace
}  // namespace vantorel::web
