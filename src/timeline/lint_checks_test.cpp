#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "timeline/dump.h"
#include "timeline/guide.h"
#include "timeline/lint.h"

namespace vantorel::timeline {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A finding in short: where, what and how much.
struct Short {
  int64_t line;
  std::string check;
  std::string level;

  bool operator==(const Short&) const = default;
  // Lets a failed match print as "case@7 tidy" instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const Short& s) {
    return os << s.check << "@" << s.line << " " << s.level;
  }
};

std::vector<Short> shortOf(const std::vector<Finding>& fs) {
  std::vector<Short> out;
  for (const Finding& f : fs) out.push_back({f.Line, f.Check, f.Level});
  return out;
}

// of keeps the findings of one check.
std::vector<Finding> of(const std::vector<Finding>& fs, std::string_view check) {
  std::vector<Finding> out;
  for (const Finding& f : fs) {
    if (f.Check == check) out.push_back(f);
  }
  return out;
}

// The default path lies in general/, where a guide with neither zone nor class belongs, so the
// folder check stays quiet unless a test passes another path.
std::vector<Finding> lintOf(std::string_view text, std::string_view check, std::string_view path = "general/g.md") {
  return of(Lint(path, text), check);
}

// fixed applies the fix of the only finding of the check.
std::string fixed(std::string_view text, std::string_view check, std::string_view path = "general/g.md") {
  const std::vector<Finding> fs = lintOf(text, check, path);
  EXPECT_EQ(fs.size(), 1u) << check;
  // The ASSERT macros can't be used in a function that returns a value, so a missing fix is
  // recorded by hand. The text goes back unchanged, and the caller carries on without touching a
  // fix that isn't there.
  if (fs.size() != 1 || !fs[0].Fix) {
    ADD_FAILURE() << "no fix for " << check;
    return std::string(text);
  }
  return ApplyFix(text, *fs[0].Fix);
}

// Every line gets a line feed, the last one too, so the checker sees one more, empty line at the
// end. The fixes have to keep it.
std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  for (std::string_view l : ls) {
    out += l;
    out += '\n';
  }
  return out;
}

constexpr std::string_view kHex =
    "# Guide\n"
    "\n"
    "## Adds\n"
    "```timeline\n"
    "start engage \"Grub\"\n"
    "stop death boss\n"
    "trigger line /(?i)(?<you>\\w+) is hexed/ tts \"Hexed\"\n"
    "```\n";

TEST(LintChecks, HexGuideFindingsAndFixAll) {
  const std::vector<Finding> got = Lint("general/hex.md", kHex);
  EXPECT_THAT(shortOf(got), ElementsAre(Short{6, "wipe-stop", "warning"}, Short{7, "one-block", "tidy"},
                                        Short{7, "you-group", "warning"}, Short{7, "case", "tidy"}));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].Msg,
            "1 trigger is written in the ## Adds block. As ### items each has its own name, notes and #off.");
  EXPECT_EQ(got[1].Fix->Label, "Make them ### triggers");

  const Fixed all = FixAll("general/hex.md", kHex);
  EXPECT_THAT(shortOf(all.Applied), ElementsAre(Short{7, "one-block", "tidy"}, Short{12, "case", "tidy"}));
  EXPECT_THAT(shortOf(all.Refused), ElementsAre(Short{6, "wipe-stop", "warning"}, Short{12, "you-group", "warning"}));
  EXPECT_EQ(all.Text, lines({"# Guide", "", "## Adds", "```timeline", "start engage \"Grub\"", "stop death boss", "```",
                             "", "### Hexed", "", "```timeline", "trigger line /(?<you>\\w+) is hexed/ tts \"Hexed\"",
                             "```"}));
}


TEST(LintChecks, EmptyItems) {
  const std::string text = lines({"## Boss", "### Bullet", "- a note", "### Off", "#off", "### Hidden",
                                  "<!-- vl id=x -->", "### Fence", "```text", "```", "### Empty", "### Last", "text"});
  const std::vector<Finding> got = lintOf(text, "empty-item");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Line, 11);
  EXPECT_EQ(got[0].Level, "tidy");
  EXPECT_EQ(got[0].Msg, "### Empty is empty: no trigger and no notes.");
  EXPECT_EQ(got[0].Fix->Label, "Remove it");

  struct Case {
    const char* name;
    std::string text, want;
  };
  const Case cases[] = {
      {"between blank lines the blank line below goes", lines({"## B", "", "### E", "", "### F", "note"}),
       lines({"## B", "", "### F", "note"})},
      {"under text only the heading goes", lines({"## B", "some text", "### E", "", "### F", "note"}),
       lines({"## B", "some text", "", "### F", "note"})},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.text, "empty-item"), c.want) << c.name;
}

