/*
 * Checks the guide text written for a draft by two routes: from a made-up log, against a stored
 * golden guide, and from hand-built analyses, where each row of a table names text that must or
 * must not appear. The log route runs reading, analysis and writing together; the hand-built route
 * goes straight to writeDraft, so an edge case needs no log that would produce it. Both routes
 * feed the result back through ReadFile, since a draft has to parse as a guide. Other tests call
 * the helpers directly.
 */
#include "timeline/draft_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/log_writer.h"
#include "testsupport/text_reader.h"
#include "timeline/testing/draft.h"
#include "timeline/guide.h"

namespace vantorel::timeline {
namespace {

using drafttest::every;
using drafttest::kBoss;
using drafttest::kMar5;
using drafttest::kPlayer;
using testing::HasSubstr;
using testing::Not;
using testsupport::LogWriter;
using testsupport::TextReader;

// hallsOfFate writes two pulls of Lord Test in Halls of Fate [Raid], of
// 115 s and 112 s, the second ending in the kill; with `breath`, the boss
// breathes fire on Bob 10, 40, 70 and 100 s into each.
std::string hallsOfFate(bool breath) {
  // The log's zero lies 60 s before kMar5, so the zone line comes first and the pull at offset 60
  // starts at kMar5 itself.
  LogWriter w(kMar5 - 60);
  w.Zone(0, "Halls of Fate [Raid]");
  // The first pull ends at 60 + 115 = 175, which leaves 365 s of quiet before the second one at
  // 540.
  for (const int64_t start : {int64_t{60}, int64_t{540}}) {
    drafttest::meleePull(w, start, start == 60 ? 115 : 112);
    if (!breath) continue;
    // After the cast at 100 the next would be due at 130, past the end of both pulls, so neither
    // pull lacks an expected cast.
    for (const int64_t t : {10, 40, 70, 100}) w.Hit(start + t, "Lord Test", "Fire Breath", "Bob");
  }
  w.Kill(540 + 112, "Bob", "Lord Test");
  return w.Text();
}

// The drafter's answer for the two pulls above, shared with the draft
// page's test.
std::string hallsOfFateDraft() {
  return testsupport::ReadAll(testsupport::TestData("timeline/halls_of_fate_draft.md"));
}

TEST(WriteDraft, HallsOfFateGivesTheGoldenDraft) {
  // The draft assumes the fire breath fits 30 s with no jitter.
  {
    // The analysis is checked apart from the text, so that when the golden text differs it is
    // clear whether the period was found wrong or only written differently.
    internal::DraftInput in = internal::newDraftInput();
    TextReader r(hallsOfFate(true));
    ASSERT_TRUE(in.read(r, kPlayer));
    core::Result<internal::Drafted> got = in.draft(kPlayer, kBoss);
    ASSERT_TRUE(got) << got.error().message();
    // ASSERT rather than EXPECT, as the next lines index the first cycle and would read past the
    // end of an empty list.
    ASSERT_EQ(got->a.cycles.size(), 1u);
    EXPECT_NEAR(got->a.cycles[0]->period, 30, 1e-9);
    EXPECT_NEAR(got->a.cycles[0]->jitter, 0, 1e-9);
  }

  TextReader r(hallsOfFate(true));
  core::Result<Draft> d = DraftTimeline(r, kPlayer, kBoss);
  ASSERT_TRUE(d) << d.error().message();
  // The whole text is compared, so a change to wording or spacing in the writer needs the golden
  // file changed with it, and the draft page's test reads the same file.
  EXPECT_EQ(d->Text, hallsOfFateDraft());
  // The page shows the draft as a guide: it reads back.
  Expected<FileRead> back = ReadFile("draft.md", d->Text);
  EXPECT_TRUE(back) << back.error().String();

  TextReader melee(hallsOfFate(false));
  core::Result<Draft> bare = DraftTimeline(melee, kPlayer, kBoss);
  ASSERT_TRUE(bare) << bare.error().message();
  // With melee alone there is nothing to time. The expected text runs from the opening fence to
  // the closing one, so a stray cycle, one-shot or left-out list in the block fails here.
  EXPECT_THAT(bare->Text, HasSubstr("```timeline\n"
                                    "start engage \"Lord Test\"\n"
                                    "stop  death boss\n"
                                    "stop  idle 30\n"
                                    "```\n"));
  EXPECT_TRUE(ReadFile("draft.md", bare->Text));
}

TEST(WriteDraft, Formats) {
  // Rounding to a tenth comes before the split into minutes: 59.96 becomes 60.0 and carries over
  // to "1:00", not "0:60". 0.04 rounds to no tenth at all, and minutes run on past the hour, so
  // 3600 is "60:00".
  const std::vector<std::pair<double, std::string>> clocks = {
      {14, "0:14"}, {70.5, "1:10.5"}, {59.96, "1:00"}, {-3, "0:00"}, {0.04, "0:00"}, {3600, "60:00"}};
  for (const auto& [secs, want] : clocks) EXPECT_EQ(internal::draftClock(secs), want) << secs;
  const std::vector<std::pair<double, std::string>> rounded = {
      {66.6, "66.6"}, {180, "180"}, {30.04, "30"}, {55.45, "55.5"}, {0, "0"}};
  for (const auto& [x, want] : rounded) EXPECT_EQ(internal::round1(x), want) << x;
  // The header promises local time, so this text holds only where the tests run in the time zone
  // that puts kMar5 at 21:07.
  EXPECT_EQ(internal::pullStart(core::Time::FromUnix(kMar5)), "Mar 5 21:07");
}

// built is a hand-made draft of one 300 s pull and its analysis.
struct built {
  Draft d;
  internal::Analysis a;

