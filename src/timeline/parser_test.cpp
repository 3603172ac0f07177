/*
 * Feeds small timeline texts to the parser and checks the records, the links between them and the
 * exact error text that comes back. Whole texts go in from the top, while tests of single
 * statements use a helper that has a block open already, and a few tests drive the Parser object
 * themselves in the order begin, line, done. Failure tables put known lines in front of the faulty
 * one, so a case pins both the message and its line. Link checks compare addresses, because a link
 * must lead to the record held in the result, not to an equal copy. The fixture tests also depend
 * on files in the test data directory.
 */
#include "timeline/parser.h"

#include <chrono>

#include <gtest/gtest.h>

#include "testsupport/files.h"
#include "timeline/testing/parse.h"

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;
using parsetest::afterBegin;
using parsetest::failure;
using parsetest::parse;

TEST(Parse, EmptyAndBlankTextsGiveNothing) {
  // The last text combines an indented comment, a CR LF ending, a line holding only a tab, and a
  // final comment with no newline after it. None of these needs an open block, so no "starts with
  // timeline" error may appear.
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
  // The all list points into the entry storage of the same block, so anything that moves or
  // regrows Entries after the links are made would leave these pointers dangling.
  ASSERT_EQ(t.all.size(), 2u);
  EXPECT_EQ(t.all[1], &t.Entries[1]);
}

TEST(Parser, EachBlockIsKeptAndTheResultOutlivesItsHandles) {
  internal::Parser p;
  for (std::string_view name : {"One", "Two"}) {
    Timeline b;
    b.Name = name;
    // Fight counts as a start. Without one, closing the block fails with the "needs a start"
    // error, and the second begin call or done would return that instead of a result.
    b.Fight = true;
    // The second begin call also closes block One, so a fault in One would show up here and not at
    // the line that caused it.
    ASSERT_TRUE(p.begin(std::move(b)));
    // The caller supplies the line number and the parser takes it as given, which is why both
    // blocks can use 1.
    ASSERT_TRUE(p.line("0:05 \"Tick\"", 1));
    ASSERT_EQ(p.open()->Entries.size(), 1u);
  }
  auto r = p.done();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  std::shared_ptr<const Timeline> second = (*r)[1];
  // Drops the handles in the list, leaving second as the one taken from the result. Its all
  // pointers lead into the record's own entries, so the handle must keep that storage alive by
  // itself.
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
    // The faulty line has no newline after it, so these cases also show that the last line of a
    // text is read when nothing ends it.
    auto r = afterBegin(open + std::string(c.line));
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error().String(), "line 3: " + std::string(c.want)) << c.line;
  }
  // The error names the line at fault, not the block.
  EXPECT_EQ(afterBegin("0:10 \"A\"\n0:20 \"B\"\n0:30 \"X\" ~").error().String(),
            "line 3: ~ takes seconds either way (~4s), or early,late (~5s,15s)");
}

TEST(Parser, GuideModeRefusesATimelineLine) {
  // The true turns guide mode on. The line is indented and in capitals, and is still recognised as
  // a timeline statement, so neither spelling gets round the refusal.
  auto r = afterBegin("\n  TIMELINE \"B\"", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().String(), "line 2: in a guide, the ## heading names the block: no timeline \"name\" line");
}

TEST(Parser, HostilePatternsGiveALineError) {
  // The two patterns differ in kind: deep is balanced, with 10,000 groups inside each other, while
  // wide is 1,048,576 opening brackets that are not closed. Both must be stopped by the nesting
  // limit, so wide has to fail on depth before the missing brackets are noticed.
  const std::string deep = std::string(10000, '(') + "x" + std::string(10000, ')');
  const std::string wide(1 << 20, '(');
  for (const std::string& pattern : {deep, wide}) {
    auto r = afterBegin("\n0:30 \"X\" sync line /" + pattern + "/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Line, 2);
    // Only the start of the message is compared, as the pattern itself follows in it. The (?i) is
    // in neither pattern: the parser adds it, which makes matching ignore case. The output on
    // failure is cut to 80 characters to keep a huge pattern out of the log.
    EXPECT_TRUE(r.error().Msg.starts_with("bad regex: error parsing regexp: expression nests too deeply: `(?i)(((("))
        << r.error().Msg.substr(0, 80);
  }
  // The bare line is a word: no statement.
  auto bare = afterBegin("\n\n" + wide);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().Line, 3);
  // With no block open the same text must fail too. Only the failure is checked, not which message
  // it gives.
  EXPECT_FALSE(Parse(wide));
}