TEST(LintChecks, OneBlockMovesTriggersIntoItems) {
  struct Case {
    const char* name;
    std::string text, want, msg;
  };
  // The rows follow a run from its block to its item. In the first the fence holds nothing else
  // and vanishes. In the second no blank line parts the two triggers, so the comment "# Second" is
  // what starts the next item, and the blank line after start always goes. In the third "(?i)Boss
  // gathers ..." is the pattern cut short, so the bar text names the item, while "dodge it"
  // becomes a note. In the last, the comment belongs to the start line and stays in the block with
  // it.
  const Case cases[] = {
      {"a comment and a trigger: the emptied fence goes",
       lines({"## Boss", "", "```timeline", "# Bomb", "trigger line /bomb/ tts \"Run\"", "```", "", "### Other",
              "text"}),
       lines({"## Boss", "", "### Bomb", "", "```timeline", "trigger line /bomb/ tts \"Run\"", "```", "",
              "### Other", "text"}),
       "1 trigger is written in the ## Boss block. As ### items each has its own name, notes and #off."},
      {"start always stays alone in its fence",
       lines({"## Boss", "```timeline", "start always", "", "# First", "trigger line /a/ tts \"A\"", "# Second",
              "trigger line /b/ tts \"B\"", "```"}),
       lines({"## Boss", "```timeline", "start always", "```", "", "### First", "", "```timeline",
              "trigger line /a/ tts \"A\"", "```", "", "### Second", "", "```timeline", "trigger line /b/ tts \"B\"",
              "```"}),
       "2 triggers are written in the ## Boss block. As ### items each has its own name, notes and #off."},
      {"named by the tts without a comment, or with the pattern cut short; later comments are notes",
       lines({"## Boss", "```timeline", "trigger line /a/ tts \"Alpha\"", "", "# (?i)Boss gathers ...",
              "trigger line /(?i)Boss gathers power/ bar \"Gather\"", "", "# Big hit", "# dodge it",
              "trigger line /big/ tts \"Dodge\"", "```", "### Later", "text"}),
       lines({"## Boss", "", "### Alpha", "", "```timeline", "trigger line /a/ tts \"Alpha\"", "```", "",
              "### Gather", "", "```timeline", "trigger line /(?i)Boss gathers power/ bar \"Gather\"", "```", "",
              "### Big hit", "dodge it", "", "```timeline", "trigger line /big/ tts \"Dodge\"", "```", "", "### Later",
              "text"}),
       "3 triggers are written in the ## Boss block. As ### items each has its own name, notes and #off."},
      {"a comment over another statement and a continuation stay",
       lines({"## Boss", "```timeline", "# the pull", "start engage \"Grub\"", "show \"Hexed\" per $x", "  begin hit",
              "trigger line /a/ tts \"A\"", "```"}),
       lines({"## Boss", "```timeline", "# the pull", "start engage \"Grub\"", "show \"Hexed\" per $x",
              "  begin hit", "```", "", "### A", "", "```timeline", "trigger line /a/ tts \"A\"", "```"}),
       "1 trigger is written in the ## Boss block. As ### items each has its own name, notes and #off."},
  };
  for (const Case& c : cases) {
    const std::vector<Finding> got = lintOf(c.text, "one-block");
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Msg, c.msg) << c.name;
    EXPECT_EQ(ApplyFix(c.text, *got[0].Fix), c.want) << c.name;
    // Moving triggers must not change what runs, so the blocks of the text before and after are
    // compared. Reading c.want stands for reading the fix's output, as the line above expects the
    // two to be equal.
    auto before = ReadFile("general/g.md", c.text);
    auto after = ReadFile("general/g.md", c.want);
    ASSERT_TRUE(before && after) << c.name;
    EXPECT_TRUE(SameBlocks(before->Timelines, after->Timelines)) << c.name;
  }
}

