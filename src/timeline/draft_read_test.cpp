#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/log_writer.h"
#include "testsupport/text_reader.h"
#include "timeline/draft.h"
#include "timeline/testing/draft.h"
#include "timeline/guide.h"
#include "timeline/replay.h"

namespace vantorel::timeline {
namespace {

using drafttest::kBoss;
using drafttest::kMar5;
using drafttest::kPlayer;
using testsupport::LogHead;
using testsupport::LogWriter;
using testsupport::TextReader;

TEST(DraftRead, KeepsHeadedLinesInOrderAndSkipsTheRest) {
  const std::string text = "\n   \nnot a log line\r\n" + LogHead(kMar5) + "Bob hits Lord Test for 5 crushing damage.\r\n" +
                           LogHead(kMar5) + "Lord Test looks around.\n" + LogHead(kMar5 + 1) + "\\#FF0000Lord Test roars!";
  TextReader r(text);
  internal::ParsedLines got = internal::parseDraftLines(r, kPlayer);
  ASSERT_FALSE(got.err);
  ASSERT_EQ(got.lines.size(), 3u);
  // Two lines of one second keep their order; the carriage return goes.
  EXPECT_EQ(got.lines[0].msg, "Bob hits Lord Test for 5 crushing damage.");
  EXPECT_EQ(got.lines[0].events.size(), 1u);
  EXPECT_EQ(got.lines[1].msg, "Lord Test looks around.");
  EXPECT_EQ(got.lines[0].at, got.lines[1].at);
  // A line with a head and no events stays, with no events; the last line
  // needs no line feed.
  EXPECT_TRUE(got.lines[1].events.empty());
  EXPECT_EQ(got.lines[2].msg, "\\#FF0000Lord Test roars!");
  EXPECT_EQ(got.lines[2].at, core::Time::FromUnix(kMar5 + 1));
}

TEST(DraftRead, OnlyBlankOrHeadlessTextDraftsNoPull) {
  TextReader r("\n\nsome notes about the raid\n\n");
  internal::ParsedLines got = internal::parseDraftLines(r, kPlayer);
  EXPECT_FALSE(got.err);
  EXPECT_TRUE(got.lines.empty());

  TextReader again("\n\nsome notes about the raid\n\n");
  core::Result<Draft> d = DraftTimeline(again, kPlayer, kBoss);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "no pulls of Lord Test a minute or longer");
}

TEST(DraftRead, LearnsZonesNamesAndTheRaid) {
  LogWriter w(kMar5);
  w.Zone(0, "Halls of Fate [Raid]").Zone(1, "Halls of Fate [Raid]");
  w.Hit(2, "Bob", "", "Lord Test").Hit(3, "Lord Test", "Fire Breath", "YOU");
  w.RaidSay(4, "Ann", "ready");
  internal::DraftInput in = drafttest::readInput(w);
  // A zone line is a change even when the zone stays the same.
  ASSERT_EQ(in.zones.size(), 2u);
  EXPECT_EQ(in.zones[1].zone, "Halls of Fate [Raid]");
  EXPECT_EQ(in.zones[1].at, core::Time::FromUnix(kMar5 + 1));
  // The player is an ally with no link naming them, and so is "YOU".
  EXPECT_TRUE(in.sides.Ally("Tester"));
  EXPECT_TRUE(in.sides.Ally("YOU"));
  // A linked player is an ally; one that attacks the raid is not.
  EXPECT_TRUE(in.sides.Ally("Ann"));
  EXPECT_FALSE(in.sides.Ally("Lord Test"));
  for (const char* name : {"Bob", "Lord Test", "Tester", "Ann"}) EXPECT_TRUE(in.names.contains(name)) << name;
}

TEST(DraftRead, SidesLearnAcrossReads) {
  // Bob is linked only in the second batch of lines: a record read twice
  // keeps the lines of both and learns from each.
  LogWriter first(kMar5);
  first.Hit(0, "a Sentry", "Stab", "Bob");
  LogWriter second(kMar5 + 10);
  second.RaidSay(0, "Bob", "hello");
  internal::DraftInput in = drafttest::readInput(first);
  EXPECT_FALSE(in.sides.Ally("Bob"));
  TextReader r(second.Text());
  ASSERT_TRUE(in.read(r, kPlayer));
  EXPECT_TRUE(in.sides.Ally("Bob"));
  EXPECT_EQ(in.lines.size(), 2u);
}

TEST(DraftRead, AnOverlongLineOrAFailingReaderDraftsNothing) {
  // A line of the longest length still reads.
  {
    TextReader r(LogHead(kMar5) + std::string(kMaxDraftLine - LogHead(kMar5).size(), 'x') + "\n", 1 << 16);
    internal::ParsedLines got = internal::parseDraftLines(r, kPlayer);
    EXPECT_FALSE(got.err);
    EXPECT_EQ(got.lines.size(), 1u);
  }
  LogWriter w(kMar5);
  drafttest::meleePull(w, 0, 120);
  {
    TextReader r(w.Text() + LogHead(kMar5 + 200) + std::string(size_t{5} << 20, 'x') + "\n");
    core::Result<Draft> d = DraftTimeline(r, kPlayer, kBoss);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "line too long");
  }
  {
    internal::DraftInput in = internal::newDraftInput();
    TextReader r(w.Text(), 4096, "the disk went away");
    core::Status st = in.read(r, kPlayer);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "the disk went away");
    EXPECT_TRUE(in.lines.empty());
  }
}