TEST(Parse, WholeTextsFailWithTheirMessageAtTheirLine) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"timeline \"A\"\nstart always\n0:30 \"X\" ~",
       "line 3: ~ takes seconds either way (~4s), or early,late (~5s,15s)"},
      {"timeline \"A\"\n0:30 \"X\"", "line 1: timeline \"A\" needs a start (start fight, start always, or a match)"},
      {"zone \"Halls\"\ntimeline \"A\"\nstart always", "line 1: a file starts with timeline \"name\""},
      {"timeline \"A\"\nstart always\ntimer \"X\" 30 tts \"go\"",
       "line 3: a timer's tts goes after its warn: warn 10 tts \"...\""},
      {"timeline \"A\"\nstart always\ntrigger line /x/ timer \"Nope\"",
       "line 3: no timer named \"Nope\" (a timer line: timer \"Nope\" 30)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(parse(c.text)), c.want) << c.text;
  auto r = parse("timeline \"A\"\nstart always\n\ntrigger line /(?=x)/ tts \"x\"");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Line, 4);
  EXPECT_TRUE(r.error().Msg.starts_with("bad regex: ")) << r.error().Msg;
  EXPECT_NE(r.error().Msg.find("(?="), std::string::npos) << r.error().Msg;
}

// Repeated statements behave differently, and the text repeats several on purpose: a second zone
// replaces the first, class names add up across lines, and a later start match replaces the
// earlier one. Keywords are accepted in any case, as Start and STOP show.
TEST(Statements, SetUpTheBlocksClock) {
  auto r = parse(R"(timeline "Grimgut" [Raid]
zone "Halls"
zone "Halls of Fate"
class "Defiler" "shaman"
class "Fury"
start always
Start Engage "Grimgut the Tasteless"
start engage raid
stop idle 20
stop after 5:00
stop death boss
STOP hit "Flee" by boss
per $Caster
color orange
0:10 "Adds"
reset emote "resets" to "adds" [Heroic]
off
)");
  ASSERT_TRUE(r) << r.error().String();
  ASSERT_EQ(r->size(), 1u);
  const Timeline& t = *r->front();
  EXPECT_EQ(t.Name, "Grimgut");
  EXPECT_EQ(t.Line, 1);
  EXPECT_EQ(t.Tags.String(), "[Raid]");
  EXPECT_EQ(t.Zone, "Halls of Fate");
  EXPECT_EQ(t.Class, (std::vector<std::string>{"Defiler", "shaman", "Fury"}));
  // start always stays when a match follows; a later start that names no
  // boss keeps the boss named before.
  EXPECT_TRUE(t.Always);
  ASSERT_TRUE(t.Start);
  EXPECT_EQ(t.Start->Kind, MatchKind::kEngage);
  // The last start match wins, so Start names raid while Boss still holds the mob from the line
  // before it.
  EXPECT_EQ(t.Start->Name, "raid");
  EXPECT_EQ(t.Boss, "Grimgut the Tasteless");
  EXPECT_EQ(t.Idle, 20s);
  EXPECT_EQ(t.After, 300s);
  // Four stop lines give two Stops: idle and after are durations with fields of their own, and
  // only death and hit are matches.
  ASSERT_EQ(t.Stops.size(), 2u);
  EXPECT_EQ(t.Stops[1].Name, "Flee");
  EXPECT_EQ(t.Stops[1].By, "boss");
  // The dollar sign is dropped and the name lower-cased, so $Caster and $caster name the same
  // capture.
  EXPECT_EQ(t.Per, "caster");
  EXPECT_EQ(t.Color, "#ffa500");
  ASSERT_EQ(t.Resets.size(), 1u);
  EXPECT_EQ(t.Resets[0].Match.Text, "resets");
  // To keeps the text as written, while the entry link below is found without regard to case:
  // "adds" leads to the entry named "Adds".
  EXPECT_EQ(t.Resets[0].To, "adds");
  EXPECT_EQ(t.Resets[0].entry, &t.Entries[0]);
  EXPECT_EQ(t.Resets[0].Tags.String(), "[Heroic]");
  EXPECT_EQ(t.Resets[0].Line, 16);
  EXPECT_TRUE(t.Off);
}

