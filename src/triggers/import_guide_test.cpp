/*
 * Checks the import guides from the fingerprint of a few lines up to whole files written by an
 * engine. The fixture runs a real engine on a temporary folder with a fixed clock, so dates,
 * fingerprints and file texts can be compared exactly. The plain tests parse small guides in
 * memory to try Edited, GuideACTXML and the date texts. Several expectations lean on the same
 * fingerprints, so a change to the conversion or to fingerprint shows up in many places at once.
 */
#include "triggers/import_guide.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"
#include "triggers/act_xml.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Mar 5 2026 14:07:00 UTC.
const core::ManualClock kWall(core::Time::FromUnix(1772719620));

// A trigger and the timer it starts, joined by the name "Mark". The category names a zone, but
// CR="F" leaves the trigger unrestricted, which is why it is expected under "General".
constexpr std::string_view kMarkXML =
    "<Trigger R=\"(\\w+) is marked for death\" SD=\"Mark on $1\" ST=\"3\" C=\"Zone X [Heroic]\" CR=\"F\" T=\"T\" "
    "TN=\"Mark\" Active=\"T\" />\n"
    "<Spell N=\"mark\" T=\"30\" WV=\"5\" WS=\"tts Mark soon\" FC=\"-16776961\" RV=\"-3\" C=\"Zone X\" />";

Trigger mark() {
  auto r = ParseACT(kMarkXML);
  // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. After a
  // failed parse the return below gives an empty trigger instead of indexing an empty list.
  EXPECT_TRUE(r && r->Triggers.size() == 1u);
  return r && !r->Triggers.empty() ? r->Triggers[0] : Trigger{};
}

// What kMarkXML converts to. FC="-16776961" is 0xFF0000FF as a signed 32-bit number, and its low
// 24 bits give the color "#0000ff"; RV="-3" becomes linger 3.
constexpr std::string_view kMarkLines =
    "timer \"Mark\" 30 warn 5 tts \"Mark soon\" color \"#0000ff\" linger 3\n"
    "trigger line /(\\w+) is marked for death/ tts \"Mark on $1\" timer \"Mark\"\n";

// The whole file, compared byte for byte. kMarkLines ends in a line feed, so the closing fence
// follows it directly. The source is quoted in the vl line because it holds a blank; "Ann" further
// down is not.
const std::string kMarkGuide = "# Imported triggers\n\n## General\n\n### Mark\nImported from pasted text, Mar 5 2026.\n"
                               "<!-- vl fp=3e761260561e6e0f from=\"pasted text\" -->\n\n```timeline\n" +
                               std::string(kMarkLines) + "```\n\n```xml\n" + std::string(kMarkXML) + "\n```\n";

class ImportGuides : public testing::Test {
 protected:
  // The callback is set after the first reload, so loads counts only what the tests themselves
  // cause.
  ImportGuides() : dir(tmp.path() / "timelines"), engine(NewEngine("", nullptr, kWall)) {
    engine->Guides().SetTimelinesDir(dir.string());
    engine->Guides().ReloadTimelines();
    engine->Guides().SetOnTimelinesLoaded([this] { ++loads; });
  }

  // historyCopies counts the files under the history folder.
  int historyCopies() const {
    // A missing history folder sets ec and leaves the iterator at its end, so the count is 0 and
    // not an error.
    int n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(tmp.path() / "timelines-history", ec), end; !ec && it != end;
         it.increment(ec)) {
      n += it->is_regular_file() ? 1 : 0;
    }
    return n;
  }

  // Must stay declared before dir: members are initialized in this order, and dir is built from
  // tmp's path.
  testsupport::TempDir tmp;
  fs::path dir;
  std::shared_ptr<Engine> engine;
  int loads = 0;
};

TEST(Fingerprint, E6_LinesAndBlanks) {
  EXPECT_EQ(internal::fingerprint(kMarkLines), "3e761260561e6e0f");
  EXPECT_EQ(internal::fingerprint(std::string(kMarkLines) + "\n\n  \n"), "3e761260561e6e0f");
  // A leading blank line, trailing blanks and CRLF line ends together leave the fingerprint as it
  // was.
  EXPECT_EQ(internal::fingerprint("\r\n" + core::ReplaceAll(kMarkLines, "\n", " \t\r\n")), "3e761260561e6e0f");
  EXPECT_EQ(internal::fingerprint("trigger line /boom/ tts \"Run\""), "b43ac6e892c7f4d1");
  // Only the indentation differs, and that alone must change the value.
  EXPECT_NE(internal::fingerprint("  trigger line /boom/ tts \"Run\""), "b43ac6e892c7f4d1");
}

