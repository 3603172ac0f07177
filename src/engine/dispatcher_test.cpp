/*
 * Feeds single log lines to a Parser and checks what leaves it: finished fights, calls into the
 * attached trigger engine and loot reader, learned classes, curse casts and printed text. Two
 * recording fakes and the listeners' lambdas append to one shared list of strings, so the order
 * across parts can be compared as a whole. The usual path is New with options and parts, then the
 * player name and listeners, then ProcessLine per line. Finish comes before GetEncounters, since
 * it closes the fight still open. Times come from the log lines; the manual wall clock is never
 * moved.
 */
#include "engine/dispatcher.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/report.h"
#include "story/lines.h"
#include "testsupport/events.h"
#include "testsupport/fights.h"
#include "testsupport/log_recorder.h"

namespace vantorel::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using core::ManualClock;
using testsupport::L;
using testsupport::RawLines;

std::string ReadFile(const std::string& name) {
  // Binary mode keeps the bytes as they are on disk; the report test compares the whole text, so
  // translated line ends would count as a difference.
  std::ifstream in(std::string(VANTOREL_TESTDATA) + "/engine/" + name, std::ios::binary);
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A missing file thus
  // marks the test failed and the caller goes on with an empty string.
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Blank lines inside the file stay as empty entries, so an index into the result is the 0-based
// line number in the file. A newline at the very end adds no entry.
std::vector<std::string> ReadLines(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(name));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Calls records every call the dispatcher makes to the attached parts, in
// the order they came.
using Calls = std::vector<std::string>;

// Stands in for the trigger engine and writes each call as text. The two public flags are what
// TakesEvents and NotesEventsOnly answer, so a test can change the parser's behaviour while it
// runs.
class RecordingTriggers final : public Triggers {
 public:
  explicit RecordingTriggers(Calls* calls) : calls_(calls) {}
  void ProcessEvent(const models::CombatEvent& event, std::string_view zone) override {
    // A copy is stored because the tests look at single fields long after the call has returned.
    events.push_back(event);
    calls_->push_back(fmt::format("trigger event {} {} in {}", models::String(event.Type), event.Target, zone));
  }
  void ProcessLine(const regex::Header& line, std::string_view zone) override {
    // line.Line is the whole raw line with its time header; the expected strings are built from
    // the full input line.
    calls_->push_back(fmt::format("trigger line {} in {}", line.Line, zone));
  }
  void SetPlayer(std::string_view name) override { calls_->push_back(fmt::format("trigger player {}", name)); }
  bool TakesEvents() const override { return takes; }
  bool NotesEventsOnly() const override { return notesOnly; }

  std::vector<models::CombatEvent> events;
  bool takes = true;
  bool notesOnly = false;

 private:
  // Not owned: the test's list must outlive this object, and the same list is shared with the loot
  // fake and the listeners.
  Calls* calls_;
};

// Accepts every line, so that the recorded list shows each point at which the parser offers one.
// The entry time is written as Unix seconds, which gives 0 while no zone has been entered.
class RecordingLoot final : public LootReader {
 public:
  explicit RecordingLoot(Calls* calls) : calls_(calls) {}
  bool Wants(const regex::Header&, bool) const override { return true; }
  void ProcessLine(const regex::Header& line, std::string_view zone, core::Time entered,
                   std::string_view player) override {
    calls_->push_back(fmt::format("loot {} in {} since {} by {}", line.Line, zone, entered.Unix(), player));
  }

 private:
  Calls* calls_;
};

// A /whoraid row states a class: the learner and the fight keep it, and it
// wins over what the spells alone say.
TEST(DispatcherTest, ARosterRowStatesAClass) {
  ManualClock wall;
  classes::Learner learner = classes::NewLearner();
  // The test keeps its own learner and asks it after the run, so what the parser learns has to
  // show through this handle.
  std::unique_ptr<Parser> p = New({.Tracker = {.Classes = learner}}, {}, wall);
  // Lines with YOU are booked under this name; that is how the roster row for Kaelin and the last
  // hit come to mean the same person.
  p->SetPlayerName("Kaelin");
  for (const std::string& line : {
           L(0, "/whoraid search results for Antonica:"),
           L(0, "[90 Brigand] Bob (Half Elf)"),
           L(0, "[90 Templar] Kaelin (Barbarian)"),
           L(0, "[90 Coercer] Dee (Erudite)"),
           L(0, "3 players found."),
           L(1, "Bob's Ambush hits a gnoll for 100 piercing damage."),
           L(1, "Bob's Apply Poison hits a gnoll for 100 poison damage."),
           L(2, "YOU hit a gnoll for 10 crushing damage."),
       }) {
    p->ProcessLine(line);
  }
  p->Finish();
  std::vector<FightPtr> fights = p->GetEncounters();
  ASSERT_EQ(fights.size(), 1u);
  const models::Encounter& f = *fights[0];
  // Dee took no part: only the fight's own people keep their class.
  EXPECT_EQ(f.Classes, (std::map<std::string, std::string, std::less<>>{{"Bob", "brigand"}, {"Kaelin", "templar"}}));
  // The learner keeps everyone the roster named, Dee included, although the fight above dropped
  // her.
  EXPECT_EQ(learner.Guess("Bob").Name, "Brigand");
  EXPECT_EQ(learner.Guess("Dee").Name, "Coercer");

  // The same two spells are judged twice: alone they point to Assassin, but with the fight's
  // stated classes passed to InFight the roster's Brigand wins.
  const classes::CasterSpells bob = {{"Bob", {"Ambush", "Apply Poison"}}};
  EXPECT_EQ(classes::Detect(bob).at("Bob").Name, "Assassin");
  EXPECT_EQ(learner.InFight(bob, f.StartTime, f.Classes)("Bob").Name, "Brigand");
}

TEST(DispatcherTest, SmallLogGivesOneFightWithItsLinesAndReports) {
  ManualClock wall;
  // story::Keep decides which lines without an event may join the fight. Without such a test in
  // the options the speech line expected below would have no reason to be kept.
  std::unique_ptr<Parser> p = New({.Tracker = {.KeepExtra = story::Keep}}, {}, wall);
  std::vector<FightPtr> ended;
  p->Fights().OnFightEnd([&](const FightPtr& f) { ended.push_back(f); });
  p->PrintFights();
  const std::vector<std::string> log = ReadLines("dispatcher_fight.log");

  ::testing::internal::CaptureStdout();
  for (const std::string& line : log) p->ProcessLine(line);
  // Finish lies inside the capture because a fight that is still open ends here, and its summary
  // line is printed at the end of the fight.
  p->Finish();
  const std::string printed = ::testing::internal::GetCapturedStdout();

  std::vector<FightPtr> fights = p->GetEncounters();
  ASSERT_EQ(fights.size(), 1u);
  const models::Encounter& f = *fights[0];
  EXPECT_EQ(f.ID, 1);
  EXPECT_EQ(f.Title, "Gorak");
  EXPECT_EQ(f.Zone, "Test Zone");
  EXPECT_EQ(f.StartTime, core::Time::FromUnix(1700000020));
  EXPECT_EQ(f.EndTime, core::Time::FromUnix(1700000021));
  EXPECT_EQ(f.TotalDamage, 1200);
  // The speech 15 s before the pull joins; the one 18 s before and the
  // chat that the keep test refuses do not.
  EXPECT_THAT(RawLines(f), ElementsAre(log[2], log[4], log[6], log[7]));
  // Counts the joined lines that gave no event: four raw lines, three of them with one event each,
  // leave one.
  EXPECT_EQ(f.ExtraLines, 1);
  ASSERT_EQ(f.Events.Len(), 3);
  // With raw lines kept, LineNo is an index into the fight's own lines, not into the log. The
  // speech holds index 0, so the three events sit at 1, 2 and 3.
  EXPECT_EQ(f.Events.LineNo(0), 1);
  EXPECT_EQ(f.Events.LineNo(1), 2);
  EXPECT_EQ(f.Events.LineNo(2), 3);
  EXPECT_EQ(p->CurrentZone(), "Test Zone");

  // 1200 damage over the one second from 1700000020 to 1700000021 is 1200 a second, shortened to
  // 1K. The start is 20 s after 22:13:20, hence 22:13:40.
  EXPECT_EQ(printed, "[22:13:40] Fight #1: Gorak | Zone: Test Zone | 1s | DPS: 1K/s\n");
  EXPECT_EQ(FormatAllEncounters(fights), ReadFile("dispatcher_report.txt"));
  ASSERT_EQ(ended.size(), 1u);
  // Compares pointers: the listener got the very object that GetEncounters returns, not an equal
  // copy.
  EXPECT_EQ(ended[0], fights[0]);
}

// An engine that keeps no events now is handed the lines alone.
TEST(DispatcherTest, TriggersThatTakeNoEventsGetLinesOnly) {
  ManualClock wall;
  Calls calls;
  auto triggers = std::make_shared<RecordingTriggers>(&calls);
  triggers->takes = false;
  std::unique_ptr<Parser> p = New({}, {.TriggerEngine = triggers}, wall);
  const std::string hit = L(1, "YOU hit a gnoll for 10 crushing damage.");
  p->ProcessLine(hit);
  // Flipped between two identical lines to show that the parser asks TakesEvents again while
  // running. The first pass records one call, the second an event and a line.
  triggers->takes = true;
  p->ProcessLine(hit);
  EXPECT_THAT(calls, ElementsAre("trigger line " + hit + " in Unknown Zone", "trigger event Damage a gnoll in Unknown Zone",
                                 "trigger line " + hit + " in Unknown Zone"));
}

// An engine that only keeps events for the line's end gets them once the
// whole line is booked, as the tracker completed them, and before the line.
TEST(DispatcherTest, TriggersThatOnlyNoteEventsGetThemAfterTheBooking) {
  ManualClock wall;
  Calls calls;
  auto triggers = std::make_shared<RecordingTriggers>(&calls);
  // This flag moves the event call from the middle of the booking to after it. The expected list
  // below therefore has the fight lines first and the damage event second, the reverse of the
  // order in PartsAreCalledInTheRoadsOrder.
  triggers->notesOnly = true;
  std::unique_ptr<Parser> p = New({}, {.TriggerEngine = triggers}, wall);
  p->SetPlayerName("Bob");
  p->Fights().OnFightStart([&](const FightPtr&) { calls.push_back("fight start"); });
  p->Fights().OnFightLines([&](const FightLines& b) { calls.push_back(fmt::format("fight lines {}", b.Lines.size())); });
  const std::string zone = L(0, "You have entered Antonica.");
  const std::string hits = L(1, "YOU hit a gnoll for 10 crushing damage.");
  p->ProcessLine(zone);
  p->ProcessLine(hits);
  EXPECT_THAT(calls, ElementsAre("trigger player Bob", "trigger event Zone  in Antonica",
                                 "trigger line " + zone + " in Unknown Zone", "fight start", "fight lines 1",
                                 "trigger event Damage a gnoll in Antonica", "trigger line " + hits + " in Antonica"));
  ASSERT_EQ(triggers->events.size(), 2u);
  // The log says YOU; the name is filled in during booking. Seeing Bob here proves that the event
  // was handed over after that step.
  EXPECT_EQ(triggers->events[1].Source, "Bob");
  EXPECT_EQ(triggers->events[1].Swing, models::SwingType::AutoAttack);
  p->Finish();
  ASSERT_EQ(p->GetEncounters().size(), 1u);
  // Two events reached the engine but the fight holds one: the zone change came before the hit
  // that started it.
  EXPECT_EQ(p->GetEncounters()[0]->Events.Len(), 1);
}

// Pins the order for one line: loot reader, tracker with its zone and fight-start listeners,
// trigger engine's event, callback, fight-lines batch, and last the trigger engine's line. The
// loot reader runs first and so still sees the old zone on a zone line. A change to this order
// changes which zone and which fight each part believes it is in.
TEST(DispatcherTest, PartsAreCalledInTheRoadsOrder) {
  ManualClock wall;
  Calls calls;
  auto triggers = std::make_shared<RecordingTriggers>(&calls);
  std::vector<models::CombatEvent> handled;
  std::unique_ptr<Parser> p = New({},
                                  {.TriggerEngine = triggers,
                                   .Loot = std::make_shared<RecordingLoot>(&calls),
                                   .EventCallback =
                                       [&](const models::CombatEvent& e) {
                                         handled.push_back(e);
                                         calls.push_back(fmt::format("handler {}", models::String(e.Type)));
                                       }},
                                  wall);
  p->SetPlayerName("Bob");  // the trigger engine learns it at once
  p->Fights().OnZone([&](const std::string& z) { calls.push_back("zone listener " + z); });
  p->Fights().OnFightStart([&](const FightPtr&) { calls.push_back("fight start"); });
  p->Fights().OnFightLines([&](const FightLines& b) { calls.push_back(fmt::format("fight lines {}", b.Lines.size())); });

  const std::string zone = L(0, "You have entered Antonica.");
  const std::string hit = L(1, "YOU hit a gnoll for 10 crushing damage.");
  // An empty line is not skipped: loot reader and trigger engine both get it. It yields no event
  // and joins no fight, so no batch follows, although a fight is open.
  const std::string empty;
  p->ProcessLine(zone);
  p->ProcessLine(hit);
  p->ProcessLine(empty);

  // The loot reader's entry time follows the zone line: 0 while the zone is unknown, then
  // 1700000000, the time of the line that announced Antonica.
  EXPECT_THAT(calls, ElementsAre(
                         "trigger player Bob",
                         "loot " + zone + " in Unknown Zone since 0 by Bob",
                         "zone listener Antonica",
                         // The event carries the new zone, the line the zone it came in.
                         "trigger event Zone  in Antonica", "handler Zone",
                         "trigger line " + zone + " in Unknown Zone",
                         "loot " + hit + " in Antonica since 1700000000 by Bob",
                         "fight start",
                         "trigger event Damage a gnoll in Antonica", "handler Damage",
                         "fight lines 1",
                         "trigger line " + hit + " in Antonica",
                         "loot  in Antonica since 1700000000 by Bob",
                         "trigger line  in Antonica"));
  // The trigger engine and the callback see the event as the tracker
  // completed it.
  ASSERT_EQ(handled.size(), 2u);
  ASSERT_EQ(triggers->events.size(), 2u);
  EXPECT_EQ(triggers->events[1].Source, "Bob");
  EXPECT_EQ(triggers->events[1].Swing, models::SwingType::AutoAttack);
  EXPECT_EQ(handled[1].Source, "Bob");
  EXPECT_EQ(handled[1].Swing, models::SwingType::AutoAttack);
  EXPECT_EQ(triggers->events[1].RawLine, hit);
  EXPECT_EQ(handled[1].RawLine, hit);
}

// The raw line is copied only into the events that leave the engine, but
// the callback gets it with or without a trigger engine beside it.
TEST(DispatcherTest, TheCallbacksEventsCarryTheirRawLine) {
  ManualClock wall;
  std::vector<models::CombatEvent> handled;
  std::unique_ptr<Parser> p =
      New({}, {.EventCallback = [&](const models::CombatEvent& e) { handled.push_back(e); }}, wall);
  // No player name is set and no trigger engine attached, which leaves the callback as the only
  // taker of the copied text.
  const std::string hit = L(1, "YOU hit a gnoll for 10 crushing damage.");
  const std::string heal = L(1, "YOUR Arch Healing heals YOU for 50 hit points.");
  p->ProcessLine(hit);
  p->ProcessLine(heal);
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0].RawLine, hit);
  EXPECT_EQ(handled[1].RawLine, heal);
}

