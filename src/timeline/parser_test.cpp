#include "timeline/parser.h"

#include <chrono>

#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;

// afterBegin reads text line by line into a block the guide reader opened
// (as for a guide's section), lines numbered from 1.
Expected<Timelines> afterBegin(std::string_view text, bool guide = false) {
  internal::Parser p;
  p.setGuideMode(guide);
  Timeline block;
  block.Name = "Boss";
  block.Line = 1;
  block.Always = true;
  if (auto b = p.begin(std::move(block)); !b) return std::unexpected(b.error());
  int64_t n = 0;
  for (;;) {
    const size_t lf = text.find('\n');
    if (auto r = p.line(text.substr(0, lf), ++n); !r) return std::unexpected(r.error());
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return p.done();
}

TEST(Parse, EmptyAndBlankTextsGiveNothing) {
  for (std::string_view text : {"", "\n\n", "  # note\r\n\t\n# more"}) {
    auto r = Parse(text);
    ASSERT_TRUE(r) << text << ": " << r.error().String();
    EXPECT_TRUE(r->empty());
  }
}

TEST(Parse, LinesNeedABlockAndCountCrLfAsOne) {
  auto r = Parse("# guide\r\n\r\n0:30 \"X\"\r\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().String(), "line 3: a file starts with timeline \"name\"");
  // A lone carriage return ends no line.
  EXPECT_EQ(Parse("\r0:30 \"X\"\n\rx").error().Line, 1);
}

TEST(Parser, EntriesGoIntoTheOpenBlock) {
  auto r = afterBegin("0:10 \"Adds\" [Raid] sync engage \"a Grubling\"\n\n   # comment\n\t1:00 \"Slam\" ?\n");
  ASSERT_TRUE(r) << r.error().String();
  ASSERT_EQ(r->size(), 1u);
  const Timeline& t = *r->front();
  EXPECT_EQ(t.Name, "Boss");
  ASSERT_EQ(t.Entries.size(), 2u);
  EXPECT_EQ(t.Entries[0].Name, "Adds");
  EXPECT_EQ(t.Entries[0].Line, 1);
  EXPECT_EQ(t.Entries[0].Tags.String(), "[Raid]");
  EXPECT_EQ(t.Entries[1].At, 60s);
  EXPECT_EQ(t.Entries[1].Line, 4);
  EXPECT_TRUE(t.Entries[1].Tags.Zones.empty());  // tags belong to their own line
  ASSERT_EQ(t.all.size(), 2u);
  EXPECT_EQ(t.all[1], &t.Entries[1]);
}

TEST(Parser, EachBlockIsKeptAndTheResultOutlivesItsHandles) {
  internal::Parser p;
  for (std::string_view name : {"One", "Two"}) {
    Timeline b;
    b.Name = name;
    b.Fight = true;
    ASSERT_TRUE(p.begin(std::move(b)));
    ASSERT_TRUE(p.line("0:05 \"Tick\"", 1));
    ASSERT_EQ(p.open()->Entries.size(), 1u);
  }
  auto r = p.done();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  std::shared_ptr<const Timeline> second = (*r)[1];
  r->clear();
  // The links of one handle stay valid on their own.
  EXPECT_EQ(second->Name, "Two");
  EXPECT_EQ(second->all.at(0)->Name, "Tick");
}

TEST(Parser, OneFailingLinePerMessage) {
  const std::string open = "0:10 \"Ok\"\n\n";  // the failing line is line 3
  struct Case {
    std::string_view line, want;
  } cases[] = {
      // Tokens and lines.
      {R"(0:30 "X)", "unclosed string"},
      {R"(0:30 "X" sync line /x)", "unclosed regex"},
      {"0:30 [Raid \"X\"", "unclosed tag ["},
      {"[Raid] [Defiler]", "a tag goes on a line with something in it"},
      {"0:30 [Moonlight] \"X\"", "unknown tag [Moonlight]: a zone version ([Solo], [Heroic], [Raid], "
                                 "[Untold Heroic], [Event Heroic], [Event Solo], [Expert], [Challenge], "
                                 "[Advanced Solo], [Duo], [x2 Raid], [Public Quest], [Public], [Contested], "
                                 "[Signature], [Mythic Passage], [Tradeskill], [City], [Agnostic]) or a class"},
      {"[] 0:30 \"X\"", "empty tag []"},
      {"\"X\" 0:30", R"(unexpected "X")"},
      {"zone Halls", "expected a zone name in quotes"},
      {"Timeline \"B\" [Raid] now", R"(unexpected "now")"},
      // Entries.
      {"0:3x \"X\"", R"(bad time "0:3x")"},
      {"0:30 X", "expected an entry name in quotes"},
      {"0:30 \"X\" \"Y\"", "expected a word"},
      {"0:30 \"X\" sync hit seen use", "an entry takes sync or seen, once"},
      {"0:30 \"X\" ~", "~ takes seconds either way (~4s), or early,late (~5s,15s)"},
      {"0:30 \"X\" ~5s,", "~ takes seconds either way (~4s), or early,late (~5s,15s)"},
      {"0:30 \"X\" ~-1", "~ takes seconds either way (~4s), or early,late (~5s,15s)"},
      {"0:30 \"X\" once", "expected seconds"},
      {"0:30 \"X\" once soon", R"(bad time "soon")"},
      {"0:30 \"X\" window 4", "window is now ~: ~4s, or ~5s,15s for early,late"},
      {"0:30 \"X\" optional", "optional is now ?"},
      {"0:30 \"X\" loose", "loose is gone: write seen <match> instead of sync <match>"},
      {"0:30 \"X\" sync hit Foo", R"(unknown entry setting "foo")"},
      // Matches.
      {"0:30 \"X\" sync", "expected what to match (hit, use, cure, absorb, engage, death, chat, emote, line)"},
      {"0:30 \"X\" seen death", "expected who"},
      {"0:30 \"X\" sync engage Someone", R"(who is me, boss, group, raid, anyone, $capture or "Name")"},
      {"0:30 \"X\" sync emote \" \"", R"(emote takes a /regex/ or a "text" the line contains)"},
      {"0:30 \"X\" sync line /(?=x)/", "bad regex: error parsing regexp: invalid or unsupported Perl syntax: `(?=`"},
      {"0:30 \"X\" sync raid /x/", "raid /regex/ is now chat /regex/ (raid and group chat)"},
      {"0:30 \"X\" sync tell \"x\"", R"(unknown match "tell")"},
  };
  for (const auto& c : cases) {
    auto r = afterBegin(open + std::string(c.line));
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error().String(), "line 3: " + std::string(c.want)) << c.line;
  }
  // The error names the line at fault, not the block.
  EXPECT_EQ(afterBegin("0:10 \"A\"\n0:20 \"B\"\n0:30 \"X\" ~").error().String(),
            "line 3: ~ takes seconds either way (~4s), or early,late (~5s,15s)");
}

TEST(Parser, GuideModeRefusesATimelineLine) {
  auto r = afterBegin("\n  TIMELINE \"B\"", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().String(), "line 2: in a guide, the ## heading names the block: no timeline \"name\" line");
}

TEST(Parser, HostilePatternsGiveALineError) {
  const std::string deep = std::string(10000, '(') + "x" + std::string(10000, ')');
  const std::string wide(1 << 20, '(');
  for (const std::string& pattern : {deep, wide}) {
    auto r = afterBegin("\n0:30 \"X\" sync line /" + pattern + "/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Line, 2);
    EXPECT_TRUE(r.error().Msg.starts_with("bad regex: error parsing regexp: expression nests too deeply: `(?i)(((("))
        << r.error().Msg.substr(0, 80);
  }
  // The bare line is a word: no statement.
  auto bare = afterBegin("\n\n" + wide);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().Line, 3);
  EXPECT_FALSE(Parse(wide));
}

}  // namespace
}  // namespace vantorel::timeline
