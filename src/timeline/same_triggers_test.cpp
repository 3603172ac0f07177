/*
 * Parses small guide and timeline texts into trigger references and checks how these are compared,
 * paired and indexed. Each case goes through refsOf, so the parser and TriggerRefs run before the
 * function under test and a parse failure shows up here too. The larger tests join the references
 * of several files into one list, whose order decides the order of the pairs. SameElsewhere is
 * held against an expectation built from SameTriggers, so the two have to agree.
 */
#include "timeline/same_triggers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// refsOf reads a file as the trigger engine does and lists its triggers.
std::vector<TriggerRef> refsOf(std::string_view file, std::string_view text) {
  // The references share ownership of their blocks, so they stay usable after r is gone.
  auto r = ReadFile(file, text);
  EXPECT_TRUE(r) << file << ": " << r.error().String();
  // EXPECT_TRUE does not stop the function, so this return keeps a failed parse from being
  // dereferenced below.
  if (!r) return {};
  return TriggerRefs(file, r->Guide.get(), r->Timelines);
}

// block is a .timeline block with the given setting lines and one line
// (a trigger) after them.
std::string block(std::string_view head, std::string_view line) {
  // Both parts may hold several lines: the timer cases put a timer's definition after the trigger
  // that starts it.
  return "timeline \"B\"\n" + std::string(head) + "\n" + std::string(line) + "\n";
}

TEST(SameAs, ReactionEffectAndOverlap) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool same;
    // Only true where same is, because SameAs returns before comparing effects once the reactions
    // or places differ.
    bool exact;
  };
  const std::string always = "start always";
  const auto trig = [&](std::string_view line) { return block(always, line); };
  // The escape row differs because foldSig leaves the letter after a backslash alone, so \W and \w
  // stay apart. Timers count by the time of their first entry and not by name: Adds 30 equals Boom
  // 30, but 30 and 31 differ. "halls of fate" contains "fate", so those zones overlap. A boss's
  // name in another case does not match, since start signatures are compared without folding,
  // unlike the trigger's own match.
  const Case cases[] = {
      {"(?i) written or not", trig("trigger line /(?i)foo/ tts \"F\""), trig("trigger line /FOO/ tts \"F\""), true, true},
      {"an escape keeps its case", trig("trigger line /\\W+/ tts \"F\""), trig("trigger line /\\w+/ tts \"F\""), false,
       false},
      {"a condition on one only", trig("trigger line /x/ if $who is me tts \"F\""), trig("trigger line /x/ tts \"F\""),
       false, false},
      {"a condition's case", trig("trigger line /x/ if $who is me tts \"F\""),
       trig("trigger line /x/ if $who is Me tts \"F\""), false, false},
      {"text trimmed and card case", trig("trigger line /x/ tts \" Run \" bar \"Go\" card \"Chat\""),
       trig("trigger line /x/ tts \"Run\" bar \"Go\" card \"chat\""), true, true},
      {"another sound", trig("trigger line /x/ sound ping"), trig("trigger line /x/ sound chime"), true, false},
      {"another bar time", trig("trigger line /x/ bar \"Go\" 3s"), trig("trigger line /x/ bar \"Go\" 4s"), true,
       false},
      {"timers of one length under other names", trig("trigger line /x/ timer \"Adds\"\ntimer \"Adds\" 30"),
       trig("trigger line /x/ timer \"Boom\"\ntimer \"Boom\" 30"), true, true},
      {"timers of other lengths", trig("trigger line /x/ timer \"Adds\"\ntimer \"Adds\" 30"),
       trig("trigger line /x/ timer \"Adds\"\ntimer \"Adds\" 31"), true, false},
      {"zone within zone", block("start always\nzone \"Halls of Fate\"", "trigger line /x/ tts \"X\""),
       block("start always\nzone \"fate\"", "trigger line /x/ tts \"X\""), true, true},
      {"other zones", block("start always\nzone \"Halls of Fate\"", "trigger line /x/ tts \"X\""),
       block("start always\nzone \"Steppes\"", "trigger line /x/ tts \"X\""), false, false},
      {"shared class word", block("start always\nclass \"Defiler\" \"Fury\"", "trigger line /x/ tts \"X\""),
       block("start always\nclass \"fury\"", "trigger line /x/ tts \"X\""), true, true},
      {"a class and its archetype", block("start always\nclass \"Defiler\"", "trigger line /x/ tts \"X\""),
       block("start always\nclass \"Priest\"", "trigger line /x/ tts \"X\""), false, false},
      {"Heroic and Raid", "timeline \"B\" [Heroic]\nstart always\ntrigger line /x/ tts \"X\"\n",
       "timeline \"B\" [Raid]\nstart always\ntrigger line /x/ tts \"X\"\n", false, false},
      {"Heroic and Heroic II", "timeline \"B\" [Heroic]\nstart always\ntrigger line /x/ tts \"X\"\n",
       "timeline \"B\" [Heroic II]\nstart always\ntrigger line /x/ tts \"X\"\n", false, false},
      {"Heroic and untagged", "timeline \"B\" [Heroic]\nstart always\ntrigger line /x/ tts \"X\"\n", trig("trigger line /x/ tts \"X\""),
       true, true},
      {"line tags Heroic and Raid", trig("trigger line /x/ tts \"X\" [Heroic]"), trig("trigger line /x/ tts \"X\" [Raid]"), false, false},
      {"two bosses", block("start engage \"Grimgut\"", "trigger line /x/ tts \"X\""),
       block("start engage \"Grubnak\"", "trigger line /x/ tts \"X\""), false, false},
      {"a boss and always", block("start engage \"Grimgut\"", "trigger line /x/ tts \"X\""), trig("trigger line /x/ tts \"X\""), true,
       true},
      {"a boss and every fight", block("start engage \"Grimgut\"", "trigger line /x/ tts \"X\""),
       block("start fight", "trigger line /x/ tts \"X\""), true, true},
      {"one boss", block("start engage \"Grimgut\"", "trigger line /x/ tts \"X\""),
       block("start engage \"Grimgut\"", "trigger line /x/ tts \"X\""), true, true},
      {"a boss's name in another case", block("start engage \"Grimgut\"", "trigger line /x/ tts \"X\""),
       block("start engage \"grimgut\"", "trigger line /x/ tts \"X\""), false, false},
  };
  for (const Case& c : cases) {
    // Each side is parsed on its own, so the two alerts are separate objects; SameAs answers false
    // for one and the same alert.
    const auto a = refsOf("a.timeline", c.a);
    const auto b = refsOf("b.timeline", c.b);
    // Must stop the test on failure, as the first element is read next. The rows with a timer line
    // have to give one reference as well.
    ASSERT_EQ(a.size(), 1u) << c.name;
    ASSERT_EQ(b.size(), 1u) << c.name;
    EXPECT_EQ(a[0].SameAs(b[0]), std::make_pair(c.same, c.exact)) << c.name;
    // The relation has to hold from both sides; "fate" against "Halls of Fate" does so only
    // because zonesOverlap searches each name in the other.
    EXPECT_EQ(b[0].SameAs(a[0]), std::make_pair(c.same, c.exact)) << c.name << " (other way)";
  }
}

