/*
 * Tests the trigger builder at two levels: its functions are called directly on guide text, and
 * its routes are posted to through a server. Most route tests write guide files with put, take a
 * pane's fields and hash with opened, change some fields, and post them. They then compare the
 * answer, its HX headers and the file on disk. The order matters: opened hashes the file as it is
 * at that moment, so a later put can make the form stale, which several tests do on purpose. One
 * test swaps the engine for a fake whose second edit fails.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "testsupport/scratch_dir.h"
#include "timeline/guide_edit.h"
#include "triggers/engine.h"
#include "web/testing/fakes.h"
#include "web/funcs.h"
#include "web/server.h"
#include "web/testing/client.h"
#include "web/triggers_builder.h"

namespace vantorel::web {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::kForm;
using testing::kOrigin;
using testsupport::ReadAll;

// Every fixture's engine gets this one clock at a set instant, so the day a test runs on can't
// change its result.
const core::ManualClock kWall(core::Time::FromUnix(1800000000));

// For calling newTriggerPick directly, without the server in between; it carries no headers.
Request get(std::string target) {
  Request r;
  r.method = "GET";
  r.target = std::move(target);
  return r;
}

// Encodes both keys and values, since the fields hold line breaks, quotes and ampersands when a
// trigger is posted as code.
std::string form(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + QueryEscape(k) + "=" + QueryEscape(v);
  return out;
}

// Section 0 is Grimgut, and its triggers are Marked at 0 and Slam at 1; the section's own timeline
// block isn't counted as one. Tests rely on these positions, so a trigger added at the end becomes
// 2.
constexpr std::string_view kVault =
    "---\nzone: Vault of Tides\n---\n# Vault of Tides\n\n"
    "## Grimgut\n\n```timeline\nstart engage \"Grimgut\"\n```\n\n"
    "### Marked\n\n```timeline\ntrigger line /is marked/ tts \"Run\"\n```\n\n"
    "### Slam\n\n```timeline\ntrigger line /slams/ sound chime\n```\n";

// TriggerBuilder is a real engine over a scratch guides folder, the dashboard over
// it, and the zone the tracker is in.
class TriggerBuilder : public testsupport::ScratchDir {
 protected:
  // The guides folder must exist before the engine is pointed at it. The empty config file is for
  // the server, which stores new Live page cards there.
  void SetUp() override {
    fs::create_directories(Path("timelines"));
    engine_ = triggers::NewEngine(Path("triggers.json"), nullptr, kWall);
    engine_->Guides().SetTimelinesDir(Path("timelines"));
    std::ofstream(Path("config.json")) << "{}\n";
  }

  // Writes behind the engine's back, as another program would, and then makes it read the folder
  // again. The binary mode keeps line ends as given, so the files can be compared byte for byte.
  // The stream is a temporary, closed at the end of its statement, before the reload.
  void put(std::string_view name, std::string_view text) {
    const fs::path p = Path("timelines/" + std::string(name));
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    engine_->Guides().ReloadTimelines();
  }
  // Reads the disk and not the engine, so it shows what was really written.
  std::string file(std::string_view name) const { return ReadAll(Path("timelines/" + std::string(name))); }
  // Counts the earlier versions kept when a guide is changed. Before the first such change the
  // folder may be missing, which counts as none.
  size_t history() const {
    size_t n = 0;
    if (!fs::exists(Path("timelines-history"))) return 0;
    for (const auto& e : fs::recursive_directory_iterator(Path("timelines-history"))) n += e.is_regular_file();
    return n;
  }
  bool exists(std::string_view name) const { return fs::exists(Path("timelines/" + std::string(name))); }

  // Uses the same engine as the server, so panes made here and posts sent there see the same
  // guides. The zone is read when asked for, so a test can change zone_ at any time.
  GuideSource source() const {
    return GuideSource{.Triggers = engine_.get(), .Zone = [this] { return zone_; }, .CardLint = {}};
  }

  // Made on first use and kept for the rest of the test, so tests that only call functions never
  // start one.
  Server& server() {
    if (!server_) {
      ServerPorts ports;
      ports.Triggers = engine_.get();
      auto s = NewServer({.ConfigPath = Path("config.json")}, std::move(ports));
      EXPECT_TRUE(s) << s.error().message();
      server_ = std::move(*s);
    }
    return *server_;
  }
  // Posts come from the dashboard's own origin unless a test passes another one.
  Response post(std::string target, std::string body, std::pair<std::string, std::string> origin = kOrigin) {
    return testing::Call(server(), "POST", std::move(target), {kForm, origin}, std::move(body));
  }

  // opened is the builder form of a saved item, as its pane sends it.
  std::map<std::string, std::string> opened(std::string_view name, int64_t section, int64_t item) {
    // The hash comes from the file as it is now. A put after this call that changes the item's
    // lines makes the returned form stale.
    GuidePaneView p = triggerPane(source(), name, file(name), section, item, "");
    EXPECT_TRUE(p.Trigger) << p.Err << p.Message;
    if (!p.Trigger) return {};
    const GuideTriggerView& v = *p.Trigger;
    std::map<std::string, std::string> f = {
        {"file", std::string(name)}, {"section", std::to_string(section)}, {"trigger", std::to_string(item)},
        {"hash", v.Hash}, {"title", v.Title}, {"sectionName", v.SectionName}, {"tags", v.Tags},
        {"timerName", v.TimerName}, {"name", v.Trigger.Name}, {"notes", v.Notes}};
    // The mode decides which fields the server reads, so only that mode's are sent. Timer fields
    // and colours are left out, which suits the guides here because their triggers have none.
    if (v.AsText) {
      f["mode"] = "text";
      f["text"] = v.Text;
    } else {
      f["mode"] = "form";
      f["startOn"] = v.Trigger.StartOn;
      f["pattern"] = v.Trigger.Pattern;
      f["ability"] = v.Trigger.Ability;
      f["tts"] = v.Trigger.TTS;
      f["sound"] = v.Trigger.Sound;
      f["barText"] = v.Trigger.BarText;
    }
    return f;
  }

  // The zone the tracker reports; empty means it isn't known.
  std::string zone_;
  std::shared_ptr<triggers::Engine> engine_;
  std::unique_ptr<Server> server_;
};

// ---- Placing a new trigger -------------------------------------------------------------

TEST_F(TriggerBuilder, PlacingANewTrigger) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> guides;  // there before
    std::string zone;                           // the tracker's
    std::string query;                          // after "/triggers?new=1&go=1"
    std::string wantFile;
    std::string wantText;  // of wantFile; empty: unchanged
    std::string wantSectionName;
    bool wantChanged = false;
    std::vector<std::string> wantFiles;  // every guide file afterwards
  };
  const std::string vault(kVault);
  // The names show what is kept and what is dropped. "Halls of Fate [Heroic]" gives zones/Halls of
  // Fate.md and the same short name inside it. "Gerion: Realm" becomes "Gerion - Realm" in the
  // file name only, while its text keeps the colon. Zones and headings are also found whatever
  // their case: "vault of tides" and "grimgut" reach the guide that is there.
  const std::vector<Case> cases = {
      {"nothing known: an always-on guide of that name", {}, "", "", "general/My triggers.md",
       "# My triggers\n\n## My triggers\n", "My triggers", true, {"general/My triggers.md"}},
      {"the zone's guide and its first section", {{"zones/vault.md", vault}}, "Vault of Tides [Heroic]", "",
       "zones/vault.md", "", "Grimgut", false, {"zones/vault.md"}},
      {"a new zone guide where one exists: its section is found",
       {{"zones/vault.md", vault}}, "", "&guide=new&kind=zone&zone=vault%20of%20tides&heading=grimgut",
       "zones/vault.md", "", "Grimgut", false, {"zones/vault.md"}},
      {"a new zone guide where one exists: its section is added",
       {{"zones/vault.md", vault}}, "", "&guide=new&kind=zone&zone=Vault%20of%20Tides&heading=%23%23%20Adds",
       "zones/vault.md", vault + "\n## Adds\n", "Adds", true, {"zones/vault.md"}},
      {"a zone's version stays out of the file", {}, "", "&guide=new&kind=zone&zone=Halls%20of%20Fate%20%5BHeroic%5D&heading=%23%23%20Boss",
       "zones/Halls of Fate.md", "---\nzone: Halls of Fate\n---\n\n# Halls of Fate\n\n## Boss\n", "Boss", true,
       {"zones/Halls of Fate.md"}},
      {"a colon in a zone's name", {}, "", "&guide=new&kind=zone&zone=Gerion%3A%20Realm&heading=Adds",
       "zones/Gerion - Realm.md", "---\nzone: Gerion: Realm\n---\n\n# Gerion: Realm\n\n## Adds\n", "Adds", true,
       {"zones/Gerion - Realm.md"}},
      {"a class guide is named after its class", {}, "", "&guide=new&kind=class&class=Shaman",
       "classes/Shaman.md", "---\nclass: Shaman\n---\n\n# Shaman\n\n## Shaman\n", "Shaman", true,
       {"classes/Shaman.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder. The reload after the puts is needed for cases that
    // put nothing, or the engine would still know the guides of the case before.
    fs::remove_all(Path("timelines"));
    fs::create_directories(Path("timelines"));
    for (const auto& [name, text] : c.guides) put(name, text);
    engine_->Guides().ReloadTimelines();
    zone_ = c.zone;
    const GuidePaneView p = newTriggerPick(source(), get("/triggers?new=1&go=1" + c.query));
    ASSERT_TRUE(p.Trigger) << p.Err << (p.Pick ? p.Pick->Err : "");
    EXPECT_EQ(p.Trigger->File, c.wantFile);
    EXPECT_EQ(p.Trigger->SectionName, c.wantSectionName);
    EXPECT_TRUE(p.Trigger->IsNew());
    EXPECT_EQ(p.Changed, c.wantChanged);
    // For a case with no wanted text, the guide has to equal what was put there, byte for byte.
    EXPECT_EQ(file(c.wantFile), c.wantText.empty() ? c.guides.at(c.wantFile) : c.wantText);
    // Lists the whole folder, so a stray second guide would fail the case too. No case expects
    // more than one file, so the order in which the folder is walked doesn't matter.
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Path("timelines"))) {
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), Path("timelines")).generic_string());
    }
    EXPECT_EQ(files, c.wantFiles);
  }
}

TEST_F(TriggerBuilder, PlacingRefusesWhatItCantPlace) {
  put("zones/vault.md", std::string(kVault));
  // An empty message marks a request that must succeed. That one creates general/Vault of
  // Tides.md, although a zone guide has the same title, and the check after the loop depends on
  // it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&guide=new&kind=zone&zone=Somewhere", "Name the first section: the boss it's for, or what its triggers do."},
      {"&guide=new&kind=zone&zone=%20", "Which zone? Give its name, as the game says it."},
      {"&guide=new&kind=class&class=Gnome", "Which class? Pick one, a pair (Shaman) or an archetype (Priest)."},
      {"&guide=new&kind=always&title=Vault%20of%20Tides",
       ""},  // a new file of another folder: allowed
      {"&guide=zones%2Fvault.md&section=new", "Name the section: the boss it's for, or what its triggers do."},
  };
  for (const auto& [query, want] : cases) {
    SCOPED_TRACE(query);
    const GuidePaneView p = newTriggerPick(source(), get("/triggers?new=1&go=1" + query));
    if (want.empty()) {
      EXPECT_TRUE(p.Trigger);
      continue;
    }
    // A refusal comes back as the picking form with its message, and Changed stays false because
    // nothing was written.
    ASSERT_TRUE(p.Pick);
    EXPECT_EQ(p.Pick->Err, want);
    EXPECT_FALSE(p.Changed);
  }
  // The same request as in the list above, now refused: the first one made the guide, and a second
  // always-on guide of that title would be in the same place.
  const GuidePaneView again = newTriggerPick(source(), get("/triggers?new=1&go=1&guide=new&kind=always&title=Vault%20of%20Tides"));
  ASSERT_TRUE(again.Pick);
  EXPECT_EQ(again.Pick->Err, "There's a guide called Vault of Tides already: pick it from the list.");
  EXPECT_EQ(file("zones/vault.md"), kVault);
}

// The prefills of a fight's story ride along every reload of the form and
// reach the builder and its address, keys sorted.
TEST_F(TriggerBuilder, CarriedKeysReachTheBuilder) {
  put("zones/vault.md", std::string(kVault));
  // Only pattern, name and hint are carried; "unrelated" has to be gone from the form and from the
  // address.
  const std::string carried = "&pattern=%5Ehe%20roars&name=Roar&hint=From%20the%20story&unrelated=x";
  const GuidePaneView form = newTriggerPick(source(), get("/triggers?new=1&guide=new&kind=zone" + carried));
  ASSERT_TRUE(form.Pick);
  std::vector<std::string> keys;
  for (const GuideCarry& c : form.Pick->Carry) keys.push_back(c.Key + "=" + c.Value);
  EXPECT_THAT(keys, ElementsAre("hint=From the story", "pattern=^he roars", "name=Roar"));
  const GuidePaneView reload = newTriggerPick(source(), get("/triggers?new=1&guide=zones%2Fvault.md" + carried));
  ASSERT_TRUE(reload.Pick);
  EXPECT_EQ(reload.Pick->Carry.size(), 3u);
  // A guide picked without a section starts at its first one.
  EXPECT_EQ(reload.Pick->Section, "0");

  const GuidePaneView p =
      newTriggerPick(source(), get("/triggers?new=1&go=1&guide=zones%2Fvault.md&section=0" + carried));
  ASSERT_TRUE(p.Trigger);
  // The go=1 that placed the trigger isn't in the address, so loading it again opens the builder
  // without placing anything.
  EXPECT_EQ(p.Push,
            "/triggers?file=zones%2Fvault.md&hint=From+the+story&name=Roar&new=1&pattern=%5Ehe+roars&section=0");
  EXPECT_EQ(p.Trigger->Trigger.Pattern, "^he roars");
  EXPECT_EQ(p.Trigger->Trigger.Name, "Roar");
  // A prefilled pattern opens as "emote". triggerFromForm turns that word back into an empty
  // StartOn, as its own test shows.
  EXPECT_EQ(p.Trigger->Trigger.StartOn, "emote");
  EXPECT_EQ(p.Trigger->Hint, "From the story");

  // The page itself answers the same, with the change signal and address.
  zone_ = "";
  // The headers are those htmx sends when it loads the pane. A GET with go=1 is enough to create
  // the guide.
  testing::Call(server(), "GET", "/triggers?new=1&go=1&guide=new&kind=always&title=Mine",
                {{"HX-Request", "true"}, {"HX-Target", "guidePane"}});
  EXPECT_TRUE(exists("general/Mine.md"));
}

// The order is checked too: the archetype comes first in its own list, followed by the classes and
// pairs within it.
TEST(ClassWords, FightersComeWithTheirPairs) {
  const std::vector<ClassWords> words = classWords();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].Archetype, "Fighter");
  EXPECT_THAT(words[0].Words, ElementsAre("Fighter", "Warrior", "Guardian", "Berserker", "Brawler", "Monk",
                                          "Bruiser", "Crusader", "Paladin", "Shadowknight"));
  EXPECT_EQ(words[1].Words.front(), "Priest");
  EXPECT_EQ(words[3].Archetype, "Mage");
}

// ---- The builder: form or code -----------------------------------------------------------

constexpr std::string_view kListHead = "# Mine\n\n## Mine\n\n";

// The form may show only what it can write back unchanged; anything else has to open as code with
// a reason. No engine is needed, since triggerPane is given the text.
TEST(Builder, WhatTheFormShowsAndWhatItShowsAsCode) {
  struct Case {
    std::string name;
    std::string item;
    std::string why;  // empty: the form shows it
  };
  // The cases sit close to the limit. One hidden vl line is fine but two hidden lines aren't; a
  // timer with a warning is fine but one per target isn't.
  const std::vector<Case> cases = {
      {"a line trigger", "### Marked\n\n```timeline\ntrigger line /is marked/ tts \"Run\" bar \"Marked!\" 3s\n```", ""},
      {"an ability trigger", "### Slam\n\n```timeline\ntrigger use \"Big Slam\" by me sound chime\n```", ""},
      {"only its vl line hidden", "### Tell\n<!-- vl fp=abc from=Ann -->\n\n```timeline\ntrigger chat /tells you/ tts \"Tell\"\n```", ""},
      {"a timer with a warning",
       "### Boom\n\n```timeline\ntimer \"Boom\" 30 warn 5 tts \"soon\"\ntrigger line /boom/ timer \"Boom\"\n```", ""},
      {"a per-target timer",
       "### Dot\n\n```timeline\ntimer \"Dot\" 20 per $target\ntrigger use \"Dot\" timer \"Dot\"\n```",
       "It uses more than the form has"},
      {"a cancel pattern",
       "### Wait\n\n```timeline\ntimer \"Wait\" 20 cancel line /stop/\ntrigger line /go/ timer \"Wait\"\n```",
       "It uses more than the form has"},
      {"a target", "### Cure\n\n```timeline\ntrigger use \"Cure\" on \"Boss\" tts \"Cure\"\n```",
       "It uses more than the form has"},
      {"two hidden lines", "### Two\n<!-- one -->\n<!-- two -->\n\n```timeline\ntrigger line /x/ tts \"a\"\n```",
       "It has a hidden <!-- --> line the form would lose"},
      {"a two-line note", "### Note\nfirst\nsecond\n\n```timeline\ntrigger line /x/ tts \"a\"\n```",
       "Its notes are more than one line"},
      {"a rewrite that changes it", "### Red\n\n```timeline\ntrigger line /x/ tts \"a\" [Heroic]\n```",
       "It uses more than the form has"},
      {"no trigger line", "### Plan\nJust words.", "It has no trigger line yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(kListHead) + c.item + "\n";
    // Makes sure the guide itself parses, so a case opens as code because of what the form lacks
    // and not because of a typo in the test.
    ASSERT_TRUE(timeline::ParseGuide(text)) << timeline::ParseGuide(text).error().String();
    const GuidePaneView p = triggerPane(GuideSource{}, "general/mine.md", text, 0, 0, "");
    ASSERT_TRUE(p.Trigger) << p.Err;
    const GuideTriggerView& v = *p.Trigger;
    EXPECT_EQ(v.Why, c.why);
    EXPECT_EQ(v.AsText, !c.why.empty());
    // The hash covers the item's own lines without the line break that ends the last one, so the
    // expected value comes from c.item and not from the text put in the guide.
    EXPECT_EQ(v.Hash, textHash(c.item));
    // What the pane would save is the item as it was, in either mode.
    EXPECT_EQ(v.textOf(text), c.item);
    if (c.why.empty()) {
      EXPECT_TRUE(v.Check.OK) << v.Check.Msg;
    }
  }
}

TEST_F(TriggerBuilder, EditInTheFormStaysInCodeWithItsReason) {
  const std::string item = "### Two\n<!-- one -->\n<!-- two -->\n\n```timeline\ntrigger line /x/ tts \"a\"\n```";
  put("general/mine.md", std::string(kListHead) + item + "\n");
  auto f = opened("general/mine.md", 0, 0);
  // With two hidden lines the item has to open as code, or the switch below would test nothing.
  ASSERT_EQ(f["mode"], "text");
  f["to"] = "form";
  const Response w = post("/triggers/guides/trigger/mode", form(f));
  // The answer is HTML, so the comment marks and apostrophes in the expected text are escaped.
  EXPECT_THAT(w.body, HasSubstr("It has a hidden &lt;!-- --&gt; line the form would lose, so it's shown as code."));
  EXPECT_THAT(w.body, HasSubstr(R"(name="mode" value="text")"));

  // Code that the form can show switches back; code that doesn't read
  // says why.
  f["text"] = "### Two\n\n```timeline\ntrigger line /x/ tts \"a\"\n```";
  EXPECT_THAT(post("/triggers/guides/trigger/mode", form(f)).body, HasSubstr(R"(name="mode" value="form")"));
  f["text"] = "### Two\n\n```timeline\ntrigger nonsense\n```";
  EXPECT_THAT(post("/triggers/guides/trigger/mode", form(f)).body, HasSubstr("It doesn&apos;t read: line 4"));
  // Now the other way. The form still carries the broken code in "text", but in form mode the
  // fields are read instead, so the answer holds the line made from pattern and tts.
  f["to"] = "text";
  f["mode"] = "form";
  f["tts"] = "b";
  f["pattern"] = "x";
  EXPECT_THAT(post("/triggers/guides/trigger/mode", form(f)).body, HasSubstr("trigger line /x/ tts &quot;b&quot;"));
}

TEST(Builder, TriggerFromForm) {
  // No timer drops every timer field, typed ones too.
  triggers::Trigger t = triggerFromForm({{"name", " Boom "}, {"pattern", " boom "}, {"timerDuration", "0"},
                                         {"timerWarning", "5"}, {"timerWarningTts", "soon"},
                                         {"timerWarningSound", "chime"}, {"timerColor", "#ff0000"},
                                         {"timerRestart", "keep"}, {"timerLinger", "3"}, {"timerPerTarget", "true"}});
  // Spaces around names and patterns are dropped, and a trigger is on unless told otherwise. With
  // a duration of 0 none of the timer's other fields may stay, or they would describe a timer that
  // doesn't exist.
  EXPECT_EQ(t.Name, "Boom");
  EXPECT_EQ(t.Pattern, "boom");
  EXPECT_TRUE(t.Enabled);
  EXPECT_EQ(t.TimerWarning, 0);
  EXPECT_EQ(t.TimerWarningTTS, "");
  EXPECT_EQ(t.TimerWarningSound, "");
  EXPECT_EQ(t.TimerColor, "");
  EXPECT_EQ(t.TimerRestart, "");
  EXPECT_EQ(t.TimerLinger, 0);
  EXPECT_FALSE(t.TimerPerTarget);

  // Colours at their defaults are stored as none; others kept.
  t = triggerFromForm({{"timerDuration", "30"}, {"timerColor", "#F0F0F0"}, {"barText", "Go"},
                       {"barColor", "#ffffff"}, {"barBackground", "#202020"}, {"timerWarningSound", "none"},
                       {"barWhere", "card"}, {"barCard", "  Raid   calls "}});
  EXPECT_EQ(t.TimerDuration, 30);
  // The default is matched whatever its case: "#F0F0F0" is stored as none. The bar's "#ffffff" is
  // its default too, while "#202020" isn't and is kept.
  EXPECT_EQ(t.TimerColor, "");
  EXPECT_EQ(t.BarColor, "");
  EXPECT_EQ(t.BarBackground, "#202020");
  EXPECT_EQ(t.TimerWarningSound, "");
  // Spaces inside a card's name are cut to one as well, so "  Raid   calls " names the same card
  // as "Raid calls".
  EXPECT_EQ(t.BarCard, "Raid calls");

  // No bar text: no bar fields.
  t = triggerFromForm({{"barSeconds", "4"}, {"barBackground", "#202020"}, {"barWhere", "card"}, {"barCard", "X"}});
  EXPECT_EQ(t.BarSeconds, 0);
  EXPECT_EQ(t.BarBackground, "");
  EXPECT_EQ(t.BarCard, "");

  // An ability trigger reads no pattern; its players are cleaned.
  t = triggerFromForm({{"startOn", "ability"}, {"ability", " Cure "}, {"pattern", "x"}, {"abilityBy", "list"},
                       {"abilityPlayers", "Ann, bob;ann\n\nBob\r\nCid"}, {"timerDuration", "nan"}});
  EXPECT_EQ(t.Pattern, "");
  EXPECT_EQ(t.Ability, "Cure");
  // Names are split at commas, semicolons and line breaks, and empty ones are dropped. Repeats are
  // found whatever their case and the first spelling wins: "ann" and "Bob" go, "Ann" and "bob"
  // stay.
  EXPECT_THAT(t.AbilityPlayers, ElementsAre("Ann", "bob", "Cid"));
  // "nan" parses as a number in many readers, but as a duration it has to end as 0, which means no
  // timer.
  EXPECT_EQ(t.TimerDuration, 0);
  t = triggerFromForm({{"startOn", "emote"}, {"ability", "Cure"}, {"pattern", "x"}});
  EXPECT_EQ(t.StartOn, "");
  EXPECT_EQ(t.Ability, "");
  EXPECT_EQ(t.Pattern, "x");
}

TEST(Builder, ChecksInFormAndCodeMode) {
  const std::string text = std::string(kListHead) + "### A\n\n```timeline\ntrigger line /a/ tts \"a\"\n```\n";
  // The open bracket makes the pattern invalid. The same item is checked in both modes, so only
  // the way the error is told can differ.
  const std::string bad = "### B\n\n```timeline\ntrigger line /(/ tts \"b\"\n```";
  const GuideCheckView form = checkTrigger("general/mine.md", text, 0, -1, bad, false).Check;
  EXPECT_FALSE(form.OK);
  EXPECT_EQ(form.Line, 0);
  EXPECT_THAT(form.Msg, Not(HasSubstr("line ")));
  const GuideCheckView code = checkTrigger("general/mine.md", text, 0, -1, bad, true).Check;
  EXPECT_FALSE(code.OK);
  EXPECT_EQ(code.Line, 4);
  EXPECT_THAT(code.Msg, HasSubstr("line 4"));

  const TriggerCheck fine =
      checkTrigger("general/mine.md", text, 0, -1, "### B\n#off\n\n```timeline\ntrigger line /b/ tts \"b\"\n```", false);
  // The guide has one trigger at 0, so the new one, given as -1, gets index 1. Being switched off
  // is mentioned but is no error.
  EXPECT_TRUE(fine.Check.OK);
  EXPECT_EQ(fine.Index, 1);
  EXPECT_EQ(fine.Check.Msg, "Reads fine. It's off (#off): it won't go off until you turn it on.");
  EXPECT_EQ(fine.Check.Sentence, "When a log line matches “b”, say “b”.");
  // An item of blanks would remove the trigger if it were written, so the check turns it down and
  // points to Delete.
  EXPECT_EQ(checkTrigger("general/mine.md", text, 0, 0, "  ", true).Check.Msg,
            "The trigger is empty: Delete removes it.");
  // An item with only words is valid in a guide and passes as code. The form is for triggers, so
  // there the same text fails.
  EXPECT_EQ(checkTrigger("general/mine.md", text, 0, 0, "### A\nnotes", true).Check.Msg,
            "Reads fine, but it has no trigger line: it's notes only.");
  EXPECT_FALSE(checkTrigger("general/mine.md", text, 0, 0, "### A\nnotes", false).Check.OK);

  // The code box's height, and a list guide's one section unnamed.
  GuideTriggerView v;
  // The box gets one row more than the text has lines: five lines give 6 rows, and 38 line breaks
  // before the "x" make 39 lines and 40 rows.
  v.asText("a\nb\nc\nd\ne", "");
  EXPECT_EQ(v.Rows, 6);
  v.asText(std::string(38, '\n') + "x", "");
  EXPECT_EQ(v.Rows, 40);
  auto list = timeline::ParseGuide(text);
  // A section named like its guide, and the only one in it, adds nothing to the title, so it is
  // left out. With a second section the name is needed.
  EXPECT_EQ(builderView("general/mine.md", *list, 0, -1).SectionName, "");
  auto zone = timeline::ParseGuide(std::string(kVault) + "\n## Adds\n");
  EXPECT_EQ(builderView("zones/vault.md", *zone, 0, -1).SectionName, "Grimgut");
}

// ---- Saving, deleting, copying and moving ------------------------------------------------

TEST_F(TriggerBuilder, SavingIsRefusedOnlyWhenItsOwnLinesChanged) {
  put("zones/vault.md", std::string(kVault));
  // This form, with its hash of Marked's lines, is used for both saves below; only the file
  // changes between them.
  auto f = opened("zones/vault.md", 0, 0);
  f["tts"] = "Run away";

  // Another program changes this item: refused, the file as it is.
  std::string changed = std::string(kVault);
  // The five characters are the word with its quotes. Only Marked's own lines differ after this.
  changed.replace(changed.find("\"Run\""), 5, "\"Go\"");
  put("zones/vault.md", changed);
  Response w = post("/triggers/guides/trigger/save", form(f));
  EXPECT_THAT(w.body, HasSubstr("The file changed since you opened this trigger (saved from somewhere else?)."));
  // The refused answer still holds what was typed. Without the HX-Trigger header the page isn't
  // told that the guides changed.
  EXPECT_THAT(w.body, HasSubstr(R"(value="Run away")"));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "");
  EXPECT_EQ(file("zones/vault.md"), changed);

  // A change to another item doesn't stop it.
  put("zones/vault.md", std::string(kVault));
  std::string other = std::string(kVault);
  other.replace(other.find("sound chime"), 11, "sound ping");
  put("zones/vault.md", other);
  w = post("/triggers/guides/trigger/save", form(f));
  EXPECT_EQ(w.headers.Get("HX-Trigger"), "guidesChanged");
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "/triggers?file=zones%2Fvault.md&section=0&trigger=0");
  EXPECT_THAT(w.body, HasSubstr("Saved."));
  // Both changes are in the file: the save replaced Marked's lines in the text as it was then, not
  // in the text the form was opened from.
  EXPECT_THAT(file("zones/vault.md"), HasSubstr("tts \"Run away\""));
  EXPECT_THAT(file("zones/vault.md"), HasSubstr("sound ping"));

  // A new item is hashed by its section: a trigger added there first
  // refuses it.
  GuidePaneView fresh = newTriggerPane(source(), "zones/vault.md", file("zones/vault.md"), 0, get("/triggers"));
  ASSERT_TRUE(fresh.Trigger);
  // Posted as -1, so the hash is that of the whole section.
  std::map<std::string, std::string> n = {{"file", "zones/vault.md"}, {"section", "0"}, {"trigger", "-1"},
                                          {"hash", fresh.Trigger->Hash}, {"mode", "form"}, {"name", "Adds"},
                                          {"pattern", "adds come"}, {"tts", "Adds"}, {"sound", "none"}};
  const std::string before = file("zones/vault.md");
  // Grimgut is the last section, so a trigger added at the end of the file falls into it and
  // changes its hash.
  put("zones/vault.md", before + "\n### Elsewhere\n\n```timeline\ntrigger line /y/ tts \"y\"\n```\n");
  const std::string racing = file("zones/vault.md");
  EXPECT_THAT(post("/triggers/guides/trigger/save", form(n)).body, HasSubstr("The file changed since you opened"));
  EXPECT_EQ(file("zones/vault.md"), racing);
  put("zones/vault.md", before);
  w = post("/triggers/guides/trigger/save", form(n));
  // Once the old text is back, the same post goes through. Marked and Slam are 0 and 1, so the new
  // trigger is 2.
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "/triggers?file=zones%2Fvault.md&section=0&trigger=2");
  // A sound of "none" is left out of the written line.
  EXPECT_THAT(file("zones/vault.md"), HasSubstr("### Adds\n\n```timeline\ntrigger line /adds come/ tts \"Adds\"\n```"));
}

TEST_F(TriggerBuilder, SavingACardText) {
  put("zones/vault.md", std::string(kVault));
  auto f = opened("zones/vault.md", 0, 0);
  f["barText"] = "Marked!";
  f["barWhere"] = "card";
  f["barCard"] = "  ";
  f["pattern"] = "(";  // would fail the check: the card is asked for first
  EXPECT_THAT(post("/triggers/guides/trigger/save", form(f)).body,
              HasSubstr("Name the Live page card the text shows on, or pick the info bar."));
  // A refusal inside the edit returns an error and no text, so the file stays as it was.
  EXPECT_EQ(file("zones/vault.md"), kVault);

  f["pattern"] = "is marked";
  f["barCard"] = "Raid calls";
  Response w = post("/triggers/guides/trigger/save", form(f));
  EXPECT_THAT(w.body, HasSubstr("Saved. The Live page has a new card, “Raid calls”, in its Fight panels."));
  EXPECT_THAT(ReadAll(Path("config.json")), HasSubstr("Raid calls"));

  // Fills the Fight set with twelve panels, the number the message below gives as full, so the
  // next card can't be added.
  std::string twelve = "[";
  for (int i = 0; i < 12; ++i) twelve += std::string(i ? "," : "") + R"({"kind":"story"})";
  testing::Call(server(), "PUT", "/api/live/panels", {{"Content-Type", "application/json"}, kOrigin}, twelve + "]");
  // Opened again because the first save changed the item's lines and so its hash.
  f = opened("zones/vault.md", 0, 0);
  f["barText"] = "Marked!";
  f["barWhere"] = "card";
  f["barCard"] = "Adds";
  w = post("/triggers/guides/trigger/save", form(f));
  EXPECT_THAT(w.body, HasSubstr("Saved. The card wasn&apos;t added: the Live page&apos;s Fight set is full (12 panels)"));
  // The trigger keeps its card's name although the page had no room for the card.
  EXPECT_THAT(file("zones/vault.md"), HasSubstr("card \"Adds\""));
}

TEST_F(TriggerBuilder, DeletingATrigger) {
  put("zones/vault.md", std::string(kVault));
  auto f = opened("zones/vault.md", 0, 0);
  // The copy differs only in its index. It is refused before any edit, so f's hash still fits for
  // the real delete after it.
  auto n = f;
  n["trigger"] = "-1";
  EXPECT_THAT(post("/triggers/guides/trigger/delete", form(n)).body, HasSubstr("Not deleted: it isn&apos;t saved yet"));
  const Response w = post("/triggers/guides/trigger/delete", form(f));
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "/triggers?file=zones%2Fvault.md");
  EXPECT_THAT(w.body, HasSubstr("Deleted the trigger Marked."));
  EXPECT_THAT(file("zones/vault.md"), Not(HasSubstr("Marked")));
  // Only the delete went through the engine's edit. The put wrote directly, and the refused post
  // never reached an edit, so one earlier version is kept.
  EXPECT_EQ(history(), 1u);
}

TEST_F(TriggerBuilder, CopyingAndMoving) {
  // Adds is section 1 and empty, so whatever is moved there gets index 0.
  put("zones/vault.md", std::string(kVault) + "\n## Adds\n");
  put("general/mine.md", std::string(kListHead) + "### A\n\n```timeline\ntrigger line /a/ tts \"a\"\n```\n");
  // Its timeline block holds a line that is no statement, so nothing can be added to this guide.
  put("general/broken.md", "# Broken\n\n## One\n\n```timeline\nnot a statement\n```\n");
  auto f = opened("zones/vault.md", 0, 0);
  // Copying uses the saved lines, so this text may not turn up in any guide.
  f["tts"] = "unsaved change";

  // Into its own section: a second copy at the end, as saved; a move
  // there is refused.
  f["to"] = "0:zones/vault.md";
  Response w = post("/triggers/guides/trigger/copy", form(f));
  EXPECT_THAT(w.body, HasSubstr("Copied to Vault of Tides › Grimgut."));
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "");
  std::string now = file("zones/vault.md");
  // Looks for Marked after Slam, which only a copy at the end of the section can satisfy.
  EXPECT_EQ(now.find("### Marked", now.find("### Slam")) != std::string::npos, true);
  EXPECT_THAT(now, Not(HasSubstr("unsaved change")));
  // The original's lines haven't changed, so the hash still fits and the refusal is about the
  // section, not about a changed file.
  f["move"] = "1";
  EXPECT_THAT(post("/triggers/guides/trigger/copy", form(f)).body, HasSubstr("It&apos;s in that section already."));

  // Within the file: one save, the item at its new place.
  f = opened("zones/vault.md", 0, 1);  // Slam
  f["to"] = "1:zones/vault.md";
  f["move"] = "1";
  w = post("/triggers/guides/trigger/copy", form(f));
  EXPECT_THAT(w.body, HasSubstr("Moved to Vault of Tides › Adds."));
  // The item is counted in its new section, where it is the first.
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "/triggers?file=zones%2Fvault.md&section=1&trigger=0");
  now = file("zones/vault.md");
  EXPECT_GT(now.find("### Slam"), now.find("## Adds"));

  // Into a guide that doesn't read: nothing written anywhere.
  const std::string vaultBefore = file("zones/vault.md");
  const std::string brokenBefore = file("general/broken.md");
  f = opened("zones/vault.md", 0, 0);
  f["to"] = "0:general/broken.md";
  f["move"] = "1";
  EXPECT_THAT(post("/triggers/guides/trigger/copy", form(f)).body, HasSubstr("Not copied: it doesn&apos;t read there ("));
  EXPECT_EQ(file("zones/vault.md"), vaultBefore);
  EXPECT_EQ(file("general/broken.md"), brokenBefore);

  // Across files: target first, then the source.
  f["to"] = "0:general/mine.md";
  w = post("/triggers/guides/trigger/copy", form(f));
  EXPECT_THAT(w.body, HasSubstr("Moved to Mine › Mine."));
  // Mine already has trigger A at 0, so the moved one is 1.
  EXPECT_EQ(w.headers.Get("HX-Push-Url"), "/triggers?file=general%2Fmine.md&section=0&trigger=1");
  EXPECT_THAT(file("general/mine.md"), HasSubstr("### Marked"));
  const std::string after = file("zones/vault.md");
  // Exactly one Marked has to be left in the vault: the copy made at the start of this test. The
  // original has gone to the other guide.
  EXPECT_NE(after.find("### Marked"), std::string::npos);
  EXPECT_EQ(after.find("### Marked", after.find("### Marked") + 1), std::string::npos);

  f = opened("general/mine.md", 0, 0);
  f["to"] = "abc";
  EXPECT_THAT(post("/triggers/guides/trigger/copy", form(f)).body, HasSubstr("Pick where it goes."));
  // The target is still "abc", but a trigger that isn't saved is refused first, so this message
  // wins.
  f["trigger"] = "-1";
  EXPECT_THAT(post("/triggers/guides/trigger/copy", form(f)).body, HasSubstr("Save it first."));
}

// A move whose second save fails leaves the item in both guides and says
// so.
TEST(BuilderMove, SecondSaveFails) {
  // A move to another file makes two edits, the target's and then the source's. The second fails
  // before the fake changes anything, which is like a disk that fills up between the two saves.
  class SecondFails : public testing::FakeTriggers {
   public:
    core::Status EditTimelineFile(std::string_view name, const triggers::GuideEdit& edit) override {
      if (++edits == 2) {
        return core::Fail("disk full");
      }
      return testing::FakeTriggers::EditTimelineFile(name, edit);
    }
    int edits = 0;
  };
  SecondFails fake;
  fake.texts["a.md"] = std::string(kListHead) + "### A\n\n```timeline\ntrigger line /a/ tts \"a\"\n```\n";
  fake.texts["b.md"] = "# B\n\n## B\n";
  GuideSource src{.Triggers = &fake, .Zone = {}, .CardLint = {}};
  // Needed only for its hash, without which the copy would be refused as changed.
  GuidePaneView p = triggerPane(src, "a.md", fake.texts["a.md"], 0, 0, "");
  ASSERT_TRUE(p.Trigger);
  ServerPorts ports;
  ports.Triggers = &fake;
  auto s = NewServer({}, std::move(ports));
  ASSERT_TRUE(s);
  // No trigger fields are sent, as what is moved is the saved item and not the form.
  const std::map<std::string, std::string> f = {{"file", "a.md"}, {"section", "0"}, {"trigger", "0"},
                                                {"hash", p.Trigger->Hash}, {"mode", "form"}, {"to", "0:b.md"},
                                                {"move", "1"}};
  const Response w = testing::Call(**s, "POST", "/triggers/guides/trigger/copy", {kForm, kOrigin}, form(f));
  EXPECT_THAT(w.body, HasSubstr("Copied to B › B, but couldn&apos;t take it out of here: disk full"));
  // The item has to be in both guides: the target's save stands, and the source was never changed.
  EXPECT_THAT(fake.texts["b.md"], HasSubstr("### A"));
  EXPECT_THAT(fake.texts["a.md"], HasSubstr("### A"));
}

TEST_F(TriggerBuilder, ChangesFromAnotherSiteAreRefused) {
  put("zones/vault.md", std::string(kVault));
  const auto f = opened("zones/vault.md", 0, 0);
  // Check and mode are in the list too, although they write nothing: each of the builder's routes
  // turns down a foreign origin.
  for (const char* route : {"check", "mode", "save", "delete", "copy"}) {
    SCOPED_TRACE(route);
    const Response w =
        post(std::string("/triggers/guides/trigger/") + route, form(f), {"Origin", "http://evil.example"});
    EXPECT_EQ(w.status, 403);
  }
  EXPECT_EQ(file("zones/vault.md"), kVault);
}

}  // namespace
}  // namespace vantorel::web