// A boss is set only when an engage names one mob. Quotes turn ME into a mob's name, but "boss" in
// quotes still sets none, nor does an empty name, a capture or a group word. A death start sets
// none even with a name, since only engage counts.
TEST(Statements, OnlyAnEngageOfANamedMobSetsTheBoss) {
  struct Case {
    std::string_view start, boss;
  } cases[] = {
      {"start engage \"Grimgut the Tasteless\"", "Grimgut the Tasteless"},
      {"start engage \"ME\"", "ME"},
      {"start engage raid", ""},
      {"start engage anyone", ""},
      {"start engage \"\"", ""},
      {"start engage $Caster", ""},
      {"start engage \"boss\"", ""},
      {"start engage group", ""},
      {"start death \"Grimgut\"", ""},
  };
  for (const auto& c : cases) {
    auto r = afterBegin(c.start);
    ASSERT_TRUE(r) << c.start << ": " << r.error().String();
    EXPECT_EQ(r->front()->Boss, c.boss) << c.start;
  }
  // "per $" names no capture: the same as no per.
  auto r = afterBegin("per $");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->front()->Per, "");
}

TEST(Statements, OffAndTimelineLines) {
  // An off line before any block turns the whole file off, timers too.
  auto r = parse("off\ntimeline \"A\"\nstart fight\ntimer \"T\" 5\ntimeline \"B\"\nstart always");
  ASSERT_TRUE(r) << r.error().String();
  // Two blocks and one timer make three records, because a timer is a Timeline of its own in the
  // result. That is why the off at the top has to reach it as well.
  ASSERT_EQ(r->size(), 3u);
  for (const auto& t : *r) EXPECT_TRUE(t->Off) << t->Name;
  // A timeline line closes the block before it; only the block with off
  // is off.
  r = parse("timeline \"A\"\nstart fight\n  off\ntimeline \"B\"\n\tstart always");
  ASSERT_FALSE(r);
  EXPECT_EQ(failure(r), "line 3: unknown statement \"off\"");
  r = parse("timeline \"A\"\nstart fight\noff\ntimeline \"B\"\n\tstart always\n");
  ASSERT_TRUE(r) << r.error().String();
  EXPECT_TRUE((*r)[0]->Off);
  EXPECT_FALSE((*r)[1]->Off);
  EXPECT_TRUE((*r)[1]->Always);
  // An off line closes a group: what follows indented is an ordinary line.
  r = parse("timeline \"A\"\nstart fight\nmap \"M\"\n  a b\noff\n  0:10 \"X\"");
  ASSERT_TRUE(r) << r.error().String();
  EXPECT_EQ((*r)[0]->Entries.size(), 1u);
  // A text of only off opens no block and is still valid, unlike a text that starts with another
  // statement such as zone.
  EXPECT_TRUE(parse("off"));
}