TEST(LintChecks, FixAllAppliesTheTidyFixesThatKeepWhatRuns) {
  // The trigger already sits under a ### heading, so one-block has nothing to move and the fix
  // under test is the only one.
  const std::string item = "### A\n```timeline\ntrigger line /a/ tts \"A\"\n```\n";
  struct Case {
    const char* check;
    std::string text, want;
  };
  // The off-line row shows that #off and an off line count as the same to FixAll: the block is off
  // both before and after. In the other two rows what goes had no effect of its own, and one blank
  // line is left in its place.
  const Case cases[] = {
      {"empty-item", "## Boss\n\n### E\n\n" + item, "## Boss\n\n" + item},
      {"off-line", "## Boss\n```timeline\nstart engage \"Grub\"\noff\n0:10 \"Slam\"\n```\n",
       "## Boss\n#off\n```timeline\nstart engage \"Grub\"\n0:10 \"Slam\"\n```\n"},
      {"start-always", "## Boss\n```timeline\nstart always\n```\n\n" + item, "## Boss\n\n" + item},
  };
  for (const Case& c : cases) {
    const Fixed got = FixAll("general/g.md", c.text);
    // Exactly one applied and none refused also shows that no other check offers a fix for these
    // texts.
    ASSERT_EQ(got.Applied.size(), 1u) << c.check;
    EXPECT_EQ(got.Applied[0].Check, c.check);
    EXPECT_THAT(got.Refused, IsEmpty()) << c.check;
    EXPECT_EQ(got.Text, c.want) << c.check;
  }
}

TEST(LintChecks, OneBlockLeavesXMLAndFingerprintedSectionsAlone) {
  const std::string trigger = "```timeline\nstart always\ntrigger line /a/ tts \"A\"\n```\n";
  EXPECT_THAT(lintOf("## Boss\n```xml\n<a/>\n```\n" + trigger, "one-block"), IsEmpty());
  EXPECT_THAT(lintOf("## Boss\n<!-- vl fp=abc -->\n" + trigger, "one-block"), IsEmpty());
  // The counterpart to the two lines above: the same block is reported when the vl line has only
  // an id, so it is the fp that holds the check back.
  EXPECT_EQ(lintOf("## Boss\n<!-- vl id=abc -->\n" + trigger, "one-block").size(), 1u);
}

TEST(LintChecks, OffLineBecomesAFlag) {
  const std::string text = lines({"## Boss", "```timeline", "start engage \"Grub\"", "off", "0:10 \"Slam\"", "```"});
  const std::vector<Finding> got = lintOf(text, "off-line");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Line, 4);
  EXPECT_EQ(got[0].Msg, "## Boss is turned off with an off line: #off under its heading says it now.");
  const std::string after = ApplyFix(text, *got[0].Fix);
  EXPECT_EQ(after, lines({"## Boss", "#off", "```timeline", "start engage \"Grub\"", "0:10 \"Slam\"", "```"}));
  // Reads the fixed text again to show that the hashtag has the effect the off line had, not just
  // that the lines look right.
  auto g = ParseGuide(after);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->Sections[0].Off());
}

TEST(LintChecks, StartAlwaysGoesWithItsFence) {
  const std::string item = "### A\n```timeline\ntrigger line /a/ tts \"A\"\n```\n";
  const std::string text = "## Boss\n\n```timeline\nstart always\n```\n\n" + item;
  const std::vector<Finding> got = lintOf(text, "start-always");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Line, 4);
  EXPECT_EQ(got[0].Msg,
            "## Boss has only ### triggers, so it listens wherever the guide applies: start always isn't needed.");
  EXPECT_EQ(ApplyFix(text, *got[0].Fix), "## Boss\n\n" + item);
  // Something else in the fence keeps it, less the start line and the
  // blank line after it.
  EXPECT_EQ(fixed("## Boss\n```timeline\nstart always\n\n# keep\n```\n" + item, "start-always"),
            "## Boss\n```timeline\n# keep\n```\n" + item);
  // An entry in the block makes start always matter, so nothing is reported; nor is anything in
  // the next text, where the section has no ### triggers.
  EXPECT_THAT(lintOf("## Boss\n```timeline\nstart always\n0:10 \"Slam\"\n```\n" + item, "start-always"), IsEmpty());
  EXPECT_THAT(lintOf("## Boss\n```timeline\nstart always\ntrigger line /b/ tts \"B\"\n```\n", "start-always"),
              IsEmpty());
}

