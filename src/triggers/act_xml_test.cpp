/*
 * Runs the ACT reader and writer against literal element texts and compares the resulting triggers
 * field by field. Most reading goes through parse(), which uses a clock that stands still, so
 * generated ids can be compared as whole strings. Tables hold one text per row with either a
 * lambda that inspects the result or the exact string wanted. The export tests also feed the
 * writer's output back into the reader, which pins down what survives the trip and what is lost.
 * The tests share only constants, so they can run in any order or alone.
 */
#include "triggers/act_xml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"

namespace vantorel::triggers {
namespace {

using ::testing::EndsWith;
using ::testing::IsEmpty;

// The clock must stand at kNow: id() builds the expected ids from that constant while ParseACT
// reads this clock, so changing one number without the other breaks every id comparison.
const core::ManualClock kClock(core::Time::FromUnixNano(1741205000000000000));
constexpr int64_t kNow = 1741205000000000000;

// Steps start at 1, not 0: the first trigger a reading gives has the clock's nanoseconds plus one
// in its id. Refused patterns use up no step.
std::string id(int64_t step) { return "trg_act_" + std::to_string(kNow + step); }

// For texts that must read. A failed reading marks the test failed but doesn't stop it: the caller
// gets an empty ImportResult, which is why callers assert the sizes before they index into
// Triggers or Skipped.
ImportResult parse(std::string_view text) {
  auto r = ParseACT(text, kClock);
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a result that holds a value.
  EXPECT_TRUE(r) << r.error().message();
  return r ? *std::move(r) : ImportResult();
}

constexpr std::string_view kMarkElement =
    R"(<Trigger R="(\w+) is marked for death" SD="Mark on $1" ST="3" C="Zone X [Heroic]" CR="F" T="T" TN="Mark" Active="T" />)";
// The name differs from the trigger's TN="Mark" in letter case alone, so linking the two depends
// on a comparison that ignores case.
constexpr std::string_view kMarkSpell =
    R"(<Spell N="mark" T="30" WV="5" WS="tts Mark soon" FC="-16776961" RV="-3" C="Zone X" />)";
constexpr std::string_view kWardSpell = R"(<Spell N="Ward" T="20" R="T" C="General" />)";

// Runs the main paths in one text: a trigger that finds its timer, a refused pattern between the
// two, and a timer no trigger names, which becomes a trigger of its own.
TEST(ParseACT, E5_TriggersTimersAndASkippedPattern) {
  const std::string text = std::string(kMarkElement) + "\n" + R"(<Trigger R="(?=x)boom" TN="Bad" />)" + "\n" +
                           std::string(kMarkSpell) + "\n" + std::string(kWardSpell) + "\n";
  const ImportResult r = parse(text);
  ASSERT_EQ(r.Triggers.size(), 2u);
  EXPECT_EQ(r.Linked, 1);
  EXPECT_EQ(r.AbilityTimers, 1);
  EXPECT_THAT(r.Unmatched, IsEmpty());
  ASSERT_EQ(r.Skipped.size(), 1u);
  EXPECT_EQ(r.Skipped[0].What, "Bad");
  EXPECT_THAT(r.Skipped[0].Reason, EndsWith("(a lookahead, (?=…) or (?!…))"));
  EXPECT_EQ(r.Enabled(), 2);
  // Both categories hold one trigger, so the tie is settled by name in byte order: "G" sorts
  // before "Z".
  const std::vector<CategoryCount> cats = r.Categories();
  ASSERT_EQ(cats.size(), 2u);
  EXPECT_EQ(cats[0].Name, "General");
  EXPECT_EQ(cats[0].Count, 1);
  EXPECT_EQ(cats[1].Name, "Zone X [Heroic]");
  EXPECT_EQ(cats[1].Count, 1);

  const Trigger& mark = r.Triggers[0];
  EXPECT_EQ(mark.ID, id(1));
  EXPECT_EQ(mark.Pattern, R"((\w+) is marked for death)");
  EXPECT_EQ(mark.TTS, "Mark on $1");
  // A trigger that speaks gets the explicit tone "none", not an empty string; the two differ on
  // export, where empty speech and an empty tone make the trigger speak its name.
  EXPECT_EQ(mark.Sound, "none");
  EXPECT_EQ(mark.Name, "Mark");
  EXPECT_EQ(mark.Category, "Zone X [Heroic]");
  EXPECT_FALSE(mark.ZoneRestricted);
  EXPECT_TRUE(mark.Enabled);
  EXPECT_EQ(mark.TimerName, "Mark");
  EXPECT_EQ(mark.TimerDuration, 30);
  EXPECT_EQ(mark.TimerWarning, 5);
  EXPECT_EQ(mark.TimerWarningTTS, "Mark soon");
  EXPECT_EQ(mark.TimerWarningSound, "");
  EXPECT_EQ(mark.TimerLinger, 3);
  // FC="-16776961" is 0xFF0000FF as an unsigned 32-bit number: alpha ff, red 00, green 00, blue
  // ff. The alpha byte is dropped, which leaves "#0000ff".
  EXPECT_EQ(mark.TimerColor, "#0000ff");
  EXPECT_EQ(mark.TimerRestart, "");
  // The kept text is the two elements as written, joined by one line feed, although the refused
  // element stands between them in the input.
  EXPECT_EQ(mark.XML, std::string(kMarkElement) + "\n" + std::string(kMarkSpell));

  const Trigger& ward = r.Triggers[1];
  // The refused trigger came earlier in the text but took no id, so the timer's trigger follows
  // directly on the first.
  EXPECT_EQ(ward.ID, id(2));
  EXPECT_EQ(ward.Name, "Ward");
  EXPECT_EQ(ward.Ability, "Ward");
  EXPECT_EQ(ward.StartOn, "ability");
  // R="T" on a Spell element limits the timer to the player's own use of the ability, which the
  // trigger holds as "me".
  EXPECT_EQ(ward.AbilityBy, "me");
  EXPECT_EQ(ward.Category, "General");
  EXPECT_TRUE(ward.Enabled);
  EXPECT_EQ(ward.TimerDuration, 20);
  EXPECT_EQ(ward.Pattern, "");
  EXPECT_EQ(ward.TimerName, "");
  EXPECT_EQ(ward.XML, kWardSpell);
  ASSERT_EQ(r.Timers.size(), 1u);
  EXPECT_EQ(r.Timers[0].Name, "Ward");
}

TEST(ParseACT, Failures) {
  EXPECT_EQ(ParseACT(" \n\t", kClock).error().message(), "nothing to import");
  // Both elements are well formed but give nothing: an empty pattern makes no trigger and a length
  // of 0 makes no timer. Neither counts as skipped, so the reading as a whole fails.
  EXPECT_EQ(ParseACT("<Trigger R=\"\" TN=\"x\" /> <Spell N=\"a\" T=\"0\" /> hello", kClock).error().message(),
            "no ACT triggers or timers found");
  // A skipped element alone is still a result.
  auto skipped = ParseACT(R"(<Trigger R="a\1" />)", kClock);
  ASSERT_TRUE(skipped);
  EXPECT_THAT(skipped->Triggers, IsEmpty());
  ASSERT_EQ(skipped->Skipped.size(), 1u);
}

// Each refused pattern is followed by a plain one, which shows that a refusal ends only its own
// element. The named reference \k<n> is reported as a backreference, while \1 gets the engine's
// own words.
TEST(ParseACT, SkipReasons) {
  struct Case {
    std::string_view pattern, reason;
  } cases[] = {
      {"(?=x)a", "(a lookahead, (?=…) or (?!…))"},
      {"a(?!x)", "(a lookahead, (?=…) or (?!…))"},
      {"(?<=x)a", "(a lookbehind, (?<=…) or (?<!…))"},
      {"(?<!x)a", "(a lookbehind, (?<=…) or (?<!…))"},
      {"(?<n>a)\\k<n>", "(a backreference)"},
      {"(a)\\1", "(invalid escape sequence)"},
      {"a[bc", "(missing closing ])"},
  };
  for (const Case& c : cases) {
    // The pattern has to be escaped: a bare ">", as in "(?<n>a)", would end the element early, and
    // the reader would never see the whole pattern.
    const std::string text =
        "<Trigger R=\"" + internal::escapeXMLAttr(c.pattern) + "\" TN=\"X\" />\n<Trigger R=\"ok\" />";
    const ImportResult r = parse(text);
    ASSERT_EQ(r.Skipped.size(), 1u) << c.pattern;
    EXPECT_THAT(r.Skipped[0].Reason, EndsWith(c.reason)) << c.pattern;
    EXPECT_THAT(r.Skipped[0].Reason, ::testing::StartsWith("the pattern uses something")) << c.pattern;
    ASSERT_EQ(r.Triggers.size(), 1u) << "the element after it is still read: " << c.pattern;
    EXPECT_EQ(r.Triggers[0].ID, id(1));
  }
}

TEST(ParseACT, EdgeCases) {
  struct Case {
    const char* name;
    std::string_view text;
    // The checks must return void, because gtest's ASSERT macros leave the function with a plain
    // return.
    std::function<void(const ImportResult&)> check;
  } cases[] = {
      {"only timers",
       R"(<Spell N="A" T="10" /><Spell N="B" T="5" R="T" RC="T" C="Boss Mob" /><Spell N="C" T="5" RC="T" C="Zone [Raid]" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 3u);
         EXPECT_EQ(r.AbilityTimers, 3);
         EXPECT_EQ(r.Linked, 0);
         // With RC="T" the category decides what the restriction means: "Boss Mob" becomes the
         // ability's target, while the bracketed "Zone [Raid]" below restricts the trigger to its
         // zone and leaves the target empty.
         EXPECT_EQ(r.Triggers[1].AbilityTarget, "Boss Mob");
         EXPECT_EQ(r.Triggers[1].AbilityBy, "me");
         EXPECT_FALSE(r.Triggers[1].ZoneRestricted);
         EXPECT_EQ(r.Triggers[2].AbilityTarget, "");
         EXPECT_TRUE(r.Triggers[2].ZoneRestricted);
         for (const Trigger& t : r.Triggers) EXPECT_EQ(t.StartOn, "ability");
       }},
      {"two triggers, one timer",
       R"(<Trigger R="a" T="T" TN="Adds" /><Trigger R="b" T="T" TN="adds" /><Spell N="Adds" T="12" A="T" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 2u);
         EXPECT_EQ(r.Linked, 2);
         EXPECT_EQ(r.AbilityTimers, 0);
         EXPECT_EQ(r.Triggers[0].TimerDuration, 12);
         EXPECT_EQ(r.Triggers[1].TimerDuration, 12);
         EXPECT_EQ(r.Triggers[1].TimerName, "adds") << "the trigger's own letter case";
         // A="T" on the timer turns into "keep"; without that attribute TimerRestart stays empty,
         // as in the first test.
         EXPECT_EQ(r.Triggers[1].TimerRestart, "keep");
       }},
      {"a later timer of the same name replaces it in its place",
       R"(<Spell N="X" T="10" /><Spell N="Y" T="3" /><Spell N="x" T="20" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 2u);
         // The second timer named x takes over the slot of the first, so it still comes before Y,
         // but its spelling, length and XML are those of the later element.
         EXPECT_EQ(r.Triggers[0].Name, "x");
         EXPECT_EQ(r.Triggers[0].TimerDuration, 20);
         EXPECT_EQ(r.Triggers[0].XML, R"(<Spell N="x" T="20" />)");
         EXPECT_EQ(r.Triggers[1].Name, "Y");
       }},
      {"speech with a sound type 3", R"(<Trigger R="(\w+) jousts" SD="$1 Joust" ST="3" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 1u);
         EXPECT_EQ(r.Triggers[0].TTS, "$1 Joust");
         EXPECT_EQ(r.Triggers[0].Sound, "none");
         EXPECT_EQ(r.Triggers[0].Name, "$1 Joust");
       }},
      {"a sound file",
       R"(<Trigger R="\#\aNPC Boss begins to cast a very long spell name here" SD="C:\ding.wav" ST="2" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 1u);
         EXPECT_EQ(r.Triggers[0].TTS, "");
         EXPECT_EQ(r.Triggers[0].Sound, "siren");
         // Without a TN or speech the name comes from the pattern. The leading "\#\aNPC " is
         // dropped and the rest is cut after 32 characters, the last of them a space, before the
         // three dots: 35 in all.
         EXPECT_EQ(r.Triggers[0].Name, "Boss begins to cast a very long ...");
       }},
      {"a beep and no speech",
       R"(<Trigger R="x" SD="hi" ST="1" Active="no" /><Trigger Regex="y" SoundType="0" Checked="F" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 2u);
         EXPECT_EQ(r.Triggers[0].Sound, "ping");
         // With sound type 1 the text in SD is not speech, so "hi" doesn't become the name either
         // and the pattern is used.
         EXPECT_EQ(r.Triggers[0].Name, "x");
         EXPECT_TRUE(r.Triggers[0].Enabled) << "an unread flag keeps its default";
         EXPECT_EQ(r.Triggers[1].Sound, "none");
         EXPECT_FALSE(r.Triggers[1].Enabled);
         EXPECT_EQ(r.Enabled(), 1);
       }},
      {"colours",
       R"(<Spell N="A" T="5" FC="-16776961" /><Spell N="B" T="5" FC="1.5" /><Spell N="C" T="5" FillColor=" 65280 " />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 3u);
         EXPECT_EQ(r.Triggers[0].TimerColor, "#0000ff");
         EXPECT_EQ(r.Triggers[1].TimerColor, "");
         // 65280 is 0x00FF00, so only green is set. The spaces around the number are trimmed
         // before it is read.
         EXPECT_EQ(r.Triggers[2].TimerColor, "#00ff00");
       }},
      {"linger", R"(<Spell N="A" T="5" RV="-5" /><Spell N="B" T="5" RV="5" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 2u);
         // Only a negative RV keeps the bar on screen after zero, and its size is the time: -5
         // gives 5 seconds, while 5 gives none.
         EXPECT_EQ(r.Triggers[0].TimerLinger, 5);
         EXPECT_EQ(r.Triggers[1].TimerLinger, 0);
       }},
      {"timers that give none", R"(<Spell N="A" T="0" /><Spell N=" " T="5" /><Trigger R="x" T="T" TN="A" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 1u);
         // The timer A has a length of 0 and is dropped before linking, so the trigger that names
         // it counts as unmatched. It keeps the timer's name but has no duration.
         ASSERT_EQ(r.Unmatched.size(), 1u);
         EXPECT_EQ(r.Unmatched[0].Trigger, "A");
         EXPECT_EQ(r.Unmatched[0].TimerName, "A");
         EXPECT_EQ(r.Triggers[0].TimerName, "A");
         EXPECT_EQ(r.Triggers[0].TimerDuration, 0);
         EXPECT_EQ(r.AbilityTimers, 0);
       }},
      {"quotes and references",
       R"(<Trigger R="say &quot;hi&quot; &amp; &lt;go&gt; &eacute;&#233;&#xE9;" SD='x' TN='no' />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 1u);
         // The last three characters are the same letter written as a named, a decimal and a
         // hexadecimal reference.
         EXPECT_EQ(r.Triggers[0].Pattern, "say \"hi\" & <go> ééé");
         EXPECT_EQ(r.Triggers[0].TTS, "") << "single quotes are not read";
         EXPECT_EQ(r.Triggers[0].Name, "say \"hi\" & <go> ééé");
       }},
      {"tag names in any case, repeated attributes",
       R"(<trigger r="a" R="b" r="c" TN="T" /><SPELL n="x" N="y" T="3" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 2u);
         EXPECT_EQ(r.Triggers[0].Pattern, "b") << "names compared exactly, the later value wins";
         EXPECT_EQ(r.Triggers[1].Name, "y");
       }},
      {"a bare > ends the element", R"(<Trigger R="a>b" SD="x" /> <Trigger R="ok" <Spell N="S" T="5" />)",
       [](const ImportResult& r) {
         // The ">" inside R="a>b" closes the first element before the value's end quote, so no
         // attribute is complete, there is no pattern, and nothing of it is read or listed.
         ASSERT_EQ(r.Triggers.size(), 2u);
         EXPECT_EQ(r.Triggers[0].Pattern, "ok");
         EXPECT_EQ(r.Triggers[0].XML, R"(<Trigger R="ok" <Spell N="S" T="5" />)");
         EXPECT_EQ(r.Triggers[1].Name, "S") << "the same text also reads as a timer";
       }},
      {"consecutive ids", R"(<Trigger R="a" /><Trigger R="b" /><Trigger R="c" />)",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 3u);
         for (size_t i = 0; i < 3; ++i) EXPECT_EQ(r.Triggers[i].ID, id(static_cast<int64_t>(i) + 1));
       }},
      {"an element in a chat line",
       R"re((1741205000)[Wed Mar 05 20:03:20 2025] Ann says, "<Trigger R="boom" SD="Run" />")re",
       [](const ImportResult& r) {
         ASSERT_EQ(r.Triggers.size(), 1u);
         EXPECT_EQ(r.Triggers[0].TTS, "Run");
         // The kept XML is cut to the element itself; the chat line's quotes and time stamp around
         // it are not part of it.
         EXPECT_EQ(r.Triggers[0].XML, R"(<Trigger R="boom" SD="Run" />)");
       }},
  };
  for (const Case& c : cases) {
    // A failed ASSERT leaves only its lambda, so the later rows still run; the trace puts the
    // row's name into the failure message.
    SCOPED_TRACE(c.name);
    c.check(parse(c.text));
  }
}