TEST(Statements, FailingLines) {
  struct Case {
    std::string_view line, want;
  } cases[] = {
      {"zone \"A\" [Raid]", "tags go on the timeline line, or on an entry, cycle, show, alert, when or reset"},
      {"zone", "expected a zone name in quotes"},
      {"zone \"A\" \"B\"", R"(unexpected "B")"},
      {"class", "class takes one or more names: class \"Defiler\""},
      {"class Defiler", "expected a class name in quotes"},
      {"class \"Defiler\" \"Wizardly\"", R"("Wizardly" isn't a class, pair or archetype)"},
      {"start always now", R"(unexpected "now")"},
      {"start", "expected what to match (hit, use, cure, absorb, engage, death, chat, emote, line)"},
      {"start engage \"X\" now", R"(unexpected "now")"},
      {"stop idle", "expected seconds"},
      {"stop after soon", R"(bad time "soon")"},
      {"stop idle 30 more", R"(unexpected "more")"},
      {"stop death", "expected who"},
      {"per", "per takes a capture, like per $caster"},
      {"per caster", "per takes a capture, like per $caster"},
      {"per \"$caster\"", "per takes a capture, like per $caster"},
      {"per $a $b", R"(unexpected "$b")"},
      {"color", "color takes an HTML color name: red, orange, yellow, green, blue, purple, ..."},
      {"color red blue", R"(unexpected "blue")"},
      {"reset engage boss", "reset needs to \"entry\""},
      {"reset engage boss from \"X\"", "reset needs to \"entry\""},
      {"reset engage boss to X", "expected an entry name in quotes"},
      {"reset engage boss to \"X\" now", R"(unexpected "now")"},
      {"loop every 60", "loop is now cycle: cycle every 66.6, its lines at the first cycle's times (0:25, not +11)"},
      {"Track \"X\"",
       "track is now show ... per: show \"Cursed\" per $player (and its show \"text\" line is text \"...\")"},
      {"static \"X\"", "static is now show: show \"Phase\", or show \"Spirits\" text \"Killed $killed\""},
      {"  off", R"(unknown statement "off")"},
      {"off now", R"(unexpected "now")"},
      {"Frobnicate", R"(unknown statement "frobnicate")"},
      {"/x/", R"(unexpected "x")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(afterBegin(std::string("0:10 \"X\"\n\n") + std::string(c.line))),
              "line 3: " + std::string(c.want))
        << c.line;
  }
  EXPECT_EQ(failure(parse("timeline A")), "line 1: expected a name in quotes");
  EXPECT_EQ(failure(parse("timeline \"A\" [Raid] B")), "line 1: unexpected \"B\"");
}

// One and Two belong to the cycle, because blank lines and comments don't end a group. Three is
// unindented, which closes the cycle for good: Four is indented again but goes to the block's own
// entries, not back to the cycle.
TEST(Statements, IndentedLinesBelongToTheOpenGroupUntilAnUnindentedLine) {
  auto r = parse(R"(timeline "A"
start always
cycle every 60
  0:10 "One"

  # a note keeps the cycle open
	0:20 "Two"
0:05 "Three"
  0:30 "Four"
)");
  ASSERT_TRUE(r) << r.error().String();
  const Timeline& t = *r->front();
  ASSERT_EQ(t.Loops.size(), 1u);
  ASSERT_EQ(t.Loops[0].Entries.size(), 2u);
  EXPECT_EQ(t.Loops[0].Entries[1].Name, "Two");
  ASSERT_EQ(t.Entries.size(), 2u);
  EXPECT_EQ(t.Entries[1].Name, "Four");
  // A new block closes the group as well.
  EXPECT_EQ(failure(parse("timeline \"A\"\nstart always\nmap \"M\"\n  a b\ntimeline \"B\"\n  c d")),
            "line 6: unknown statement \"c\"");
}

TEST(Statements, ATriggersFenceHoldsOnlyTriggerTimerAlertAndWhen) {
  const auto read = [](std::string_view line) { return afterBegin("0:10 \"X\"\n\n" + std::string(line), true, 3); };
  for (std::string_view ok : {"trigger line /x/ tts \"a\"", "Timer \"T\" 30", "alert at \"X\" tts \"a\"",
                              "  when line /y/ tts \"b\""}) {
    auto r = read(ok);
    EXPECT_TRUE(r) << ok << ": " << r.error().String();
  }
  struct Case {
    std::string_view line, want;
  } cases[] = {
      {"OFF", "a trigger is turned off by #off on a line of its own under its ### heading"},
      {"\"off\"", "a trigger is turned off by #off on a line of its own under its ### heading"},
      {"Zone \"Halls\"", "a ### trigger's block has trigger, timer, alert and when lines; \"Zone\" goes in the ## "
                         "block above it"},
      {"0:30 \"Y\"", "a ### trigger's block has trigger, timer, alert and when lines; \"0:30\" goes in the ## "
                     "block above it"},
  };
  // The off hint is given whatever the word's case and even when it is in quotes. The other
  // refusals quote the first word exactly as written, so "Zone" keeps its capital.
  for (const auto& c : cases) EXPECT_EQ(failure(read(c.line)), "line 3: " + std::string(c.want)) << c.line;
}

