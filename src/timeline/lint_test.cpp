#include "timeline/lint.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kGuide = "## Grimgut\n```timeline\nstart always\ntrigger line /a/ tts \"A\"\n```\n";
// A guide in which the checks find nothing.
constexpr std::string_view kQuiet = "## Grimgut\n```timeline\nstart engage \"Grimgut\"\n0:10 \"Slam\"\n```\n";

TEST(Lint, ATextThatDoesNotLoadGivesItsOneFinding) {
  struct Case {
    const char* path;
    std::string text;
    int64_t line;
    const char* msg;
  };
  const Case cases[] = {
      {"a.timeline", "timeline \"A\"\nstart always\nbogus\n", 3, "unknown statement \"bogus\""},
      {"zones/no extension", "timeline \"A\"\r\nstart always\r\nbogus\r\n", 3, "unknown statement \"bogus\""},
      {"a.timeline", std::string(kGuide), 2, "a file starts with timeline \"name\""},
      {"zones/Halls.md", "---\nzone: Halls of Fate\n## Grimgut\n", 1, "the --- at the top isn't closed"},
  };
  for (const Case& c : cases) {
    const std::vector<Finding> got = Lint(c.path, c.text);
    ASSERT_EQ(got.size(), 1u) << c.path;
    EXPECT_EQ(got[0].Line, c.line) << c.path;
    EXPECT_EQ(got[0].Level, "error");
    EXPECT_EQ(got[0].Check, "load");
    EXPECT_EQ(got[0].Msg, c.msg) << c.path;
    EXPECT_FALSE(got[0].Fix);
    EXPECT_EQ(got[0].Move, "");
  }
}

// A line end converted twice (CR CR LF) reads the same to the checker as to
// the loader: the carriage returns before the line feed end the line.
TEST(Lint, ChecksAsTheLoaderLoadsOnDoubledLineEnds) {
  struct Case {
    const char* path;
    std::string text;
    std::string err;  // the loader's error; "" when the text loads
  };
  const Case cases[] = {
      {"a.timeline", "timeline \"A\"\nstart always\n\r\r\n", ""},
      {"zones/Halls.md", "## A\r\r\n```timeline\r\r\nstart always\r\r\n\r\r\n```\r\r\n", ""},
      {"a.timeline", "timeline \"A\"\nstart always\r\r\nbogus\r\r\n", "line 3: unknown statement \"bogus\""},
      {"zones/Halls.md", "## A\r\r\n```timeline\r\r\nbogus\r\r\n```\r\r\n", "line 3: unknown statement \"bogus\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto loaded = ReadFile(c.path, c.text);
    EXPECT_EQ(loaded ? "" : loaded.error().String(), c.err);
    std::vector<std::string> loads;
    for (const Finding& f : Lint(c.path, c.text)) {
      if (f.Check == "load") loads.push_back("line " + std::to_string(f.Line) + ": " + f.Msg);
    }
    EXPECT_EQ(loads, c.err.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.err});
  }
}

TEST(Lint, ReadsAGuideByItsExtensionInAnyCase) {
  EXPECT_THAT(Lint("general/Halls.MD", kQuiet), IsEmpty());
  EXPECT_THAT(Lint("a.timeline", "timeline \"A\"\nstart always\n"), IsEmpty());
}

internal::Linter linterOf(std::string_view text) {
  internal::Linter l;
  auto g = ParseGuide(text);
  EXPECT_TRUE(g) << g.error().String();
  if (g) l.guide = *std::move(g);
  l.lines = internal::splitLines(text);
  l.scan();
  return l;
}