TEST_F(ImportGuides, E6_AMissingGuideGetsItsTitleAndTheTrigger) {
  const ImportAdd added = engine->Imports().AddToImportGuide("imported.md", "pasted text", ImportedNote("pasted text", kWall.Now()),
                                                   {mark()});
  ASSERT_FALSE(added.Err) << added.Err->message();
  EXPECT_EQ(added.Added, 1);
  EXPECT_EQ(added.Had, 0);
  EXPECT_TRUE(added.Notes.empty());
  EXPECT_EQ(ReadAll(dir / "imported.md"), kMarkGuide);
  EXPECT_EQ(loads, 1);
  ASSERT_EQ(engine->Guides().TimelineFiles().size(), 1u);
  EXPECT_EQ(engine->Guides().TimelineFiles()[0].Err, "");

  // Again: had, nothing written, nothing loaded.
  const int copies = historyCopies();
  // The note differs from the first call on purpose: a trigger is recognized by its XML or its
  // fingerprint, neither of which holds the note.
  const ImportAdd again = engine->Imports().AddToImportGuide("imported.md", "pasted text", "note", {mark()});
  EXPECT_FALSE(again.Err);
  EXPECT_EQ(again.Added, 0);
  EXPECT_EQ(again.Had, 1);
  EXPECT_THAT(again.Notes, ElementsAre("Mark (already in it)"));
  EXPECT_EQ(ReadAll(dir / "imported.md"), kMarkGuide);
  EXPECT_EQ(historyCopies(), copies);
  EXPECT_EQ(loads, 1);
  // Both copies count as held, because the guide is asked before repeats within the list; the
  // answer is (2, 0) and not (1, 1).
  EXPECT_EQ(engine->Imports().ImportGuideHas("imported.md", {mark(), mark()}), std::make_pair(2, 0));
}

TEST_F(ImportGuides, NamesAndErrors) {
  EXPECT_EQ(engine->Imports().AddToImportGuide("../imported.md", "", "", {mark()}).Err->message(),
            "not an import guide: \"../imported.md\"");
  // The name is compared as written, so another case is refused as well as a path.
  EXPECT_EQ(engine->Imports().AddToImportGuide("Imported.md", "", "", {mark()}).Err->message(),
            "not an import guide: \"Imported.md\"");
  WriteAll(dir / "shared.md", "# Shared\n\n```timeline\nbogus words\n```\n");
  const ImportAdd broken = engine->Imports().AddToImportGuide("shared.md", "", "", {mark()});
  ASSERT_TRUE(broken.Err);
  EXPECT_THAT(broken.Err->message(), testing::StartsWith("shared.md: line 3: "));
  EXPECT_EQ(ReadAll(dir / "shared.md"), "# Shared\n\n```timeline\nbogus words\n```\n");

  // This engine was given no folder. The file name is a valid one, so the check of the name passes
  // and the one for the folder answers.
  auto none = NewEngine("", nullptr, kWall);
  EXPECT_EQ(none->Imports().AddToImportGuide("shared.md", "", "", {mark()}).Err->message(), "no timelines folder");
}

TEST_F(ImportGuides, RepeatsAndTriggersMovedElsewhere) {
  // The same trigger is listed twice below. The other one, "Quiet", has a pattern but no speech,
  // text or timer, so it converts to no lines.
  Trigger boom{.Name = "Boom", .Pattern = "boom", .TTS = "Run", .Enabled = true, .XML = "<Trigger R=\"boom\"/>"};
  Trigger empty{.Name = "Quiet", .Pattern = "quiet", .Enabled = true};
  // The player moved Mark, XML and all, into a guide of their own.
  WriteAll(dir / "mine.md", "# Mine\n\n## Somewhere\n\n### Mark\n\n```xml\n" +
                                core::ReplaceAll(kMarkXML, " ", "\n   ") + "\n```\n");
  // XML in other guides is looked up in the guides as loaded, so the file just written counts only
  // after this. Its blanks were widened to line breaks and indents, which normalizing undoes.
  engine->Guides().ReloadTimelines();
  const ImportAdd added = engine->Imports().AddToImportGuide("shared.md", "Ann", "", {boom, mark(), boom, empty});
  ASSERT_FALSE(added.Err) << added.Err->message();
  EXPECT_EQ(added.Added, 1);
  // Had counts Mark alone. The repeated Boom and the empty Quiet appear only in the notes.
  EXPECT_EQ(added.Had, 1);
  EXPECT_THAT(added.Notes,
              ElementsAre("Mark (already in it)", "Boom (twice in the list)", "Quiet (nothing to say, show or start)"));
  // With an empty note the vl line follows the heading directly.
  EXPECT_EQ(ReadAll(dir / "shared.md"),
            "# Shared triggers\n\n## General\n\n### Boom\n<!-- vl fp=b43ac6e892c7f4d1 from=Ann -->\n\n```timeline\n"
            "trigger line /boom/ tts \"Run\"\n```\n\n```xml\n<Trigger R=\"boom\"/>\n```\n");
}