TEST(BlockChecks, TheFirstFaultInTheirOrderIsReportedAtItsRecord) {
  struct Case {
    std::string_view name, body, want;
  } cases[] = {
      {"an entry in a cycle meets one outside, written after it", "cycle every 60\n  0:10 \"adds\"\n0:20 \"Adds\"",
       "line 4: two entries named \"adds\""},
      {"an entry in a cycle meets one outside, written before it", "0:20 \"Adds\"\ncycle every 60\n  0:10 \"adds\"",
       "line 5: two entries named \"adds\""},
      {"two entries outside cycles", "0:20 \"Adds\"\n0:30 \"ADDS\"", "line 4: two entries named \"ADDS\""},
      {"two cycles share an entry", "cycle every 60\n  0:10 \"A\"\ncycle every 30\n  0:05 \"a\"",
       "line 6: two entries named \"a\""},
      {"a list and a one-value show", "show \"Phase\"\nshow \"phase\" per $x\n  begin line /x/",
       "line 3: two shows named \"Phase\""},
      {"two lists", "show \"Hexed\" per $x\n  begin hit\nshow \"hexed\" per $y\n  begin hit",
       "line 5: two shows named \"hexed\""},
      {"a map named like a show", "show \"M\"\nmap \"m\"\n  a b", "line 4: \"m\" is already a show's or map's name"},
      {"two maps", "map \"M\"\n  a b\nmap \"m\"\n  a b", "line 5: \"m\" is already a show's or map's name"},
      {"an empty map", "map \"M\"\n0:10 \"X\"",
       "line 3: map \"M\" is empty: its lines are indented under it (Vorlaxa \"Telmirad\")"},
      {"an empty cycle", "cycle every 60\n0:10 \"X\"", "line 3: a cycle with no lines: they're indented under it"},
      {"a list without begin", "show \"L\" per $x\n  end hit", "line 3: show \"L\" per ... needs a begin (what adds a row)"},
      {"a countdown without timeout", "show \"L\" per $x countdown\n  begin hit",
       "line 3: show \"L\" counts down: it needs a timeout"},
      {"a reset to no entry", "reset engage boss to \"Nope\"", "line 3: no entry named \"Nope\""},
      {"an alert about no entry", "alert at \"Nope\" tts \"x\"", "line 3: no entry named \"Nope\""},
      {"a list's alert about a one-value show", "show \"Spirits\"\nalert begin \"Spirits\" tts \"x\"",
       "line 4: no show named \"Spirits\" with per (begin, change, end and timeout are a list's rows)"},
      {"add to a list", "show \"Hexed\" per $x\n  begin hit\nwhen line /x/ add \"Hexed\" 1",
       "line 5: no show named \"Hexed\" without per (set and add change a one-value show)"},
      {"set on no show", "when line /x/ set \"Nope\" 1",
       "line 3: no show named \"Nope\" without per (set and add change a one-value show)"},
      {"names before links", "alert at \"Nope\" tts \"x\"\n0:20 \"A\"\n0:30 \"a\"", "line 5: two entries named \"a\""},
      {"entries before shows", "show \"S\"\nshow \"s\"\n0:20 \"A\"\n0:30 \"a\"", "line 6: two entries named \"a\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(parse("timeline \"A\"\nstart always\n" + std::string(c.body))), c.want) << c.name;
  }
  // Clearing a list is fine; entries are found whatever their case.
  auto r = parse(R"(timeline "A"
start always
show "Hexed" per $x
  begin hit
cycle every 60
  0:10 "Adds"
when line /x/ clear "hexed" tts "x"
alert before "ADDS" 5 tts "x"
)");
  ASSERT_TRUE(r) << r.error().String();
  const Timeline& t = *r->front();
  // An action has separate links for a list and for a one-value show. Clear accepts either kind,
  // so the test checks that the list link is set and the other stays null. Set and add accept only
  // a one-value show.
  EXPECT_EQ(t.Alerts[0].Actions[0].track, &t.Tracks[0]);
  EXPECT_EQ(t.Alerts[0].Actions[0].staticShow, nullptr);
  EXPECT_EQ(t.Alerts[1].entry, &t.Loops[0].Entries[0]);
}