TEST(SameTriggers, AGeneralTriggerAndItsZoneCopy) {
  // The two matches differ only in letter case, so their folded reaction keys are equal.
  const std::string general = "# Everywhere\n## Camp\n### Camp\n```timeline\ntrigger line /Break camp/ tts \"Camp\"\n```\n";
  const std::string zone = "---\nzone: Halls of Fate\n---\n## Trash\n```timeline\nstart always\n"
                           "trigger line /break Camp/ tts \"Camp\"\n```\n";
  std::vector<TriggerRef> refs = refsOf("general/camp.md", general);
  const auto more = refsOf("zones/Halls of Fate.md", zone);
  refs.insert(refs.end(), more.begin(), more.end());
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].Name, "Camp");
  // Lines count from the top of the file, not of the fenced block: three headings and the fence
  // come before the trigger.
  EXPECT_EQ(refs[0].Line, 5);
  EXPECT_EQ(refs[0].Section, 0);
  EXPECT_EQ(refs[0].Item, 0);
  EXPECT_EQ(refs[1].Name, "Trash");  // the block's own line
  // No item holds this alert, so the section is looked up through the block and the item keeps its
  // default.
  EXPECT_EQ(refs[1].Section, 0);
  EXPECT_EQ(refs[1].Item, -1);

  const std::vector<Same> pairs = SameTriggers(refs);
  // Two references make one pair, listed once from each side, with the general guide first because
  // its reference was put first.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].File, "general/camp.md");
  EXPECT_EQ(pairs[0].Other.File, "zones/Halls of Fate.md");
  EXPECT_TRUE(pairs[0].Exact);
  EXPECT_EQ(pairs[1].File, "zones/Halls of Fate.md");
  EXPECT_EQ(pairs[1].Other.File, "general/camp.md");
  EXPECT_TRUE(pairs[1].Exact);
  // A direct comparison must agree with the pairing, which works from keys it computed beforehand.
  EXPECT_EQ(pairs[0].SameAs(pairs[0].Other), std::make_pair(true, true));
}