TEST(Linter, LineMap) {
  const internal::Linter l = linterOf(
      "---\n"                  // 1
      "zone: Halls of Fate\n"  // 2
      "---\n"                  // 3
      "# Halls #ordered\n"     // 4
      "  #ordered #x-1\n"      // 5
      "##notes\n"              // 6
      "## Grimgut\n"           // 7
      "```Timeline\n"          // 8
      "start always\n"         // 9
      "## inside\n"            // 10
      "  ``` trailing\n"       // 11
      "### Adds [Raid]\n"      // 12
      "```\n"                  // 13
      "#off\n"                 // 14
      "```\n"                  // 15
      "## Grubnak\n");         // 16, then the empty line 17
  using internal::LineInfo;
  const std::vector<LineInfo> want = {
      {.sec = -1, .front = true},  {.sec = -1, .front = true},  {.sec = -1, .front = true},
      {.sec = -1},                 {.sec = -1, .flags = true},  {.sec = -1},
      {.sec = 0, .head = 2},       {.sec = 0, .open = 8, .edge = true},
      {.sec = 0, .fence = "timeline", .open = 8},
      {.sec = 0, .fence = "timeline", .open = 8},
      {.sec = 0, .open = 8, .edge = true},
      {.sec = 0, .head = 3},       {.sec = 0, .open = 13, .edge = true},
      {.sec = 0, .fence = "text", .open = 13},
      {.sec = 0, .open = 13, .edge = true},
      {.sec = 1, .head = 2},       {.sec = 1},
  };
  ASSERT_EQ(l.info.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(l.info[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(l.bodyEnd(0), 12);  // up to its first ###
  EXPECT_EQ(l.bodyEnd(1), 18);  // to the end
  EXPECT_TRUE(l.inBlock(9));
  EXPECT_FALSE(l.inBlock(14));
}

TEST(Linter, StatementWord) {
  struct Case {
    const char* line;
    const char* word;
  };
  const Case cases[] = {
      {"Trigger line /x/ tts \"A\"", "trigger"},
      {"[Raid] Alert at \"A\" tts \"A\"", "alert"},
      {"0:30 \"Adds\"", "0:30"},
      {"  begin hit", ""},
      {"\tbegin hit", ""},
      {"", ""},
      {"# a comment", ""},
      {"\"Adds\" at 0:30", ""},
      {"/x/ line", ""},
      {"trigger line /unclosed", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::statement(c.line), c.word) << c.line;
}

TEST(Linter, DropLinesLeavesOneBlankLine) {
  const internal::Linter l = linterOf("a\n\nb\nc\n\nd\ne\n");  // lines 1 to 8, the last empty
  struct Case {
    int64_t from, to, wantTo;
  };
  const Case cases[] = {
      {3, 5, 6},  // between blank lines: the one after goes too
      {1, 2, 3},  // at the top, before a blank line
      {4, 5, 5},  // after a text line: only the run
      {6, 7, 7},  // before a text line
      {6, 8, 9},  // between a blank line and the empty last line
      {8, 9, 9},  // the last line itself
  };
  for (const Case& c : cases) EXPECT_EQ(l.dropLines(c.from, c.to), (Edit{c.from, c.wantTo, {}})) << c.from;
  EXPECT_EQ(l.dropLine(3), (Edit{3, 4, {}}));
}

TEST(ApplyFix, EditsCountLinesOfTheTextGiven) {
  const std::string twelve = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12";
  struct Case {
    const char* name;
    std::string text;
    std::vector<Edit> edits;
    std::string want;
  };
  const Case cases[] = {
      {"bottom up", twelve, {{3, 4, {"three"}}, {10, 12, {}}}, "1\n2\nthree\n4\n5\n6\n7\n8\n9\n12"},
      {"insert", "a\nb", {{2, 2, {"x", "y"}}}, "a\nx\ny\nb"},
      {"insert after the last line", "a\nb", {{3, 3, {"c"}}}, "a\nb\nc"},
      {"To past the end", "a\nb\nc\nd", {{2, 99, {}}}, "a"},
      {"From below 1", "a\nb", {{0, 2, {"z"}}}, "z\nb"},
      {"equal From in the order given", "a\nb", {{1, 1, {"x"}}, {1, 1, {"y"}}}, "y\nx\na\nb"},
      {"one CRLF gives CRLF everywhere", "a\r\nb\nc\n", {{2, 3, {"B"}}}, "a\r\nB\r\nc\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyFix(c.text, Fix{"Do it", c.edits}), c.want) << c.name;
}

// A stand-in checker: a finding, with its fix, for each line of the guide
// that begins with a word it knows.
//   "note N": a tidy note; its fix removes the line.
//   "say X":  its fix turns the trigger's words into "Z", which changes
//             what runs.
//   "same":   its fix rewrites the line as it is.
//   "break":  its fix opens a fence that never closes.
std::vector<Finding> standIn(std::string_view, std::string_view text) {
  std::vector<Finding> out;
  const std::vector<std::string> lines = internal::splitLines(text);
  const auto trigger = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("trigger"); });
  const int64_t triggerLine = trigger - lines.begin() + 1;
  for (int64_t n = 1; n <= static_cast<int64_t>(lines.size()); ++n) {
    const std::string& l = lines[static_cast<size_t>(n - 1)];
    Finding f{.Line = n, .Level = "tidy", .Check = l.substr(0, l.find(' ')), .Msg = l};
    if (l.starts_with("note ")) {
      f.Fix = Fix{"Remove it", {{n, n + 1, {}}}};
    } else if (l.starts_with("say ")) {
      f.Level = "warning";
      f.Fix = Fix{"Say Z", {{triggerLine, triggerLine + 1, {"trigger line /a/ tts \"Z\""}}}};
    } else if (l == "same") {
      f.Fix = Fix{"Keep it", {{n, n + 1, {l}}}};
    } else if (l == "break") {
      f.Fix = Fix{"Break it", {{n, n + 1, {"```"}}}};
    } else {
      continue;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::string> msgs(const std::vector<Finding>& fs) {
  std::vector<std::string> out;
  for (const Finding& f : fs) out.push_back(f.Msg);
  return out;
}

TEST(FixAll, AppliesSafeFixesOnePerPassAndRefusesTheRestOnce) {
  const std::string guide = "## Grimgut\nsay A\nsame\nbreak\n```timeline\nstart always\ntrigger line /a/ tts \"A\"\n"
                            "```\nnote 1\nnote 2\n";
  const Fixed got = internal::fixAll("g.md", guide, standIn);
  EXPECT_EQ(got.Text, "## Grimgut\nsay A\nsame\nbreak\n```timeline\nstart always\ntrigger line /a/ tts \"A\"\n```\n");
  EXPECT_THAT(msgs(got.Applied), ElementsAre("note 1", "note 2"));
  // Each refused once, though every pass finds it again.
  EXPECT_THAT(msgs(got.Refused), ElementsAre("say A", "same", "break"));
}

TEST(FixAll, ATextThatDoesNotLoadComesBackAsItWas) {
  const std::string broken = "## Grimgut\nnote 1\n```timeline\nbogus\n```\n";
  const Fixed got = internal::fixAll("g.md", broken, standIn);
  EXPECT_EQ(got.Text, broken);
  EXPECT_THAT(got.Applied, IsEmpty());
  EXPECT_THAT(got.Refused, IsEmpty());
  // A guide with nothing to fix comes back as it was.
  const Fixed real = FixAll("g.md", kQuiet);
  EXPECT_EQ(real.Text, kQuiet);
  EXPECT_THAT(real.Applied, IsEmpty());
}

}  // namespace
}  // namespace vantorel::timeline