// Past its bounds a reading only counts what the text still holds.
TEST(ParseACT, BoundsLeaveTheRestOut) {
  // Three triggers taken (one refused), the timer A with its trigger; the
  // other triggers and the timers B and C are left out.
  const std::string text = R"(<Spell N="A" T="10" /><Spell N="B" T="10" /><Spell N="C" T="10" />
<Trigger R="one" T="T" TN="A" /><Trigger R="two" /><Trigger R="(?=x)three" /><Trigger R="four" />
<Trigger R="five" T="T" TN="B" /><Trigger TN="no pattern" />)";
  auto r = ParseACT(text, kClock, 3);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->Triggers.size(), 2u);
  EXPECT_EQ(r->Triggers[0].Name, "A");
  EXPECT_EQ(r->Triggers[0].TimerDuration, 10);
  EXPECT_EQ(r->Triggers[1].Name, "two");
  EXPECT_EQ(r->Skipped.size(), 1u);
  EXPECT_EQ(r->Linked, 1);
  EXPECT_EQ(r->AbilityTimers, 0);
  // The triggers four and five and the timers B and C make 4. The last element has no pattern, so
  // it is not a trigger and isn't counted.
  EXPECT_EQ(r->LeftOut, 4);
  EXPECT_EQ(parse(text).LeftOut, 0);

  // Timers past the bound are not kept.
  std::string timers;
  // The loop's <= makes kACTReadLimit + 1 timers, exactly one more than a reading keeps.
  for (size_t i = 0; i <= kACTReadLimit; ++i) timers += "<Spell N=\"T" + std::to_string(i) + "\" T=\"5\" />";
  const ImportResult many = parse(timers);
  EXPECT_EQ(many.Triggers.size(), kACTReadLimit);
  EXPECT_EQ(many.LeftOut, 1);

  // A timer's XML goes with each trigger that names it: the bytes kept
  // are bounded however often a large one is named.
  const std::string big = "<Spell N=\"Big\" T=\"5\" X=\"" + std::string(kACTKeptLimit / 4, 'x') + "\" />";
  std::string named = big;
  for (int i = 0; i < 4; ++i) named += "<Trigger R=\"hit " + std::to_string(i) + "\" T=\"T\" TN=\"Big\" />";
  const ImportResult bounded = parse(named);
  ASSERT_EQ(bounded.Triggers.size(), 2u);
  EXPECT_EQ(bounded.Linked, 2);
  EXPECT_EQ(bounded.LeftOut, 2);
  size_t kept = 0;
  for (const Trigger& t : bounded.Triggers) kept += t.XML.size();
  // The timer's own copy is held besides those in the triggers, so it is added before comparing
  // with the bound.
  EXPECT_LE(kept + big.size(), kACTKeptLimit);
}