TEST(SameTriggers, NeverItselfNorOffNorOneBlock) {
  const auto refs = refsOf("a.timeline", block("start always", "trigger line /x/ tts \"X\"\ntrigger line /x/ tts \"X\""));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].SameAs(refs[0]), std::make_pair(false, false));
  // SameAs counts two lines of one block as overlapping; leaving such pairs out is up to
  // SameTriggers.
  EXPECT_EQ(refs[0].SameAs(refs[1]), std::make_pair(true, true));
  EXPECT_THAT(SameTriggers(refs), IsEmpty());  // two lines of one block

  // An item under #off, and a block off as a whole.
  std::vector<TriggerRef> all = refsOf("on.timeline", block("start always", "trigger line /x/ tts \"X\""));
  const auto item = refsOf("off.md", "## A\n### X\n#off\n```timeline\ntrigger line /x/ tts \"X\"\n```\n");
  const auto blockOff = refsOf("b.timeline", block("start always\noff", "trigger line /x/ tts \"X\""));
  ASSERT_EQ(item.size(), 1u);
  ASSERT_EQ(blockOff.size(), 1u);
  EXPECT_TRUE(item[0].Off);
  EXPECT_TRUE(blockOff[0].Off);
  all.insert(all.end(), item.begin(), item.end());
  all.insert(all.end(), blockOff.begin(), blockOff.end());
  // Both off references are dropped before grouping, which leaves a group of one and so nothing to
  // pair.
  EXPECT_THAT(SameTriggers(all), IsEmpty());

  // Unlike SameTriggers, the index keeps references that are off, so an import still finds a
  // trigger that was switched off.
  const Index idx = NewIndex(item);
  auto [found, has] = idx.Has(all[0]);
  EXPECT_TRUE(has);
  EXPECT_EQ(found.File, "off.md");
  // Nothing is filed under this reaction key, so Has returns a default reference with an empty
  // file name and a null alert.
  std::tie(found, has) = idx.Has(refsOf("c.timeline", block("start always", "trigger line /y/ tts \"Y\""))[0]);
  EXPECT_FALSE(has);
  EXPECT_EQ(found.File, "");
  EXPECT_EQ(found.alert, nullptr);
}