TEST(LintChecks, WipeStopKeepsTheStopLinesGap) {
  struct Case {
    const char* stop;
    const char* want;  // the added line; empty for no finding
  };
  // The gap is copied only after a lower-case "stop" and a space. A capital or a tab falls back to
  // one space, and the new line is written in lower case. The fourth row already has an idle stop
  // and the last has no stop at all, so neither gives a finding.
  const Case cases[] = {
      {"stop   death boss", "stop   idle 30"},
      {"Stop death boss", "stop idle 30"},
      {"stop\tdeath boss", "stop idle 30"},
      {"stop death boss\nstop idle 30", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = "## Boss\n```timeline\nstart engage \"Grub\"\n";
    // The row without a stop adds no line at all rather than an empty one.
    if (*c.stop != '\0') text += std::string(c.stop) + "\n";
    text += "0:10 \"Slam\"\n```\n";
    const std::vector<Finding> got = lintOf(text, "wipe-stop");
    if (*c.want == '\0') {
      EXPECT_THAT(got, IsEmpty()) << c.stop;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.stop;
    EXPECT_EQ(got[0].Line, 4);
    EXPECT_EQ(got[0].Level, "warning");
    EXPECT_EQ(got[0].Fix->Label, "Add stop idle 30");
    EXPECT_EQ(got[0].Fix->Edits, (std::vector<Edit>{{5, 5, {c.want}}})) << c.stop;
  }
}

TEST(LintChecks, Hashtags) {
  struct Case {
    const char* line;
    std::vector<std::string> msgs;
    std::vector<std::string> fixedLines;
  };
  // "#of" is one letter from off, and "#ordrd" two from ordered, the most allowed for each. "#o"
  // is two from off, one too many, "#boss" is near neither, and "#Off" and "#ORDERED" are known in
  // any case. In the last row each fix mends its own word and keeps the leading blanks and the
  // other misspelling.
  const Case cases[] = {
      {"#of", {"#of isn't a hashtag Vantorel knows: did you mean #off?"}, {"#off"}},
      {"#ordrd", {"#ordrd isn't a hashtag Vantorel knows: did you mean #ordered?"}, {"#ordered"}},
      {"#o #boss #Off #ORDERED", {}, {}},
      {"  #of #Ordrd",
       {"#of isn't a hashtag Vantorel knows: did you mean #off?",
        "#Ordrd isn't a hashtag Vantorel knows: did you mean #ordered?"},
       {"  #off #Ordrd", "  #of #ordered"}},
  };
  for (const Case& c : cases) {
    const std::vector<Finding> got = lintOf("## Boss\n" + std::string(c.line) + "\n", "hashtag");
    ASSERT_EQ(got.size(), c.msgs.size()) << c.line;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Line, 2);
      EXPECT_EQ(got[i].Msg, c.msgs[i]);
      // The expected label is cut from the message: what stands between its last # and the closing
      // question mark, so "did you mean #off?" gives "Make it #off".
      EXPECT_EQ(got[i].Fix->Label, "Make it #" + c.msgs[i].substr(c.msgs[i].rfind('#') + 1, c.msgs[i].size() - c.msgs[i].rfind('#') - 2))
          << c.line;
      EXPECT_EQ(got[i].Fix->Edits, (std::vector<Edit>{{2, 3, {c.fixedLines[i]}}}));
    }
  }
}

TEST(LintChecks, AHashtagFixThatTurnsABlockOffIsRefused) {
  // The one-letter fix would load, but #off turns off a block that ran before. FixAll compares
  // what runs, so it refuses the fix and gives the text back as it was.
  const std::string text = "## Boss\n#of\n```timeline\nstart engage \"Grub\"\n0:10 \"Slam\"\n```\n";
  const Fixed got = FixAll("general/g.md", text);
  EXPECT_EQ(got.Text, text);
  EXPECT_THAT(got.Applied, IsEmpty());
  EXPECT_THAT(shortOf(got.Refused), ElementsAre(Short{2, "hashtag", "warning"}));
}