TEST(ParseACT, ValueReaders) {
  using internal::actBool;
  EXPECT_TRUE(actBool(" true ", false));
  EXPECT_TRUE(actBool("1", false));
  EXPECT_FALSE(actBool("f", true));
  EXPECT_TRUE(actBool("", true));
  EXPECT_FALSE(actBool("yes", false));
  using internal::actWav;
  EXPECT_EQ(actWav("  "), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(actWav("TTS  Run now "), (std::pair<std::string, std::string>{"Run now", ""}));
  // With no speech after it, "tts" is taken for a sound file's name, which gives the tone "siren"
  // and not empty speech.
  EXPECT_EQ(actWav("tts "), (std::pair<std::string, std::string>{"", "siren"}));
  EXPECT_EQ(actWav("Beep"), (std::pair<std::string, std::string>{"", "ping"}));
  EXPECT_EQ(actWav("C:\\a.wav"), (std::pair<std::string, std::string>{"", "siren"}));
  const internal::ACTAttrs attrs = {{"N", ""}, {"Name", "long"}};
  EXPECT_EQ(internal::attr(attrs, {"N", "Name"}), "") << "the first name present wins, even empty";
  EXPECT_EQ(internal::attr(attrs, {"X"}), "");
}

// The last reference in "&#65;&#x42;&#X43" has no ";" and still gives "C". For names without one
// the longest listed match wins: "&notit;" reads as "&not" followed by "it;".
TEST(ParseACT, CharacterReferences) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"&#0;", "\uFFFD"},
      {"&#xD800;", "\uFFFD"},
      {"&#x110000;", "\uFFFD"},
      {"&#99999999999999999999;", "\uFFFD"},
      {"&#65;&#x42;&#X43", "ABC"},
      {"&#150;", "\u2013"},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&notin; &NotEqualTilde;", "\u2209 \u2242\u0338"},
      {"&ampx &notit;", "&x \u00acit;"},
      {"&bogus; &; &#; &#x; & a", "&bogus; &; &#; &#x; & a"},
  };
  for (const Case& c : cases) {
    const std::string got = internal::decodeEntities(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    // Whatever number a reference holds, the decoded text must stay valid UTF-8 without a zero
    // byte; surrogates, zero and values too large for an integer all turn into U+FFFD.
    EXPECT_TRUE(core::utf8::Valid(got)) << c.in;
    EXPECT_EQ(got.find('\0'), std::string::npos) << c.in;
  }
}