  built() {
    d.Boss = std::string(kBoss);
    d.Pulls = {{core::Time::FromUnix(kMar5), 300, false}};
  }
  internal::Signal* signal(const std::string& name, std::vector<double> casts) {
    // The casts are wrapped in one more list because a signal keeps one list of casts for each
    // pull, and this draft starts with a single pull.
    a.signals.push_back(drafttest::makeSignal(name, {std::move(casts)}));
    return a.signals.back().get();
  }
  // Makes a fit that agrees with its signal: the count is the sum of casts over the pulls, and the
  // per-pull lists are as long as the signal's. The phases are 0 and the cast numbers empty, so a
  // case about missed casts has to fill in c.Phase and c.N itself.
  internal::Fit* fit(internal::Signal* s, double period, double jitter = 0, double skips = 0) {
    auto f = std::make_unique<internal::Fit>();
    f->s = s;
    f->period = period;
    f->jitter = jitter;
    f->skips = skips;
    for (const auto& occ : s->occ) f->count += static_cast<int64_t>(occ.size());
    f->phase.assign(s->occ.size(), 0);
    f->c.Period = period;
    f->c.Phase = f->phase;
    f->c.N.assign(s->occ.size(), {});
    a.fits.push_back(std::move(f));
    return a.fits.back().get();
  }
  // cycle makes a cycle of the fits, each at its time and jitter.
  internal::Fit* cycle(std::vector<std::tuple<internal::Fit*, double, double>> members) {
    internal::Fit* anchor = std::get<0>(members[0]);
    for (const auto& [f, at, jitter] : members) anchor->members.push_back({f, 0, jitter, at, 0});
    a.cycles.push_back(anchor);
    return anchor;
  }
  // The usual steady ability: nine casts 30 s apart, at 10, 40 and so on up to 250, which nearly
  // fills the 300 s pull.
  internal::Fit* breath() { return fit(signal("Fire Breath", every(10, 30, 9)), 30); }
};

TEST(WriteDraft, Edges) {
  struct Case {
    std::string name;
    std::function<void(built&)> make;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  };
  // Each case starts from the same bare draft and changes only what its name speaks of. In the
  // case of thirteen, spell i has 17 - i casts, so Spell 00 leads with 17 and Spell 12, with 5, is
  // the one cut. In the missed case, phase 10 with numbers 0, 1 and 3 leaves out number 2, due at
  // 10 + 2 * 30 = 70, written 1:10; its pull is cut to 120 s so that a last cast at 100 does not
  // count as stopping early.
  const std::vector<Case> cases = {
      {"no zone: no front matter, the boss as the title",
       [](built&) {},
       {"# Lord Test\n\nA draft for Lord Test, from 1 pull(s):\n\n    Mar 5 21:07, 5:00\n"},
       {"---", " (", "zone  "}},
      {"a known version tags the heading and writes no zone line",
       [](built& b) { b.d.Zone = "Halls of Fate [Raid]"; },
       {"---\nzone: Halls of Fate\n---\n\n# Halls of Fate\n", "## Lord Test [Raid]\n\n```timeline\nstart"},
       {"zone  "}},
      {"an unknown version writes the zone line and no tag",
       [](built& b) { b.d.Zone = "Halls of Fate [Weird]"; },
       {"## Lord Test\n\n```timeline\nzone  \"Halls of Fate [Weird]\"\nstart engage \"Lord Test\"\n"},
       {"[Weird]]"}},
      {"square brackets in the boss's name",
       [](built& b) { b.d.Boss = "Lord [Test]"; },
       {"## Lord (Test)\n", "start engage \"Lord [Test]\"\n"},
       {}},
      {"a kill",
       [](built& b) { b.d.Pulls.push_back({core::Time::FromUnix(kMar5 + 600), 95.5, true}); },
       {"from 2 pull(s) (1 a kill):\n", "    Mar 5 21:07, 5:00\n    Mar 5 21:17, 1:35.5, the kill\n"},
       {}},
      {"members 0.4 s apart: one kept, the other noted",
       [](built& b) {
         b.cycle({{b.breath(), 10, 0}, {b.fit(b.signal("Tail Sweep", every(10.4, 30, 9)), 30), 10.4, 0}});
       },
       {"cycle every 30\n  # (at the same moment: Tail Sweep)\n  0:10   \"Fire Breath\"  sync hit\n```"},
       {"\"Tail Sweep\""}},
      {"the same ability in two cycles",
       [](built& b) {
         b.cycle({{b.breath(), 10, 0}});
         b.cycle({{b.fit(b.a.signals[0].get(), 45), 20, 0}});
       },
       {"  0:10   \"Fire Breath\"  sync hit\n", "  0:20   \"Fire Breath 2\"  sync hit \"Fire Breath\" by boss\n"},
       {}},
      {"a cycle of quiet signals syncs on them",
       [](built& b) {
         internal::Signal* bite = b.signal("wolf: Bite", every(5, 30, 9));
         bite->quiet = true;
         bite->match = "hit \"Bite\" by \"a wolf\"";
         b.cycle({{b.fit(bite, 30), 5, 0}});
       },
       {"  0:05   \"wolf: Bite\"  sync hit \"Bite\" by \"a wolf\"\n"},
       {}},
      {"beside a boss ability a quiet member is seen",
       [](built& b) {
         internal::Signal* cure = b.signal("Curse", every(20, 30, 9));
         cure->quiet = true;
         cure->match = "cure \"Curse\"";
         b.cycle({{b.breath(), 10, 0}, {b.fit(cure, 30), 20, 0}});
       },
       {"  0:10   \"Fire Breath\"  sync hit\n  0:20   \"Curse\"  seen cure\n"},
       {}},
      {"jitter 2.5 alone syncs with a wide window",
       [](built& b) { b.cycle({{b.fit(b.signal("Fire Breath", every(10, 30, 9)), 30, 2.5), 10, 2.5}}); },
       {"\"Fire Breath\"  sync hit  ~8s\n"},
       {}},
      {"jitter 2.5 beside another member is seen",
       [](built& b) {
         b.cycle({{b.breath(), 10, 0}, {b.fit(b.signal("Tail Sweep", every(20, 30, 9)), 30, 2.5), 20, 2.5}});
       },
       {"\"Tail Sweep\"  seen hit  ~8s\n"},
       {}},
      {"skips 0.2",
       [](built& b) { b.cycle({{b.fit(b.signal("Fire Breath", every(10, 30, 9)), 30, 0, 0.2), 10, 0}}); },
       {"\"Fire Breath\"  sync hit  ?\n"},
       {}},
      {"a weak call is seen and marked unsure",
       [](built& b) {
         internal::Signal* call = b.signal("Call: someone CURSE", every(12, 30, 9));
         call->weak = call->quiet = true;
         call->match = R"(chat /^\w+ CURSE$/)";
         b.cycle({{b.breath(), 10, 0}, {b.fit(call, 30), 12, 0}});
       },
       {"  # unsure: a raid chat call, there only when the caller's UI sends it\n"
        "  0:12   \"Call: someone CURSE\"  seen chat /^\\w+ CURSE$/\n"},
       {}},
      {"thirteen with no steady period list twelve",
       [](built& b) {
         for (int i = 0; i < 13; ++i) {
           b.a.noPeriod.push_back(b.fit(b.signal(fmt::format("Spell {:02}", i), every(10, 17 + i, 4 + 13 - i)), 40));
         }
       },
       {"\n# Left out (a trigger on these, not a timer):\n#   Spell 00 (hit \"Spell 00\" by boss): 17 times, "
        "no steady period (gaps 17 to 17 s)\n",
        "#   Spell 11 (hit \"Spell 11\" by boss): 6 times",
        "#   and 1 more with no steady period\n```"},
       {"Spell 12"}},
      {"the other left-out lists",
       [](built& b) {
         b.a.tooFew = {b.signal("Quake", {50}), b.signal("Roar", {60})};
         b.a.allTheTime = {b.signal("Burn", {1}), b.signal("Flare", {2})};
         b.a.allTheTime.back()->ability = false;
       },
       {"#   too few to time: Quake; Roar\n#   all the time (every few seconds): Burn\n```"},
       {"Flare"}},
      {"a signal that stops early",
       [](built& b) { b.cycle({{b.fit(b.signal("Fire Breath", every(10, 30, 4)), 30), 10, 0}}); },
       {"  0:10   \"Fire Breath\"  sync hit   # only until about 1:40\n"},
       {}},
      {"one-shots by time, with their window",
       [](built& b) {
         internal::Signal* roar = b.signal("Roar", {90});
         b.a.oneShots = {{roar, 90, 6.5}, {b.signal("Enrage", {30}), 30, 2}};
       },
       {"\n# At about the same time in each pull.\n0:30   \"Enrage\"  seen hit\n1:30   \"Roar\"  seen hit  ~7s\n```"},
       {}},
      {"a cycle inside a slower one",
       [](built& b) {
         internal::Fit* slow = b.cycle({{b.fit(b.signal("Slam", every(5, 60, 5)), 60), 5, 0}});
         internal::Fit* fast = b.cycle({{b.breath(), 15, 0}});
         fast->with = slow;
         fast->withK = 2;
       },
       {"# Every 30 s (9 times in 1 pull(s)).\n# Twice in each 60 s cycle, 10 s after Slam.\ncycle every 30\n"},
       {}},
      {"casts missed between the first and the last",
       [](built& b) {
         internal::Fit* f = b.fit(b.signal("Fire Breath", {10, 40, 100}), 30);
         f->c.Phase = {10};
         f->c.N = {{0, 1, 3}};
         b.cycle({{f, 10, 0}});
         b.d.Pulls[0].Secs = 120;
       },
       {"  0:10   \"Fire Breath\"  sync hit\n  #        not seen when expected: 1:10 (Mar 5 21:07)\n"},
       {}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since writeDraft reorders the analysis and a case may change the
    // draft too.
    built b;
    c.make(b);
    const std::string text = internal::writeDraft(b.d, b.a);
    for (const std::string& want : c.has) EXPECT_THAT(text, HasSubstr(want)) << c.name;
    for (const std::string& not_ : c.hasNot) EXPECT_THAT(text, Not(HasSubstr(not_))) << c.name;
    // Every case must also read back as a guide, even one that checks a single line; the text is
    // printed on failure because the case name alone would not show what broke.
    EXPECT_TRUE(ReadFile("draft.md", text)) << c.name << "\n" << text;
  }
}

// The member removed here is the anchor itself: Tail Sweep at 10.4 is listed first, but sorting
// puts Fire Breath at 10 before it, and of two at the same moment the earlier stays. The anchor's
// fit lives on in the analysis, so c still points to the cycle.
TEST(WriteDraft, MergingRemovesTheMemberForGood) {
  built b;
  internal::Fit* c =
      b.cycle({{b.fit(b.signal("Tail Sweep", every(10.4, 30, 9)), 30), 10.4, 0}, {b.breath(), 10, 0}});
  internal::writeDraft(b.d, b.a);
  ASSERT_EQ(c->members.size(), 1u);
  EXPECT_EQ(c->members[0].f->s->name, "Fire Breath");
}

TEST(WriteDraft, MissedListsFiveThenHowManyMore) {
  built b;
  internal::Fit* f = b.fit(b.signal("Fire Breath", {10, 250}), 30);
  f->c.Phase = {10};
  // Numbers 0 and 8 are the casts at 10 and 250, so 1 to 7 are missing, due from 40 to 220. Five
  // are listed and the other two counted.
  f->c.N = {{0, 8}};
  EXPECT_EQ(internal::missed(*f, b.d.Pulls),
            "0:40 (Mar 5 21:07), 1:10 (Mar 5 21:07), 1:40 (Mar 5 21:07), 2:10 (Mar 5 21:07), "
            "2:40 (Mar 5 21:07), and 2 more");
  EXPECT_EQ(internal::gapRange(*b.signal("Lone", {10})), "none");
  // The steps are 22.5 - 10 = 12.5 and 80 - 22.5 = 57.5; a lone cast has no step, hence "none"
  // above.
  EXPECT_EQ(internal::gapRange(*b.signal("Two", {10, 22.5, 80})), "12.5 to 57.5 s");
}

}  // namespace
}  // namespace vantorel::timeline