TEST_F(ImportGuides, SectionsArePlacesAndKeepTheirHeadings) {
  const auto zoned = [](std::string name, std::string pattern) {
    return Trigger{.Name = std::move(name), .Pattern = std::move(pattern), .TTS = "Go", .Category = "Keep [Heroic]",
                   .ZoneRestricted = true, .Enabled = true};
  };
  Trigger off = zoned("Off", "off");
  off.Enabled = false;
  Trigger mob = zoned("Smash", "smash");
  mob.Mob = "Gorak";
  mob.MobState = "alive";
  // Three triggers make two sections: One and Off share "Keep [Heroic]", while Smash is named
  // after its mob and keeps the zone in its block.
  ImportAdd a = engine->Imports().AddToImportGuide("imported.md", "x", "", {zoned("One", "one"), off, mob});
  ASSERT_FALSE(a.Err) << a.Err->message();
  const std::string first = ReadAll(dir / "imported.md");
  EXPECT_THAT(first, HasSubstr("## Keep [Heroic]\n\n```timeline\nzone \"Keep\"\n```\n\n### One\n"));
  EXPECT_THAT(first, HasSubstr("### Off\n#off\n"));
  EXPECT_THAT(first, HasSubstr("## Gorak [Heroic]\n\n```timeline\nzone \"Keep\"\nstart engage \"Gorak\"\n"
                               "stop death boss\nstop idle 30\n```\n\n### Smash\n"));

  // A later one joins its section, after a blank line.
  a = engine->Imports().AddToImportGuide("imported.md", "x", "", {zoned("Two", "two")});
  ASSERT_FALSE(a.Err) << a.Err->message();
  const std::string second = ReadAll(dir / "imported.md");
  // Off was the last item of the section and has no XML, so Two must come right after its timeline
  // fence.
  EXPECT_THAT(second, HasSubstr("trigger line /off/ tts \"Go\"\n```\n\n### Two\n"));
  // The first and the last find agree only when the heading stands in the file once.
  EXPECT_EQ(second.find("## Keep"), second.rfind("## Keep"));

  // The player changed the section's block: a second section is made.
  WriteAll(dir / "imported.md", core::ReplaceAll(second, "zone \"Keep\"\n```\n\n### One", "zone \"Keep\"\nstart always\n```\n\n### One"));
  // The block now reads zone and start, while the trigger's place gives the zone line alone. The
  // keys differ, so the edited section is left as it is and a new one goes to the end.
  a = engine->Imports().AddToImportGuide("imported.md", "x", "", {zoned("Three", "three")});
  ASSERT_FALSE(a.Err) << a.Err->message();
  const std::string third = ReadAll(dir / "imported.md");
  EXPECT_THAT(third, testing::EndsWith("## Keep [Heroic]\n\n```timeline\nzone \"Keep\"\n```\n\n### Three\n"
                                       "<!-- vl fp=36a78c073f90fbd0 from=x -->\n\n```timeline\n"
                                       "trigger line /three/ tts \"Go\"\n```\n"));
}