// The duration 2.25 is exact in binary and lies halfway between two tenths. Written with one
// decimal it goes to the even digit, 2.2, where rounding half up would give 2.3.
const Trigger kFlames{.Name = "Flames",
                      .Pattern = R"(burns you for (\d+) & "more" <x>)",
                      .Sound = "chime",
                      .Enabled = true,
                      .TimerDuration = 2.25,
                      .TimerWarningSound = "ping"};

TEST(ExportACTXML, E7_FlamesAndWhatComesBack) {
  const std::string xml = ExportACTXML(kFlames);
  EXPECT_EQ(
      xml,
      R"(<Trigger Active="T" R="burns you for (\d+) &amp; &quot;more&quot; &lt;x&gt;" SD="chime" ST="2" CR="F" C="General" T="T" TN="Flames" Ta="F" />)"
      "\n"
      R"(<Spell Active="T" Name="Flames" Timer="2.2" WarningWav="beep" WarningValue="0" Category="General" />)");
  EXPECT_EQ(kFlames.ACTXML(), xml);
  EXPECT_EQ(ExportACTXML(nullptr), "");

  const ImportResult r = parse(xml);
  ASSERT_EQ(r.Triggers.size(), 1u);
  EXPECT_EQ(r.Linked, 1);
  const Trigger& t = r.Triggers[0];
  EXPECT_EQ(t.Pattern, kFlames.Pattern);
  // The sound "chime" goes out as a file name with sound type 2, and the reader turns any sound
  // file into "siren", so the tone's name is lost.
  EXPECT_EQ(t.Sound, "siren");
  EXPECT_EQ(t.TTS, "");
  EXPECT_EQ(t.Name, "Flames");
  EXPECT_EQ(t.Category, "General");
  EXPECT_EQ(t.TimerName, "Flames");
  EXPECT_EQ(t.TimerDuration, 2.2);
  EXPECT_EQ(t.TimerWarningSound, "ping");
  EXPECT_TRUE(t.Enabled);
}