TEST(LintChecks, VLKeys) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
  };
  // The second row shows that blanks around the comment don't matter and that the keys come in
  // alphabetical order, not as written. A comment that isn't a vl line and a vl line inside a text
  // fence give nothing.
  const Case cases[] = {
      {"<!-- vl id=1 color=red -->", {"color"}},
      {"  <!-- vl zeta=1 alpha=2 -->  ", {"alpha", "zeta"}},
      {"<!-- a plain comment -->", {}},
      {"```text\n<!-- vl color=red -->\n```", {}},
  };
  for (const Case& c : cases) {
    const std::vector<Finding> got = lintOf("## Boss\n" + std::string(c.text) + "\n", "vl-key");
    ASSERT_EQ(got.size(), c.keys.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Msg, "The hidden vl line has " + c.keys[i] +
                                "=, which Vantorel doesn't use (it knows id, from, fp, theirs). The app writes this "
                                "line; it's best left alone.");
      EXPECT_EQ(got[i].Line, 2);
      // The check only reports: no fix is offered for a line that the app writes.
      EXPECT_FALSE(got[i].Fix);
    }
  }
}

TEST(LintChecks, Folders) {
  const std::string zone = "---\nzone: Halls of Fate\n---\n# X\n";
  const std::string cls = "---\nclass: Wizard\n---\n# X\n";
  const std::string none = "# X\n";
  const std::string noZone =
      "This guide is in a zones folder but has no zone: line at the top, so it runs everywhere. Folders don't decide "
      "where a guide runs; add zone: if it's for one zone";
  struct Case {
    const char* path;
    std::string text;
    const char* check;  // empty for no finding
    std::string msg;
    const char* move;
  };
  // The rows cover three outcomes. A guide in the wrong one of the usual folders gets a path to
  // move to, with backslashes and capitals read as "zones/" would be. A zones folder further down,
  // or under a folder of the player's own, gets the warning but no path. A guide at the top level
  // or in a folder with another name is left alone unless a zones folder is involved.
  const Case cases[] = {
      {"general/halls.md", zone, "folder",
       "This guide is for Halls of Fate (its zone: line) but sits in general/; those usually go in zones/. Moving it "
       "doesn't change where it runs.",
       "zones/halls.md"},
      {"zones/halls.md", zone, "", "", ""},
      {"zones/x.md", none, "zone", noZone + ", or move it to general/.", "general/x.md"},
      {"Zones\\sub\\x.md", none, "zone", noZone + ", or move it to general/.", "general/sub/x.md"},
      {"general/zones/x.md", none, "zone", noZone + ".", ""},
      {"mine/zones/x.md", none, "zone", noZone + ".", ""},
      {"zones/wiz.md", cls, "folder",
       "This guide is for Wizard (its class: line) but sits in zones/; those usually go in classes/. Moving it "
       "doesn't change where it runs.",
       "classes/wiz.md"},
      {"x.md", zone, "", "", ""},
      {"mine/x.md", cls, "", "", ""},
      {"general/x.md", none, "", "", ""},
  };
  for (const Case& c : cases) {
    std::vector<Finding> got = Lint(c.path, c.text);
    // Both checks are kept, so a path that set off the two together would fail the size test
    // below.
    std::erase_if(got, [](const Finding& f) { return f.Check != "zone" && f.Check != "folder"; });
    if (*c.check == '\0') {
      EXPECT_THAT(got, IsEmpty()) << c.path;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.path;
    EXPECT_EQ(got[0].Check, c.check) << c.path;
    EXPECT_EQ(got[0].Level, std::string_view(c.check) == "zone" ? "warning" : "tidy");
    EXPECT_EQ(got[0].Line, 1);
    EXPECT_EQ(got[0].Msg, c.msg) << c.path;
    EXPECT_EQ(got[0].Move, c.move) << c.path;
    EXPECT_FALSE(got[0].Fix);
  }
}

// block is a guide of one section whose block holds the lines.
std::string block(std::initializer_list<std::string_view> ls) { return "## Boss\n```timeline\n" + lines(ls) + "```\n"; }

TEST(LintChecks, Timers) {
  // The trigger writes the name in lower case and still counts as starting the timer.
  EXPECT_THAT(lintOf(block({"start always", "timer \"Adds\" 30", "trigger line /x/ timer \"adds\""}),
                     "timer"),
              IsEmpty());
  const std::vector<Finding> got = lintOf(block({"start always", "timer \"Adds\" 30"}), "timer");
  ASSERT_EQ(got.size(), 1u);
  // The finding points at the timer line, the fourth, and not at the section's heading.
  EXPECT_EQ(got[0].Line, 4);
  EXPECT_EQ(got[0].Level, "warning");
  EXPECT_EQ(got[0].Msg, "Nothing starts the timer \"Adds\": no trigger line names it (timer \"Adds\" at its end).");
}

TEST(LintChecks, DoesNothing) {
  struct Case {
    const char* line;
    bool finding;
  };
  // A sound, a timer, an action or a tts is each enough by itself. The last row has both texts,
  // but only blanks in them, which counts as empty.
  const Case cases[] = {
      {"trigger line /a/ sound chime", false},
      {"trigger line /a/ timer \"T\"", false},
      {"when line /a/ add \"Hexed\" 1", false},
      {"trigger line /a/ tts \"Go\"", false},
      {"trigger line /a/ tts \"  \" bar \" \"", true},
  };
  for (const Case& c : cases) {
    const std::string text =
        block({"start always", "show \"Hexed\"", "timer \"T\" 30", "trigger line /t/ timer \"T\"", c.line});
    const std::vector<Finding> got = lintOf(text, "does-nothing");
    ASSERT_EQ(got.size(), c.finding ? 1u : 0u) << c.line;
    if (c.finding) {
      EXPECT_EQ(got[0].Line, 7);
      EXPECT_EQ(got[0].Msg, "This trigger does nothing: its tts and bar are empty, and it has no sound or timer.");
    }
  }
}

TEST(LintChecks, Captures) {
  struct Case {
    std::vector<std::string_view> block;
    std::vector<std::string> names;  // reported, as written
  };
  // The first five rows use names that are known without being reported: an event's fixed field, a
  // named group in any case, a group number and me, a chat line's speaker, and a ${...} value.
  // Then come the unknown ones: $Player and $player are told once, as first written, $2 has no
  // group to refer to, and $who is found in the condition. The last row takes its name from the
  // block's start line.
  const Case cases[] = {
      {{"start always", "trigger death boss tts \"$target is down\""}, {}},
      {{"start always", "trigger line /(?<msg>.+) says/ tts \"$msg\" bar \"$MSG\""}, {}},
      {{"start always", "trigger line /(\\w+) hits/ tts \"$1 and $me\""}, {}},
      {{"start always", "trigger chat /go/ tts \"$speaker\""}, {}},
      {{"start always", "trigger line /x/ tts \"${Spirits:killed} left\""}, {}},
      {{"start always", "trigger line /x/ tts \"$Player and $player\" bar \"$2\""}, {"Player", "2"}},
      {{"start always", "trigger line /x/ tts \"go\" if $who is \"Bob\""}, {"who"}},
      {{"start line /(?<boss>\\w+) roars/", "trigger line /a/ tts \"$boss\"", "trigger line /b/ bar \"$BOSS\""}, {}},
  };
  for (const Case& c : cases) {
    // block() takes an initializer_list, which can't be made from the row's vector, so the text is
    // put together here.
    std::string text = "## Boss\n```timeline\n";
    for (std::string_view l : c.block) text += std::string(l) + "\n";
    text += "```\n";
    const std::vector<Finding> got = lintOf(text, "capture");
    ASSERT_EQ(got.size(), c.names.size()) << text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Msg, "$" + c.names[i] +
                                " isn't captured by this trigger's pattern, so it's said as written. Name a group in "
                                "the pattern: (?<" +
                                c.names[i] + ">...).");
      EXPECT_EQ(got[i].Level, "warning");
    }
  }
}