TEST(BlockChecks, ABlockWithoutStartFailsAtItsOwnLine) {
  EXPECT_EQ(failure(parse("timeline \"A\"\n0:30 \"X\"\ntimeline \"B\"\nstart always\n0:10 \"Y\"")),
            "line 1: timeline \"A\" needs a start (start fight, start always, or a match)");
  internal::Parser p;
  p.setGuideMode(true);
  Timeline section;
  section.Name = "Adds";
  section.Line = 7;
  ASSERT_TRUE(p.begin(std::move(section)));
  ASSERT_TRUE(p.line("0:10 \"X\"", 8));
  EXPECT_EQ(failure(p.done()), "line 7: timeline \"Adds\" needs a start (start fight, start always, or a match)");
}

// The 30 seconds are a fallback for an engage start with no stop line at all. One stop of any kind
// turns it off: stop after 40 leaves Idle at 0s, and stop idle 10 sets its own value. Starts other
// than engage get no fallback, since Idle stays 0s for always and hit.
TEST(BlockChecks, AnEngageStartWithNoStopIdlesAfter30s) {
  struct Case {
    std::string_view lines;
    core::Duration idle;
  } cases[] = {
      {"start engage \"X\"", 30s},
      {"start engage raid", 30s},
      {"start engage \"X\"\nstop after 40", 0s},
      {"start engage \"X\"\nstop death boss", 0s},
      {"start engage \"X\"\nstop idle 10", 10s},
      {"start always", 0s},
      {"start hit \"X\"", 0s},
  };
  for (const auto& c : cases) {
    auto r = parse("timeline \"A\"\n" + std::string(c.lines));
    ASSERT_TRUE(r) << c.lines << ": " << r.error().String();
    EXPECT_EQ(r->front()->Idle, c.idle) << c.lines;
  }
}

TEST(TimerLinks, TriggersFindTimersAcrossTheText) {
  auto r = parse(R"(timeline "A"
start always
trigger line /adds/ timer "adds"
timeline "B"
start fight
timer "Adds" 30
)");
  ASSERT_TRUE(r) << r.error().String();
  ASSERT_EQ(r->size(), 3u);
  // The trigger in A stands before the timer it names, so the link can be made only after the last
  // block is closed. The timer is third in the result, after B, the block it was written in.
  EXPECT_EQ((*r)[0]->Alerts[0].timer, (*r)[2].get());
  // A timer is listed under the block that declares it, here B, and not under A, whose trigger
  // starts it.
  EXPECT_EQ((*r)[1]->timers, (std::vector<const Timeline*>{(*r)[2].get()}));
  // Timer names are shared by the whole text, not kept per block, and compared without regard to
  // case. Two blocks can't each have an "Adds" timer, and the later one is blamed.
  EXPECT_EQ(failure(parse("timeline \"A\"\nstart always\ntimer \"Adds\" 30\ntimeline \"B\"\nstart fight\n"
                          "timer \"ADDS\" 10")),
            "line 6: two timers named \"ADDS\"");
  // In a guide, a section's trigger finds a timer of a later section.
  internal::Parser p;
  p.setGuideMode(true);
  for (auto [name, line] : {std::pair{"One", 1}, std::pair{"Two", 10}}) {
    Timeline section;
    section.Name = name;
    section.Line = line;
    // Gives each section a start, as a section without one fails when it is closed. The heading
    // lines are 1 and 10, and each section's single line is numbered one after its heading.
    section.Always = true;
    ASSERT_TRUE(p.begin(std::move(section)));
    ASSERT_TRUE(p.line(line == 1 ? "trigger line /x/ timer \"void flow\"" : "timer \"Void Flow\" 180", line + 1));
  }
  auto g = parsetest::checked(p.done());
  ASSERT_TRUE(g) << g.error().String();
  EXPECT_EQ((*g)[0]->Alerts[0].timer->Name, "Void Flow");
}