TEST(DispatcherTest, TriggerEngineHearsOnlyANewPlayerName) {
  ManualClock wall;
  Calls calls;
  std::unique_ptr<Parser> p = New({}, {.TriggerEngine = std::make_shared<RecordingTriggers>(&calls)}, wall);
  // Only a change is passed on. The first empty name equals the initial one and the second Bob
  // repeats the first, so six calls give four entries; the last empty name is a change and is
  // reported.
  for (std::string_view name : {"", "Bob", "Bob", "Ann", "Bob", ""}) p->SetPlayerName(name);
  EXPECT_THAT(calls, ElementsAre("trigger player Bob", "trigger player Ann", "trigger player Bob", "trigger player "));
}

TEST(DispatcherTest, EveryLineCountsAndGoesOnWithoutPartsAttached) {
  ManualClock wall;
  // Without raw lines events carry the input line number.
  std::unique_ptr<Parser> p = New({.Tracker = {.KeepLines = false}}, {}, wall);
  p->ProcessLine("");
  p->ProcessLine("not a log line");
  p->ProcessLine(L(0, "Your insight to a gnoll reveals the following:"));
  p->ProcessLine(L(0, "YOU hit a gnoll for 10 crushing damage."));
  p->Finish();
  std::vector<FightPtr> fights = p->GetEncounters();
  ASSERT_EQ(fights.size(), 1u);
  // The count starts at 0 and includes lines that cannot be parsed: the empty line is 0, the junk
  // 1, the insight 2 and the hit 3.
  EXPECT_EQ(fights[0]->Events.LineNo(0), 3);
  EXPECT_THAT(RawLines(*fights[0]), IsEmpty());
  // The parser's clock follows the log: it stands at the time of the last dated line, though the
  // wall clock was never touched.
  EXPECT_EQ(p->Clock().Now(), core::Time::FromUnix(1700000000));
}