TEST_F(ImportGuides, CRLFGuidesKeepTheirLineEnds) {
  WriteAll(dir / "imported.md", "# Imported triggers\r\n\r\n## General\r\n\r\n### Old\r\n\r\n```timeline\r\n"
                                "trigger line /old/ tts \"Old\"\r\n```\r\n");
  const ImportAdd a = engine->Imports().AddToImportGuide("imported.md", "", "", {Trigger{.Name = "New", .Pattern = "new",
                                                                             .TTS = "New", .Enabled = true}});
  ASSERT_FALSE(a.Err) << a.Err->message();
  const std::string text = ReadAll(dir / "imported.md");
  EXPECT_THAT(text, HasSubstr("\"Old\"\r\n```\r\n\r\n### New\r\n"));
  // True when the first line feed in the file has a CR before it; the line above checks the same
  // around the new item.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

// Each item is parsed under a section and its stored value compared with its lines. In the
// "neither" case the lines were changed too, but with no stored value there is nothing to tell it
// by.
TEST(EditedTest, FingerprintsAndOlderComments) {
  struct Case {
    const char* name;
    std::string item;
    bool edited;
  };
  const std::string fence = "\n```timeline\ntrigger line /boom/ tts \"Run\"\n```\n";
  const Case cases[] = {
      {"as written", "<!-- vl fp=b43ac6e892c7f4d1 -->\n" + fence, false},
      {"lines changed", "<!-- vl fp=b43ac6e892c7f4d1 -->\n" + core::ReplaceAll(fence, "Run", "Walk"), true},
      {"blank lines added", "<!-- vl fp=b43ac6e892c7f4d1 -->\n" + core::ReplaceAll(fence, "\n```\n", "\n\n```\n"),
       false},
      {"older block comment", "<!-- block b43ac6e892c7f4d1 -->\n" + fence, false},
      {"older block comment, changed", "<!-- block b43ac6e892c7f4d1 -->\n" + core::ReplaceAll(fence, "Run", "Go"),
       true},
      {"neither", "<!-- a note -->\n" + core::ReplaceAll(fence, "Run", "Go"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = timeline::ParseGuide("# G\n\n## S\n\n### Boom\n" + c.item);
    ASSERT_TRUE(g) << g.error().String();
    EXPECT_EQ(Edited(g->Sections[0].Triggers[0]), c.edited);
  }
}

TEST(GuideACTXMLTest, KeptOrRebuilt) {
  // The fingerprint belongs to this very line, so the item counts as unedited. The XML is indented
  // in the fence to show that it comes back trimmed.
  const std::string item = "### Boom\n<!-- vl fp=b43ac6e892c7f4d1 -->\n\n```timeline\ntrigger line /boom/ tts \"Run\"\n"
                           "```\n\n```xml\n  <Trigger R=\"boom\" SD=\"Run\" ST=\"3\" />\n```\n";
  auto kept = timeline::ParseGuide("# G\n\n## S\n\n" + item);
  ASSERT_TRUE(kept);
  EXPECT_EQ(GuideACTXML(kept->Sections[0].Triggers[0]), "<Trigger R=\"boom\" SD=\"Run\" ST=\"3\" />");
  // The slashes limit the change to the timeline line; the XML still says "boom", so finding
  // "bang" proves the XML was rebuilt.
  auto edited = timeline::ParseGuide("# G\n\n## S\n\n" + core::ReplaceAll(item, "/boom/", "/bang/"));
  ASSERT_TRUE(edited);
  EXPECT_THAT(GuideACTXML(edited->Sections[0].Triggers[0]), HasSubstr("R=\"bang\""));
  // Two trigger lines and no kept XML: there is nothing to return and the item is too complex to
  // rebuild, so the result is empty.
  auto complex = timeline::ParseGuide("# G\n\n## S\n\n### Two\n\n```timeline\ntrigger line /a/ tts \"A\"\n"
                                      "trigger line /b/ tts \"B\"\n```\n");
  ASSERT_TRUE(complex);
  EXPECT_EQ(GuideACTXML(complex->Sections[0].Triggers[0]), "");
}

// The texts are in local time while kWall is given in UTC, so the expected 14:07 needs a local
// time that equals UTC.
TEST(NotesTest, Dates) {
  EXPECT_EQ(ImportedNote("pasted text", kWall.Now()), "Imported from pasted text, Mar 5 2026.");
  EXPECT_EQ(SharedNote("Alice", "mychan", kWall.Now()), "Shared by Alice in mychan chat, Mar 5 2026.");
  EXPECT_EQ(SharedNote("Alice", "", kWall.Now()), "Shared by Alice, Mar 5 2026.");
  EXPECT_EQ(internal::minuteText(kWall.Now()), "Mar 5 2026 14:07");
  EXPECT_EQ(internal::isoDay(kWall.Now()), "2026-03-05");
}

}  // namespace
}  // namespace vantorel::triggers