// fixture reads a file of testdata/timeline.
std::string fixture(std::string_view name) {
  // The name is relative to the timeline folder of the test data, so callers pass only the file
  // name.
  return testsupport::ReadAll(testsupport::TestData(std::string("timeline/") + std::string(name)));
}

TEST(Fixtures, EveryFixtureLoads) {
  for (std::string_view name : {"boss.timeline", "list.timeline", "show.timeline", "timer.timeline"}) {
    const std::string text = fixture(name);
    // An empty text parses without error, so a blank fixture would pass the check below without
    // this one.
    ASSERT_FALSE(text.empty()) << name;
    auto r = parse(text);
    EXPECT_TRUE(r) << name << ": " << r.error().String();
  }
}


// The expected lines and times mirror the fixture file, so adding or removing a line there shifts
// the Line values here.
TEST(Fixtures, ABossBlockRecordByRecord) {
  auto r = parse(fixture("boss.timeline"));
  ASSERT_TRUE(r) << r.error().String();
  ASSERT_EQ(r->size(), 1u);
  const Timeline& t = *r->front();
  EXPECT_EQ(t.Name, "Grimgut the Tasteless");
  EXPECT_EQ(t.Line, 2);
  EXPECT_EQ(t.Tags.String(), "[Raid]");
  EXPECT_EQ(t.Zone, "Halls of Fate");
  ASSERT_TRUE(t.Start);
  EXPECT_EQ(t.Start->Kind, MatchKind::kEngage);
  EXPECT_EQ(t.Start->Name, "Grimgut the Tasteless");
  EXPECT_EQ(t.Boss, "Grimgut the Tasteless");
  // A start by match alone sets none of the flags. Joining them with || makes one check fail if
  // any is on.
  EXPECT_FALSE(t.Always || t.Fight || t.Off || t.Timer);
  ASSERT_EQ(t.Stops.size(), 1u);
  EXPECT_EQ(t.Stops[0].Kind, MatchKind::kDeath);
  EXPECT_EQ(t.Stops[0].Name, "boss");
  EXPECT_EQ(t.Idle, 0s);  // it has a stop
  EXPECT_EQ(t.After, 0s);
  EXPECT_EQ(t.Color, "#ffa500");

  ASSERT_EQ(t.Entries.size(), 2u);
  const Entry& breath = t.Entries[0];
  EXPECT_EQ(breath.Name, "Searing Breath");
  EXPECT_EQ(breath.At, 20s);
  ASSERT_TRUE(breath.Sync);
  EXPECT_EQ(breath.Sync->Kind, MatchKind::kUse);
  // The sync gives no name of its own here, so it takes the entry's. The Slam entry below is the
  // opposite: its sync names "Ground Slam".
  EXPECT_EQ(breath.Sync->Name, "Searing Breath");  // the entry's name
  EXPECT_EQ(breath.Sync->By, "boss");
  EXPECT_EQ(breath.Early, 4s);
  EXPECT_EQ(breath.Late, 4s);
  EXPECT_FALSE(breath.SeenOnly || breath.Optional);
  EXPECT_EQ(breath.Loop, nullptr);
  EXPECT_EQ(breath.Line, 8);
  const Entry& enrage = t.Entries[1];
  EXPECT_EQ(enrage.At, 120s);
  EXPECT_TRUE(enrage.Optional);
  EXPECT_FALSE(enrage.Sync);
  EXPECT_EQ(enrage.Early, 3s);

  ASSERT_EQ(t.Loops.size(), 1u);
  const Loop& adds = t.Loops[0];
  // Compared in milliseconds, so the fraction of 66.6 seconds must survive exactly and not be
  // rounded to whole seconds.
  EXPECT_EQ(adds.Every, 66600ms);
  EXPECT_EQ(adds.Times, 3);
  EXPECT_EQ(adds.From, 14s);
  EXPECT_EQ(adds.index, 0);
  EXPECT_EQ(adds.Line, 12);
  ASSERT_EQ(adds.Entries.size(), 2u);
  EXPECT_EQ(adds.Entries[0].Name, "Grublings");
  // Times in a cycle are kept relative to its From. With From at 14s, At 0s is 0:14 on the clock,
  // and the 56s of Slam is 1:10 (14 + 56 = 70 seconds).
  EXPECT_EQ(adds.Entries[0].At, 0s);
  EXPECT_TRUE(adds.Entries[0].SeenOnly);
  EXPECT_EQ(adds.Entries[0].Sync->Name, "a Grubling");
  EXPECT_EQ(adds.Entries[0].Early, 5s);
  EXPECT_EQ(adds.Entries[0].Late, 15s);
  // The back link must point at the Loop stored in the block, so it is valid only while Loops
  // isn't moved. Entries outside a cycle have null here.
  EXPECT_EQ(adds.Entries[0].Loop, &adds);
  EXPECT_EQ(adds.Entries[1].Name, "Slam");
  EXPECT_EQ(adds.Entries[1].At, 56s);
  EXPECT_EQ(adds.Entries[1].Sync->Name, "Ground Slam");
  EXPECT_EQ(adds.Entries[1].Sync->On, "me");
  EXPECT_EQ(adds.Entries[1].Line, 14);
  // The block's own entries come first and the cycle's after them, whatever their times: enrage at
  // 120s stands before Grublings. The duplicate name check depends on this order when it picks
  // which entry to blame.
  EXPECT_EQ(t.all, (std::vector<const Entry*>{&breath, &enrage, &adds.Entries[0], &adds.Entries[1]}));

  ASSERT_EQ(t.Alerts.size(), 3u);
  const Alert& before = t.Alerts[0];
  EXPECT_EQ(before.Kind, AlertKind::kBefore);
  EXPECT_EQ(before.Target, "Searing Breath");
  EXPECT_EQ(before.Offset, 5s);
  EXPECT_EQ(before.TTS, "Breath soon");
  EXPECT_EQ(before.Bar, "MOVE OUT");
  EXPECT_EQ(before.BarFor, 3s);
  EXPECT_EQ(before.Color, "#ff0000");
  EXPECT_EQ(before.entry, &breath);
  EXPECT_EQ(before.Line, 16);
  const Alert& at = t.Alerts[1];
  EXPECT_EQ(at.Kind, AlertKind::kAt);
  EXPECT_EQ(at.Sound, "ping");
  EXPECT_EQ(at.Tags.String(), "[Heroic]");
  EXPECT_EQ(at.entry, &adds.Entries[0]);
  const Alert& after = t.Alerts[2];
  EXPECT_EQ(after.Kind, AlertKind::kAfter);
  EXPECT_EQ(after.Target, "enrage");
  EXPECT_EQ(after.Offset, 10s);
  EXPECT_EQ(after.Card, "Raid calls");
  EXPECT_EQ(after.entry, &enrage);

  ASSERT_EQ(t.Resets.size(), 1u);
  EXPECT_EQ(t.Resets[0].Match.Kind, MatchKind::kEmote);
  EXPECT_EQ(t.Resets[0].Match.Text, "grimgut roars");
  EXPECT_EQ(t.Resets[0].entry, &breath);
  EXPECT_EQ(t.Resets[0].Line, 19);
  EXPECT_TRUE(t.timers.empty());
}

}  // namespace
}  // namespace vantorel::timeline