TEST(DispatcherTest, CureCurseCastsAndOwnResets) {
  ManualClock wall;
  Calls calls;
  auto triggers = std::make_shared<RecordingTriggers>(&calls);
  std::unique_ptr<Parser> p = New({}, {.TriggerEngine = triggers}, wall);
  p->SetPlayerName("Bob");

  p->ProcessLine(L(0, "YOU hit a gnoll for 10 crushing damage."));  // cures count in a fight only
  p->ProcessLine(L(1, "Al's Cure Curse relieves Curse of Flames from YOU."));
  p->ProcessLine(L(2, "YOUR Cure Curse relieves Curse of Ice from Al."));
  // Not exactly "Cure Curse": no cast is recorded.
  p->ProcessLine(L(3, "Cid's cure curse relieves Curse of Ice from Al."));
  p->ProcessLine(L(4, "Cid's Cure Curses relieves Curse of Ice from Al."));

  // Casts are keyed by the caster, each with time, target and curse. Both YOU and YOUR are
  // resolved to Bob, once as target and once as caster.
  CurseCasts casts = p->Curses().Casts();
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_EQ(casts["Al"], (CurseCast{core::Time::FromUnix(1700000001), "Bob", "Curse of Flames"}));
  EXPECT_EQ(casts["Bob"], (CurseCast{core::Time::FromUnix(1700000002), "Al", "Curse of Ice"}));
  // The dispels went on to the tracker and the trigger engine as well.
  EXPECT_EQ(triggers->events.size(), 5u);

  // The reset line speaks of the player's own spell, so only Bob's entry goes and Al's stays.
  p->ProcessLine(L(5, "Your Cure Curse resets."));
  casts = p->Curses().Casts();
  EXPECT_EQ(casts.size(), 1u);
  // Asked with contains, because the index operator would insert a missing name and hide its loss.
  EXPECT_TRUE(casts.contains("Al"));
}