TEST(LintChecks, YouGroups) {
  struct Case {
    const char* line;
    const char* check;  // empty for none
    const char* want;   // the fixed line
  };
  // The first two rows keep their own way of writing a group, with or without the P. In the fourth
  // the two blanks before IF go along with the condition. The quoted "$you" isn't matched by the
  // text search, and a condition on $you without a YOU group isn't called needless.
  const Case cases[] = {
      {"trigger line /(?<you>\\w+) hits/ tts \"a\"", "you-group", "trigger line /(?<YOU>\\w+) hits/ tts \"a\""},
      {"trigger line /(?P<You>\\w+) hits/ tts \"a\"", "you-group", "trigger line /(?P<YOU>\\w+) hits/ tts \"a\""},
      {"trigger line /(?<YOU>\\w+) hits/ tts \"a\"", "", ""},
      {"trigger line /(?<YOU>\\w+) hits/ tts \"a\"  IF $you is   me", "you-if",
       "trigger line /(?<YOU>\\w+) hits/ tts \"a\""},
      {"trigger line /(?<YOU>\\w+) hits/ tts \"a\" if \"$you\" is me", "", ""},
      {"trigger line /(?<who>\\w+) hits/ tts \"a\" if $you is me", "", ""},
  };
  // Both checks are kept, so a line reported by the two of them would fail the size test.
  for (const Case& c : cases) {
    std::vector<Finding> got = Lint("general/g.md", block({"start always", c.line}));
    std::erase_if(got, [](const Finding& f) { return f.Check != "you-group" && f.Check != "you-if"; });
    if (*c.check == '\0') {
      EXPECT_THAT(got, IsEmpty()) << c.line;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.line;
    EXPECT_EQ(got[0].Check, c.check);
    EXPECT_EQ(got[0].Line, 4);
    EXPECT_EQ(got[0].Fix->Edits, (std::vector<Edit>{{4, 5, {c.want}}})) << c.line;
  }
  // Taking out the condition counts as leaving what runs unchanged, because a YOU group already
  // limits the trigger to the player's own name; so FixAll applies it.
  const std::string youIf = "## Boss\n### Hits\n```timeline\ntrigger line /(?<YOU>\\w+) hits/ tts \"a\" if $you is me\n```\n";
  const Fixed all = FixAll("general/g.md", youIf);
  EXPECT_THAT(shortOf(all.Applied), ElementsAre(Short{4, "you-if", "tidy"}));
}

TEST(LintChecks, SamePattern) {
  // The first pattern has (?i) and the second doesn't, yet they count as the same. The finding is
  // on the second trigger and names the line of the first.
  const std::string twice = block({"start always", "trigger line /(?i)a/ tts \"x\"", "trigger line /a/ tts \"y\""});
  const std::vector<Finding> got = lintOf(twice, "same-pattern");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Line, 5);
  EXPECT_EQ(got[0].Msg, "Another trigger in this block (line 4) has the same pattern, so both go off on the same line.");

  const std::string item = "### Off\n#off\n```timeline\ntrigger line /a/ tts \"y\"\n```\n";
  // Each text has the pattern twice with one thing that sets the second apart: a when line, a tag,
  // a condition, a block of its own, or an item that is turned off.
  for (const std::string& text : {
           block({"start always", "trigger line /a/ tts \"x\"", "when line /a/ tts \"y\""}),
           block({"start always", "trigger line /a/ tts \"x\"", "[Raid] trigger line /a/ tts \"y\""}),
           block({"start always", "trigger line /a/ tts \"x\"", "trigger line /a/ tts \"y\" if $1 is \"b\""}),
           block({"start always", "trigger line /a/ tts \"x\""}) + block({"start always", "trigger line /a/ tts \"y\""}),
           block({"trigger line /a/ tts \"x\""}) + item,
       }) {
    EXPECT_THAT(lintOf(text, "same-pattern"), IsEmpty()) << text;
  }
}