// What goes through ACT and back: kept, changed and lost fields.
TEST(ExportACTXML, ReadingTheTextBack) {
  const Trigger full{.ID = "mine",
                     .Name = "Big",
                     .Pattern = "boom",
                     .TTS = "Run",
                     .Sound = "alarm",
                     .Category = "\\#FF0000Zone X",
                     .ZoneRestricted = true,
                     .Enabled = false,
                     .TimerName = " Wave ",
                     .TimerDuration = 30,
                     .TimerWarning = 5.25,
                     .TimerWarningTTS = "soon",
                     .CancelPattern = "dead",
                     .StartOn = "emote",
                     .Mob = "Boss",
                     .TimerColor = "red",
                     .TimerLinger = 2,
                     .TimerRestart = "keep",
                     .TimerPerTarget = true,
                     .TimerDisplay = "hud",
                     .TimerWarningSound = "chime",
                     .BarText = "Go",
                     .SharedBy = "Ann",
                     .Source = "x"};
  const ImportResult r = parse(ExportACTXML(full));
  ASSERT_EQ(r.Triggers.size(), 1u);
  const Trigger& t = r.Triggers[0];
  EXPECT_EQ(t.Pattern, "boom");
  EXPECT_EQ(t.TTS, "Run");
  EXPECT_EQ(t.Sound, "none") << "a trigger that speaks loses its tone";
  // The leading "\#FF0000" is gone from the category after the trip, which leaves the plain zone
  // name.
  EXPECT_EQ(t.Category, "Zone X");
  EXPECT_TRUE(t.ZoneRestricted);
  EXPECT_FALSE(t.Enabled);
  EXPECT_EQ(t.TimerName, "Wave");
  // The format has one name attribute, TN, and a trigger with a timer writes the timer's name
  // there. So "Big" is lost and the trimmed "Wave" comes back as both names.
  EXPECT_EQ(t.Name, "Wave");
  EXPECT_EQ(t.TimerDuration, 30);
  EXPECT_EQ(t.TimerWarning, 5.2);
  EXPECT_EQ(t.TimerWarningTTS, "soon");
  EXPECT_EQ(t.TimerWarningSound, "") << "lost beside warning speech";
  EXPECT_NE(t.ID, "mine");
  for (const std::string* lost : {&t.CancelPattern, &t.StartOn, &t.Mob, &t.TimerColor, &t.TimerRestart, &t.TimerDisplay,
                                  &t.BarText, &t.SharedBy, &t.Source}) {
    EXPECT_EQ(*lost, "");
  }
  EXPECT_EQ(t.TimerLinger, 0);
  EXPECT_FALSE(t.TimerPerTarget);

  // Neither speech nor tone: it comes back speaking its name. An ability
  // trigger comes back from its timer alone, switched on.
  const ImportResult named = parse(ExportACTXML(Trigger{.Name = "Quiet", .Pattern = "q"}));
  ASSERT_EQ(named.Triggers.size(), 1u);
  EXPECT_EQ(named.Triggers[0].TTS, "Quiet");
  // The trigger has no pattern, so its Trigger element reads as nothing. The Spell element is then
  // a timer no trigger names and becomes an ability trigger; who must use the ability is not
  // written, so AbilityBy comes back empty.
  const ImportResult ability = parse(ExportACTXML(
      Trigger{.Name = "Ward", .TimerDuration = 20, .StartOn = "ability", .Ability = "Ward", .AbilityBy = "me"}));
  ASSERT_EQ(ability.Triggers.size(), 1u);
  EXPECT_EQ(ability.Triggers[0].StartOn, "ability");
  EXPECT_EQ(ability.Triggers[0].Ability, "Ward");
  EXPECT_EQ(ability.Triggers[0].AbilityBy, "");
  EXPECT_TRUE(ability.Triggers[0].Enabled);
}