TEST(DispatcherTest, InsightAndStatLinesStayWithTheFightAndYieldNoEvents) {
  ManualClock wall;
  Calls calls;
  auto triggers = std::make_shared<RecordingTriggers>(&calls);
  std::vector<std::string> keep_asked;
  std::unique_ptr<Parser> p = New({.Tracker = {.KeepExtra =
                                                   [&](const regex::Header& l) {
                                                     keep_asked.emplace_back(l.Line);
                                                     // Refusing every line proves that insight and stat
                                                     // lines join by a road of their own; with true they
                                                     // could have come in through the keep test.
                                                     return false;
                                                   }}},
                                  {.TriggerEngine = triggers}, wall);
  const std::vector<std::string> lines = {
      L(0, "YOU hit a gnoll for 10 crushing damage."),
      L(1, "Your insight to a gnoll reveals the following:"),
      L(1, "* Combat Mitigation: 1,234"),
      L(1, "* Level: 90"),
      L(2, R"(You tell Darq (3), "DarqUI_StatMon:Potency:1,234.5%")"),
      L(2, "YOU hit a gnoll for 20 crushing damage."),
  };
  for (const std::string& l : lines) p->ProcessLine(l);
  p->Finish();

  // Only ordinary lines reach the keep test.
  for (const std::string& asked : keep_asked) EXPECT_TRUE(asked == lines[0] || asked == lines[5]) << asked;
  EXPECT_EQ(triggers->events.size(), 2u);
  // The trigger engine still hears every line, whichever way it was handled.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.starts_with("trigger line "); }),
            6);
  std::vector<FightPtr> fights = p->GetEncounters();
  ASSERT_EQ(fights.size(), 1u);
  const models::Encounter& f = *fights[0];
  EXPECT_THAT(RawLines(f), ElementsAre(lines[0], lines[1], lines[2], lines[3], lines[4], lines[5]));
  EXPECT_EQ(f.ExtraLines, 0);
  ASSERT_EQ(f.Insights.size(), 1u);
  EXPECT_EQ(f.Insights[0].Target, "a gnoll");
  EXPECT_EQ(f.Insights[0].CM, 1234);
  ASSERT_EQ(f.Stats.size(), 1u);
  EXPECT_THAT(f.StatNames, ElementsAre("Potency"));
  // The thousands comma and the percent sign are stripped: 1,234.5% is stored as 1234.5.
  EXPECT_THAT(f.Stats[0].Values, ElementsAre(1234.5));
  EXPECT_EQ(f.Events.LineNo(1), 5);
  // Every line still reached the trigger engine.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("trigger line"); }),
            6);
}

