/*
 * Pins the exact wording of two renderings of a Trigger, the one-sentence description and the
 * lines of a timeline fence, and the way a parsed guide item becomes a Trigger again. Expected
 * texts are compared whole, so a moved space, quote or word fails. Fences make a round trip:
 * GuideFence writes them, itemOf wraps them in a small guide and parses it, and FromGuide makes a
 * record that is compared with the first. Where a record has no place for something in a fence,
 * FromGuide must return nothing rather than a trigger with that part missing.
 */
#include "triggers/describe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_writer.h"
#include "core/utf8.h"
#include "timeline/guide.h"

namespace vantorel::triggers {
namespace {

// Category is filled but ZoneRestricted is left out, so neither rendering names the zone. Sound
// "none" likewise adds no words to either.
const Trigger kMark{.Name = "Mark",
                    .Pattern = R"((\w+) is marked for death)",
                    .TTS = "Mark on $1",
                    .Sound = "none",
                    .Category = "Zone X [Heroic]",
                    .Enabled = true,
                    .TimerName = "Mark",
                    .TimerDuration = 30,
                    .TimerWarning = 5,
                    .TimerWarningTTS = "Mark soon",
                    .TimerColor = "#0000ff",
                    .TimerLinger = 3};

// The timer line comes before the trigger line that names it.
TEST(Describe, E6_Mark) {
  EXPECT_EQ(GuideFence(kMark),
            "timer \"Mark\" 30 warn 5 tts \"Mark soon\" color \"#0000ff\" linger 3\n"
            "trigger line /(\\w+) is marked for death/ tts \"Mark on $1\" timer \"Mark\"\n");
  // The sentence leaves out the timer's name, colour and linger, which are found only in the
  // fence.
  EXPECT_EQ(Describe(kMark),
            "When a log line matches “(\\w+) is marked for death”, say “Mark on $1” and start a 30s timer "
            "(warning at 5s, saying “Mark soon”).");
}

// Each case fills just the fields it is about, so the rest also shows how unset fields read: an
// empty pattern becomes a placeholder in brackets, and a trigger with no action ends in "do
// nothing yet".
TEST(Describe, Sentences) {
  // 70 bytes is the longest pattern shown whole. One byte more and it is cut to 67 bytes plus "…",
  // which takes 3 bytes in UTF-8, so the cut text is again 67 + 3 = 70 bytes.
  const std::string p70(70, 'p');
  struct Case {
    const char* name;
    Trigger t;
    // A std::string and not a literal, because the two length cases build their sentence from p70.
    std::string want;
  } cases[] = {
      {"speech and a timer",
       {.Pattern = "boom", .TTS = "Run", .TimerDuration = 10},
       "When a log line matches “boom”, say “Run” and start a 10s timer."},
      {"nothing", {}, "When a log line matches “(a pattern)”, do nothing yet."},
      {"three actions",
       {.Pattern = "x", .TTS = "Run", .Sound = "chime", .TimerDuration = 5},
       "When a log line matches “x”, say “Run”, play the chime and start a 5s timer."},
      {"warning speech without a time",
       {.Pattern = "x", .TimerDuration = 30, .TimerWarningTTS = "Run"},
       "When a log line matches “x”, start a 30s timer (saying “Run” when it runs out)."},
      {"every timer detail",
       {.Pattern = "x",
        .TimerDuration = 2.5,
        .TimerWarning = 1,
        .TimerWarningTTS = "Go",
        .TimerRestart = "keep",
        .TimerPerTarget = true,
        .TimerDisplay = "strip",
        .TimerWarningSound = "ping"},
       "When a log line matches “x”, start a 2.5s timer per target (warning at 1s, saying “Go” and playing the ping, "
       "left running, and quiet, if it fires again, on the timer strip only)."},
      {"a warning tone and the meter",
       {.Pattern = "x", .TimerDuration = 8, .TimerDisplay = "hud", .TimerWarningSound = "none"},
       "When a log line matches “x”, start a 8s timer (on the meter only)."},
      {"three players",
       {.StartOn = "ability", .Ability = "Cure", .AbilityBy = "list", .AbilityPlayers = {"Ann", "Bo", "Cy"}},
       "When Ann, Bo or Cy uses Cure on anything, do nothing yet."},
      {"two players",
       {.StartOn = "ability",
        .Ability = "Cure",
        .AbilityBy = "list",
        .AbilityPlayers = {"Ann", "Bo"},
        .AbilityTarget = "Boss"},
       "When Ann or Bo uses Cure on Boss, do nothing yet."},
      {"an empty list",
       {.StartOn = "ability", .AbilityBy = "list"},
       "When anyone uses (an ability) on anything, do nothing yet."},
      {"my use",
       {.StartOn = "ability", .Ability = "Ward", .AbilityBy = "me"},
       "When I use Ward on anything, do nothing yet."},
      {"my hit",
       {.StartOn = "hit", .Ability = "Slam", .AbilityBy = "me", .AbilityTarget = "Boss"},
       "When my Slam hits Boss, do nothing yet."},
      {"anyone's hit", {.StartOn = "hit"}, "When anyone's (an ability) hits anything, do nothing yet."},
      {"chat, a mob alive, a zone",
       {.Pattern = "go",
        .Category = "Zone [Raid]",
        .ZoneRestricted = true,
        .StartOn = "chat",
        .Mob = " Boss ",
        .MobState = "alive"},
       "When raid or group chat matches “go” while Boss is alive in Zone [Raid], do nothing yet."},
      {"an emote, a mob in the fight, general",
       {.Pattern = "roars", .Category = "GENERAL", .ZoneRestricted = true, .StartOn = "emote", .Mob = "Boss"},
       "When an emote matches “roars” while Boss is in the fight, do nothing yet."},
      {"the info bar",
       {.Pattern = "x", .BarText = "Move", .BarSeconds = 4},
       "When a log line matches “x”, show “Move” on the info bar for 4s."},
      {"a card",
       {.Pattern = "x", .BarText = "Move", .BarSeconds = 4, .BarCard = "Adds"},
       "When a log line matches “x”, show “Move” on the Live page card “Adds”."},
      {"70 bytes", {.Pattern = p70}, "When a log line matches “" + p70 + "”, do nothing yet."},
      {"71 bytes", {.Pattern = p70 + "q"}, "When a log line matches “" + p70.substr(0, 67) + "…”, do nothing yet."},
  };
  // One loop runs the whole table, so the case name in the message tells which row failed, and
  // EXPECT lets the later rows run.
  for (const Case& c : cases) EXPECT_EQ(Describe(c.t), c.want) << c.name;
}

// A cut pattern stays text: a pattern of two-byte letters, 71 bytes long,
// is cut at the character boundary before byte 67.
TEST(Describe, CutPatternStaysText) {
  // One byte and 35 letters of two bytes make 1 + 70 = 71, just over the limit. The first 67 bytes
  // hold the x and 33 whole letters, 1 + 2 * 33, so the expected text below splits no letter.
  std::string pattern = "x";
  for (int i = 0; i < 35; ++i) pattern += "é";
  // Guards the sums: if the source or compiler encoded the letter in other than two bytes, the
  // lengths below would mean nothing.
  ASSERT_EQ(pattern.size(), 71u);
  const std::string s = Describe(Trigger{.Pattern = pattern});
  // Checked apart from the wording, so that a split character shows up as such and not just as a
  // differing sentence.
  EXPECT_TRUE(core::utf8::Valid(s));
  const std::string want = "When a log line matches “" + pattern.substr(0, 67) + "…”, do nothing yet.";
  EXPECT_EQ(s, want);
}

// The last two items are joined by the word alone, with no comma before it; commas part the
// earlier ones. The sentence cases above have the same shape in "Ann, Bo or Cy".
TEST(Describe, Joins) {
  using internal::joinAnd;
  using internal::joinOr;
  EXPECT_EQ(joinAnd({"a"}), "a");
  EXPECT_EQ(joinAnd({"a", "b"}), "a and b");
  EXPECT_EQ(joinAnd({"a", "b", "c", "d"}), "a, b, c and d");
  EXPECT_EQ(joinOr({"a"}), "a");
  EXPECT_EQ(joinOr({"a", "b"}), "a or b");
  EXPECT_EQ(joinOr({"a", "b", "c"}), "a, b or c");
}

// Declared ahead because the next test reads its fences back with it, while the definition follows
// further down.
timeline::Trigger itemOf(std::string_view heading, std::string_view under, std::string_view fence);

// A timer named like its ability, letter case aside ("Ward" and "ward"), is written as one timer
// line with "use" and no trigger line. A target ends that short form: with "Boss" the timer line
// stands alone and a trigger line names ability, target and timer. A timer per target keeps the
// short form and adds "per $target".
TEST(GuideFence, Lines) {
  // Two warning cases are easy to mix up: a warning of 30 on a 30 second timer is left out of the
  // line, while the warning sound "none" with no warning time is written as "warn 0".
  struct Case {
    const char* name;
    // Several inputs hold text the fence can't take as it stands. The pattern "(?i)a/b\r\nc" loses
    // its case flag and line break and has its slash escaped, giving /a\/bc/. Runs of spaces
    // shrink to one, and "${who}" becomes "$who", while the unclosed "${a" stays. Trailing
    // backslashes go, since one before the closing quote would read as an escaped quote.
    Trigger t;
    // Empty when the trigger has no match, or a match but no action: then no line is written at
    // all. Otherwise the text ends in a line break, which itemOf needs so that the closing fence
    // starts a line of its own.
    std::string want;
  } cases[] = {
      {"a timer on its own ability",
       {.Name = "Ward", .TimerDuration = 20, .StartOn = "ability", .Ability = "ward", .AbilityBy = "me"},
       "timer \"Ward\" 20 use by me\n"},
      {"anyone's use",
       {.Name = "Ward", .TimerDuration = 20, .StartOn = "ability", .Ability = "Ward"},
       "timer \"Ward\" 20 use\n"},
      {"with a target",
       {.Name = "Ward", .TimerDuration = 20, .StartOn = "ability", .Ability = "Ward", .AbilityTarget = "Boss"},
       "timer \"Ward\" 20\ntrigger use \"Ward\" on \"Boss\" timer \"Ward\"\n"},
      {"per target on an ability",
       {.Name = "Dot",
        .TimerName = "DoT",
        .TimerDuration = 12,
        .StartOn = "ability",
        .Ability = "Dot",
        .AbilityBy = "list",
        .TimerPerTarget = true},
       "timer \"DoT\" 12 per $target use\n"},
      {"nothing at all", {.Name = "x"}, ""},
      {"a match but nothing to do", {.Pattern = "boom"}, ""},
      {"no match", {.TTS = "Run", .StartOn = "hit"}, ""},
      {"slashes and a case flag", {.Pattern = "(?i)a/b\r\nc", .TTS = "x"}, "trigger line /a\\/bc/ tts \"x\"\n"},
      {"speech and bar",
       {.Pattern = "x",
        .TTS = " Run  to ${who} ",
        .Sound = "none",
        .BarText = "Go \"now\"",
        .BarSeconds = 2.5,
        .BarColor = "red",
        .BarBackground = "Red",
        .BarCard = "  My   card "},
       "trigger line /x/ tts \"Run to $who\" bar \"Go \\\"now\\\"\" 2.5s color \"#ff0000\" card \"My card\"\n"},
      {"a bar without a colour",
       {.Pattern = "x", .Sound = "chime", .BarText = "${a", .BarBackground = "nope"},
       "trigger line /x/ sound chime bar \"${a\"\n"},
      {"emote with a keeping timer",
       {.Name = "Roar",
        .Pattern = "roars",
        .TimerDuration = 30,
        .TimerWarning = 30,
        .CancelPattern = "(?i)dies/x",
        .StartOn = "emote",
        .TimerLinger = 2,
        .TimerRestart = "keep"},
       "timer \"Roar\" 30 linger 2 keep cancel line /dies\\/x/\ntrigger emote /roars/ timer \"Roar\"\n"},
      {"a silent warning",
       {.Name = "W", .Pattern = "x", .TimerDuration = 30, .TimerWarningSound = "none"},
       "timer \"W\" 30 warn 0\ntrigger line /x/ timer \"W\"\n"},
      {"hit by me, chat",
       {.TTS = "a", .StartOn = "hit", .Ability = "Slam \"big\"", .AbilityBy = "me"},
       "trigger hit \"Slam \\\"big\\\"\" by me tts \"a\"\n"},
      {"chat", {.Pattern = "inc", .Sound = "alarm", .StartOn = "chat"}, "trigger chat /inc/ sound alarm\n"},
      {"texts ending in a backslash",
       {.Name = "Ward \\", .Pattern = "x", .TTS = "a\\\\", .TimerDuration = 5},
       "timer \"Ward\" 5\ntrigger line /x/ tts \"a\" timer \"Ward\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuideFence(c.t), c.want) << c.name;
    // Whatever a record holds, the lines written for it read back.
    const std::string fence = GuideFence(c.t);
    // Called for the parse check inside itemOf; the item itself is dropped. An empty fence has no
    // lines to read back.
    if (!fence.empty()) itemOf("T", "", fence);
  }
}

// Comparing records as JSON text takes in the fields EncodeJSON writes and shows both records
// readably when they differ.
template <typename T>
std::string json(const T& v) {
  core::JSONWriter w;
  core::EncodeJSON(w, v);
  return w.Take();
}

// itemOf parses a guide with one trigger item made of the heading, the
// lines under it and a timeline fence.
timeline::Trigger itemOf(std::string_view heading, std::string_view under, std::string_view fence) {
  // The fence is followed directly by the closing marks, so it must be empty or end in a line
  // break. The lines under the heading come before the fence, which is where "#off" goes.
  const std::string text = "# G\n\n## S\n\n### " + std::string(heading) + "\n" + std::string(under) +
                           "\n```timeline\n" + std::string(fence) + "```\n";
  auto g = timeline::ParseGuide(text);
  // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has one to
  // return. The error is read only when the check fails, as the streamed part is not evaluated
  // otherwise.
  EXPECT_TRUE(g) << g.error().String() << "\n" << text;
  // After a failed parse the caller gets an empty item instead of an index into an empty list, so
  // the test reports the failure and goes on.
  if (!g || g->Sections.empty() || g->Sections[0].Triggers.empty()) return {};
  return g->Sections[0].Triggers[0];
}

// The shapes must be in the form that FromGuide gives back. Sound is spelled "none" because an
// unset sound writes the same fence and could not be told apart, and TimerName is given even where
// it equals Name for the same reason. Mark is written out again without its Category, which the
// fence does not carry.
TEST(FromGuide, ReadsBackWhatGuideFenceWrites) {
  const Trigger shapes[] = {
      {.Name = "Boom", .Pattern = "boom", .TTS = "Run", .Sound = "none", .Enabled = true},
      {.Name = "Mark",
       .Pattern = kMark.Pattern,
       .TTS = "Mark on $1",
       .Sound = "none",
       .Enabled = true,
       .TimerName = "Mark",
       .TimerDuration = 30,
       .TimerWarning = 5,
       .TimerWarningTTS = "Mark soon",
       .TimerColor = "#0000ff",
       .TimerLinger = 3},
      {.Name = "Call",
       .Pattern = "inc (\\w+)",
       .Sound = "chime",
       .Enabled = false,
       .StartOn = "chat",
       .BarText = "Inc $1",
       .BarSeconds = 3,
       .BarBackground = "#112233",
       .BarCard = "Calls"},
      {.Name = "Roar",
       .Pattern = "roars",
       .Sound = "none",
       .Enabled = true,
       .TimerName = "Roar timer",
       .TimerDuration = 12.5,
       .TimerWarning = 2,
       .CancelPattern = "dies",
       .StartOn = "emote",
       .TimerRestart = "keep",
       .TimerWarningSound = "ping"},
      {.Name = "Dot",
       .Sound = "siren",
       .Enabled = true,
       .TimerName = "Dot",
       .TimerDuration = 12,
       .StartOn = "ability",
       .Ability = "Dot",
       .AbilityBy = "me",
       .AbilityTarget = "Boss",
       .TimerPerTarget = true},
      {.Name = "Ward",
       .Sound = "none",
       .Enabled = true,
       .TimerName = "Ward",
       .TimerDuration = 20,
       .StartOn = "ability",
       .Ability = "Ward",
       .AbilityBy = "me"},
      {.Name = "Slam",
       .TTS = "Slam",
       .Sound = "none",
       .Enabled = true,
       .StartOn = "hit",
       .Ability = "Slam",
       .AbilityTarget = "Me"},
  };
  for (const Trigger& t : shapes) {
    const std::string fence = GuideFence(t);
    ASSERT_FALSE(fence.empty()) << t.Name;
    // Name and Enabled are not taken from the fence: the heading carries the name, and a "#off"
    // line under it carries a disabled trigger.
    const std::optional<Trigger> back = FromGuide(itemOf(t.Name, t.Enabled ? "" : "#off", fence));
    ASSERT_TRUE(back) << t.Name << "\n" << fence;
    EXPECT_EQ(json(*back), json(t)) << fence;
  }
}

// Taking one of these fences would lose something: a note, a second trigger line, a condition or a
// second cancel would be gone once the record was written out again.
TEST(FromGuide, RefusesWhatTheRecordCannotHold) {
  struct Case {
    const char* name;
    std::string fence;
  } cases[] = {
      {"a comment line", "# note\ntrigger line /boom/ tts \"Run\"\n"},
      {"two trigger lines", "trigger line /a/ tts \"Run\"\ntrigger line /b/ tts \"Go\"\n"},
      {"an if", "trigger line /(\\w+) boom/ tts \"Run\" if $1 is \"x\"\n"},
      {"a capture target", "trigger use \"Dot\" on $target tts \"Run\"\n"},
      {"by someone else", "trigger use \"Dot\" by \"Ann\" tts \"Run\"\n"},
      {"a quoted text", "trigger line \"boom\" tts \"Run\"\n"},
      {"a when", "when line /x/ tts \"a\"\n"},
      {"a timer the trigger doesn't name", "timer \"T\" 10\ntrigger line /x/ tts \"a\"\n"},
      {"two cancels", "timer \"T\" 10 cancel line /a/ cancel line /b/\ntrigger line /x/ timer \"T\"\n"},
      {"a cancel of another kind", "timer \"T\" 10 cancel use \"x\"\ntrigger line /x/ timer \"T\"\n"},
      {"a per other than target", "timer \"T\" 10 per $1\ntrigger line /(x)/ timer \"T\"\n"},
      {"a death match", "trigger death \"Boss\" tts \"a\"\n"},
  };
  // A fence that doesn't parse would give an empty item, but itemOf reports that as a failure of
  // its own, so a case can't pass on a typing slip.
  for (const Case& c : cases) EXPECT_FALSE(FromGuide(itemOf("X", "", c.fence))) << c.name;

  // Two timeline fences.
  auto g =
      timeline::ParseGuide("# G\n\n## S\n\n### X\n```timeline\ntrigger line /a/ tts \"a\"\n```\n\n```timeline\n```\n");
  // ASSERT, because the next line indexes into the parsed guide.
  ASSERT_TRUE(g) << g.error().String();
  // The second fence is empty and the item is refused all the same. itemOf writes just one fence,
  // so this guide is spelled out by hand.
  EXPECT_FALSE(FromGuide(g->Sections[0].Triggers[0]));
}

TEST(FromGuide, OneLineItem) {
  std::optional<Trigger> on = FromGuide(itemOf("Boom", "", "trigger line /boom/ tts \"Run\"\n"));
  ASSERT_TRUE(on);
  // A log line is the default start and is held as an empty string, not as "line".
  EXPECT_EQ(on->StartOn, "");
  EXPECT_EQ(on->Pattern, "boom");
  EXPECT_EQ(on->TTS, "Run");
  // A trigger line without a sound word reads as "none", not as an empty sound.
  EXPECT_EQ(on->Sound, "none");
  EXPECT_TRUE(on->Enabled);
  EXPECT_EQ(on->Name, "Boom");
  std::optional<Trigger> off = FromGuide(itemOf("Boom", "#off", "trigger line /boom/ tts \"Run\"\n"));
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->Enabled);
}

}  // namespace
}  // namespace vantorel::triggers