// SameElsewhere gives what pairing every reference would, once each: the
// triggers of one file with the other files that react the same, equal
// blocks repeated many times included.
TEST(SameElsewhere, AgreesWithEveryPair) {
  const std::vector<std::string> heads = {"start always", "start always\nzone \"Halls of Fate\"",
                                          "start always\nzone \"Steppes\"", "start engage \"Grimgut\"",
                                          "start engage \"Grubnak\"", "start always\nclass \"Fury\"",
                                          "start fight"};
  std::string mine = "---\nzone: Halls of Fate\n---\n# Mine\n";
  // Two copies of seven heads and the seven other files give 21 live references with one key, so
  // each has at most 20 others, exactly kSameOthers. Another head or copy would let SameTriggers
  // cut its lists short and spoil the expectation.
  for (int copy = 0; copy < 2; ++copy) {  // groups within kSameOthers, so that every pair is listed
    for (size_t i = 0; i < heads.size(); ++i) {
      // The second copy repeats the names S0 to S6, so its matches must add no entries to the
      // result.
      mine += "## S" + std::to_string(i) + "\n```timeline\n" + heads[i] + "\ntrigger line /x/ tts \"X\"\n```\n";
    }
  }
  // Shares its reaction key with the raid file below, but Heroic and Raid have no zone tag in
  // common, so the overlap check has to keep the two apart.
  mine += "## Tagged [Heroic]\n```timeline\nstart always\ntrigger line /y/ tts \"Y\"\n```\n";
  std::vector<TriggerRef> others;
  for (size_t i = 0; i < heads.size(); ++i) {
    // The spoken text differs from mine on purpose: SameElsewhere asks only for an equal reaction,
    // not an equal effect.
    const auto some = refsOf("o" + std::to_string(i) + ".timeline", block(heads[i], "trigger line /X/ tts \"Z\""));
    others.insert(others.end(), some.begin(), some.end());
  }
  const auto raid = refsOf("raid.timeline", "timeline \"R\" [Raid]\nstart always\ntrigger line /y/ tts \"Y\"\n");
  others.insert(others.end(), raid.begin(), raid.end());
  // Has the same key as the /x/ triggers, yet must appear in neither list because its block is
  // off.
  const auto off = refsOf("off.timeline", block("start always\noff", "trigger line /x/ tts \"X\""));
  others.insert(others.end(), off.begin(), off.end());

  const std::vector<TriggerRef> refs = refsOf("mine.md", mine);
  std::vector<TriggerRef> all = refs;
  all.insert(all.end(), others.begin(), others.end());
  std::vector<std::pair<std::string, std::string>> want;
  // Keeps the pairs that lead from mine to another file, each name and file once at its first
  // place, since the final comparison checks order too.
  for (const Same& s : SameTriggers(all)) {
    if (s.File != "mine.md" || s.Other.File == "mine.md") continue;
    const std::pair<std::string, std::string> entry(s.Name, s.Other.File);
    if (std::find(want.begin(), want.end(), entry) == want.end()) want.push_back(entry);
  }
  // Guards against two empty lists agreeing.
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(SameElsewhere(refs, others), want);
}

// A guide of many equal triggers lists a few others for each, not every
// pair.
TEST(SameTriggers, ListsAFewOthersEach) {
  std::string text = "# Many\n";
  // Every section has a block of its own, so the rule against pairing lines of one block removes
  // nothing here.
  for (int i = 0; i < 30; ++i) text += "## S\n```timeline\nstart always\ntrigger line /x/ tts \"X\"\n```\n";
  const auto refs = refsOf("many.md", text);
  ASSERT_EQ(refs.size(), 30u);
  const std::vector<Same> pairs = SameTriggers(refs);
  // Each of the 30 has 29 equal others but stops at 20, giving 600 entries instead of 870.
  ASSERT_EQ(pairs.size(), 30 * kSameOthers);
  EXPECT_EQ(pairs[0].Line, refs[0].Line);
  EXPECT_EQ(pairs[0].Other.Line, refs[1].Line);
  EXPECT_EQ(pairs[kSameOthers].Line, refs[1].Line);
  // The first 20 entries belong to the first reference. The second one skips itself, so its list
  // begins with the first.
  EXPECT_EQ(pairs[kSameOthers].Other.Line, refs[0].Line);
}

TEST(TriggerRefs, WhatCountsAsATrigger) {
  const std::string text = R"(timeline "Boss"
start engage "Grimgut"
0:30 "Purge"
show "Spirits"
alert before "Purge" 5 tts "Purge"
when line /spirit/ add "Spirits" killed 1
trigger chat "hello" tts "Hi"
timer "Putrefy" 19.5 warn 2 tts "Putrefy" use by me
)";
  const auto refs = refsOf("boss.timeline", text);
  std::vector<int64_t> lines;
  for (const TriggerRef& r : refs) {
    lines.push_back(r.Line);
    // The timer's use listener sits in the Boss block, so it carries that block's name and not the
    // timer's.
    EXPECT_EQ(r.Name, "Boss");
    EXPECT_EQ(r.Section, -1);
    EXPECT_EQ(r.Item, -1);
    EXPECT_FALSE(r.Off);
  }
  // The trigger line and the timer's use listener; not the alert, the
  // when line or the timer's own warning.
  EXPECT_THAT(lines, ElementsAre(7, 8));
}

TEST(FoldSig, KeepsWhatFollowsABackslash) {
  // W follows a backslash and stays upper case. So does the C of Camp, because only the one
  // character before it is looked at, even where that backslash is itself escaped. Ä is folded as
  // a whole character, not byte by byte.
  EXPECT_EQ(internal::foldSig("Line|\"\"|||Break \\W\\\\Camp ÄB"), "line|\"\"|||break \\W\\\\Camp äb");
}

}  // namespace
}  // namespace vantorel::timeline