TEST(DispatcherTest, VerboseEventText) {
  using models::EventType;
  // Leaves Swing, Fail and the amount at their defaults, so each case below sets just what its
  // text depends on.
  auto ev = [](EventType type) {
    models::CombatEvent e;
    e.Type = type;
    e.Source = "Bob";
    e.Target = "a gnoll";
    return e;
  };
  models::CombatEvent zone = ev(EventType::Zone);
  zone.Zone = "Antonica";
  models::CombatEvent kill = ev(EventType::Kill);
  models::CombatEvent miss = ev(EventType::Damage);
  // A failed hit is described by its Mitigation text in place of an amount, and needs no Swing to
  // be printed.
  miss.Ability = "Slash";
  miss.Fail = models::FailKind::Avoided;
  miss.Mitigation = "parries";
  // Landed damage with the default Swing has no text at all; callers must expect an empty string.
  models::CombatEvent no_swing = ev(EventType::Damage);
  models::CombatEvent hit = ev(EventType::Damage);
  hit.Swing = models::SwingType::Ability;
  hit.Ability = "Slash";
  // 12345 / 1000 is 12.345, shown with two decimals as 12.35K; the heal's 500 stays below the
  // shortening and is printed whole.
  hit.Amount = 12345;
  hit.DamageType = "crushing";
  hit.CriticalTier = models::CriticalTier::Fabled;
  models::CombatEvent heal = ev(EventType::Heal);
  heal.Swing = models::SwingType::Heal;
  heal.Amount = 500;
  heal.DamageType = "heals";

  EXPECT_EQ(FormatEvent(zone), "[Zone] Entered: Antonica\n");
  EXPECT_EQ(FormatEvent(kill), "[Kill] Bob killed a gnoll\n");
  EXPECT_EQ(FormatEvent(miss), "[Miss] Bob -> a gnoll (Slash) | parries\n");
  EXPECT_EQ(FormatEvent(no_swing), "");
  EXPECT_EQ(FormatEvent(hit), "[Damage] Bob -> a gnoll (Slash) | 12.35K crushing [Fabled Critical]\n");
  EXPECT_EQ(FormatEvent(heal), "[Heal] Bob -> a gnoll | 500 heals\n");
}

// Verbose events and the fight lines go to the dispatcher's log, one
// message a line, without line ends.
TEST(DispatcherTest, VerboseEventsAndFightLinesGoToTheLog) {
  ManualClock wall;
  testsupport::LogRecorder log;
  std::unique_ptr<Parser> p = New({.Verbose = true, .Log = log.Log()}, {}, wall);
  p->PrintFights();
  p->ProcessLine(L(0, "YOU hit a gnoll for 10 crushing damage."));
  p->Finish();
  const std::vector<testsupport::LogRecorder::Message> got = log.Messages();
  ASSERT_EQ(got.size(), 2u);
  // With no player name set the source stays YOU, and a plain hit shows its attack word crush as
  // the ability.
  EXPECT_EQ(got[0],
            (testsupport::LogRecorder::Message{core::LogLevel::Info, "[Damage] YOU -> a gnoll (crush) | 10 crushing"}));
  EXPECT_EQ(got[1].Level, core::LogLevel::Info);
  EXPECT_EQ(got[1].Text, FightLine(*p->GetEncounters().at(0), 1));
}

}  // namespace
}  // namespace vantorel::engine