TEST(LintChecks, CaseFlag) {
  // Both flags go in one fix, while the parentheses in the spoken text stay.
  const std::string text = block({"start always", "trigger line /(?i)boss (?i)roars/ tts \"(Run)\""});
  const std::vector<Finding> got = lintOf(text, "case");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Line, 4);
  EXPECT_EQ(got[0].Msg, "(?i) isn't needed: patterns ignore case already.");
  EXPECT_EQ(got[0].Fix->Label, "Remove (?i)");
  EXPECT_EQ(got[0].Fix->Edits, (std::vector<Edit>{{4, 5, {"trigger line /boss roars/ tts \"(Run)\""}}}));
  // Blocks under a ### heading are checked as well.
  EXPECT_EQ(lintOf("## Boss\n### A\n```timeline\ntrigger line /(?i)a/ tts \"x\"\n```\n", "case").size(), 1u);
  // Three texts that must stay as they are: a pattern that turns case back on with (?-i), a (?i)
  // that also stands in spoken text, where the fix would change the words, and a fence that isn't
  // a timeline.
  EXPECT_THAT(lintOf(block({"start always", "trigger line /(?i)a(?-i)B/ tts \"x\""}), "case"), IsEmpty());
  EXPECT_THAT(lintOf(block({"start always", "trigger line /(?i)a/ tts \"(?i)\""}), "case"), IsEmpty());
  EXPECT_THAT(lintOf("## Boss\n```text\ntrigger line /(?i)a/\n```\n", "case"), IsEmpty());
}

}  // namespace
}  // namespace vantorel::timeline