// The rows cover each sound type the writer gives: 0 for "none", 1 for "ping" in any case, 2 for
// another tone or file, and 3 for speech, where a trigger with neither speech nor tone speaks its
// name. They also show the fallbacks: an empty category becomes "General", and a blank timer name
// gives way to the trimmed trigger name.
TEST(ExportACTXML, EdgeCases) {
  struct Case {
    const char* name;
    Trigger t;
    std::string want;
  } cases[] = {
      {"off, no timer",
       {.Name = "B", .Pattern = "boom", .Sound = "none"},
       R"(<Trigger Active="F" R="boom" SD="" ST="0" CR="F" C="General" T="F" TN="" Ta="F" />)"},
      {"warning speech",
       {.Name = "B",
        .Pattern = "b",
        .TTS = "Go",
        .Category = " Zone ",
        .Enabled = true,
        .TimerDuration = 30,
        .TimerWarning = 5,
        .TimerWarningTTS = "Run"},
       R"(<Trigger Active="T" R="b" SD="Go" ST="3" CR="F" C="Zone" T="T" TN="B" Ta="F" />)"
       "\n"
       R"(<Spell Active="T" Name="B" Timer="30" WarningWav="tts Run" WarningValue="5" Category="Zone" />)"},
      {"blank timer name",
       {.Name = " Adds ",
        .Pattern = "a",
        .Sound = "Ping",
        .TimerName = "  ",
        .TimerDuration = 7.5,
        .TimerWarningSound = "none"},
       R"(<Trigger Active="F" R="a" SD="Beep" ST="1" CR="F" C="General" T="T" TN="Adds" Ta="F" />)"
       "\n"
       R"(<Spell Active="F" Name="Adds" Timer="7.5" WarningWav="" WarningValue="0" Category="General" />)"},
      {"a sound file",
       {.Name = "S", .Pattern = "s", .Sound = "C:\\x.wav"},
       R"(<Trigger Active="F" R="s" SD="C:\x.wav" ST="2" CR="F" C="General" T="F" TN="" Ta="F" />)"},
      {"no sound at all",
       {.Name = "It's", .Pattern = "s", .ZoneRestricted = true},
       R"(<Trigger Active="F" R="s" SD="It's" ST="3" CR="T" C="General" T="F" TN="" Ta="F" />)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExportACTXML(c.t), c.want) << c.name;
}

}  // namespace
}  // namespace vantorel::triggers