// twoPulls writes two pulls of Lord Test in Halls of Fate, the second a
// kill, with a Fire Breath every 30 s.
LogWriter twoPulls() {
  LogWriter w(kMar5 - 60);
  w.Zone(0, "Halls of Fate [Raid]");
  for (const int64_t start : {int64_t{60}, int64_t{540}}) {
    const int64_t length = start == 60 ? 115 : 112;
    drafttest::meleePull(w, start, length);
    for (const int64_t t : {10, 40, 70, 100}) w.Hit(start + t, "Lord Test", "Fire Breath", "Bob");
  }
  w.Kill(540 + 112, "Bob", "Lord Test");
  // A zone entered after the last pull began is not the pulls' zone.
  w.Zone(540 + 200, "Guild Hall");
  return w;
}

TEST(DraftTimeline, GivesTheBossZoneAndPulls) {
  const LogWriter w = twoPulls();
  TextReader r(w.Text());
  core::Result<Draft> d = DraftTimeline(r, kPlayer, kBoss);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->Boss, "Lord Test");
  EXPECT_EQ(d->Zone, "Halls of Fate [Raid]");
  ASSERT_EQ(d->Pulls.size(), 2u);
  EXPECT_EQ(d->Pulls[0].Start, core::Time::FromUnix(kMar5));
  EXPECT_EQ(d->Pulls[0].Secs, 115);
  EXPECT_FALSE(d->Pulls[0].Kill);
  EXPECT_EQ(d->Pulls[1].Start, core::Time::FromUnix(kMar5 + 480));
  EXPECT_EQ(d->Pulls[1].Secs, 112);
  EXPECT_TRUE(d->Pulls[1].Kill);
  EXPECT_TRUE(d->Text.starts_with("---\nzone: Halls of Fate\n---\n")) << d->Text;

  internal::DraftInput in = drafttest::readInput(w);
  core::Result<internal::Drafted> got = in.draft(kPlayer, kBoss);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->a.cycles.size(), 1u);
  const internal::Fit& breath = *got->a.cycles[0];
  EXPECT_EQ(breath.s->name, "Fire Breath");
  EXPECT_EQ(breath.s->match, "hit \"Fire Breath\" by boss");
  EXPECT_NEAR(breath.period, 30, 1e-9);
  EXPECT_EQ(breath.count, 8);
  ASSERT_EQ(breath.members.size(), 1u);
  EXPECT_NEAR(breath.members[0].at, 10, 1e-9);
  EXPECT_EQ(breath.members[0].spread, 0);
}

// Drafting and replaying over lines read once gives what drafting the text
// and replaying the text give; a line too long for a replay of the text
// leaves the draft and gives no figures, as that replay would.
TEST(DraftTimeline, DraftAndReplayMatchTheirTextualForms) {
  const LogWriter w = twoPulls();
  TextReader drafting(w.Text());
  const core::Result<Draft> draft = DraftTimeline(drafting, kPlayer, kBoss);
  ASSERT_TRUE(draft) << draft.error().message();
  auto read = ReadFile("draft.md", draft->Text);
  ASSERT_TRUE(read);
  std::istringstream log(w.Text());
  const std::vector<EntryStat> want = ReplayStats(Replay(read->Timelines, kPlayer, log).Outputs).Entries;
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(want[0].Entry, "Fire Breath");
  EXPECT_EQ(want[0].Matched, 8);

  auto figures = [](const std::vector<EntryStat>& stats) {
    std::vector<std::tuple<std::string, std::string, int64_t, int64_t, double, double>> out;
    for (const EntryStat& s : stats) out.emplace_back(s.Timeline, s.Entry, s.Matched, s.Ignored, s.AvgDrift, s.MaxDrift);
    return out;
  };
  TextReader both(w.Text());
  const core::Result<ReplayedDraft> got = DraftAndReplay(both, kPlayer, kBoss);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Drafted.Text, draft->Text);
  EXPECT_EQ(figures(got->Stats), figures(want));

  const std::string tooLong = w.Text() + std::string(kMaxReplayLine + 1, 'x') + "\n";
  std::istringstream longLog(tooLong);
  EXPECT_TRUE(Replay(read->Timelines, kPlayer, longLog).Err);
  TextReader longer(tooLong);
  const core::Result<ReplayedDraft> cut = DraftAndReplay(longer, kPlayer, kBoss);
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(cut->Drafted.Text, draft->Text);
  EXPECT_TRUE(cut->Stats.empty());
}

}  // namespace
}  // namespace vantorel::timeline
