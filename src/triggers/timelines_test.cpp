// The engine running guides from a folder of its own, on clocks moved by
// hand, with the timer manager's rows read back as the strip would show
// them.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "regex/header.h"
#include "testsupport/events.h"
#include "testsupport/files.h"
#include "testsupport/log_recorder.h"
#include "testsupport/temp_dir.h"
#include "triggers/engine.h"

namespace vantorel::triggers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testsupport::CombatEvent;
using testsupport::kT0;
using Lines = std::vector<std::string>;

const core::Time kW = core::Time::FromUnix(1800000000);

// section is a guide section holding one timeline block.
std::string section(std::string_view name, std::string_view block) {
  return fmt::format("## {}\n```timeline\n{}```\n", name, block);
}

// Running is an engine over a fresh guides folder for the player Bob, its
// calendar clock at kW and its boot clock moved by hand, with a timer
// manager, an alert listener and a bar listener that note what they hear.
class Running : public testing::Test {
 protected:
  Running()
      : dir(tmp.path() / "timelines"),
        e(NewEngine("", nullptr, wall, boot)),
        timers(std::make_shared<timers::Manager>()) {
    e->Timelines().SetTimers(timers);
    e->Guides().SetTimelinesDir(dir.string());
    e->SetPlayer("Bob");
    e->Timelines().SetOnFire([this](const AlertEvent& a) {
      heard.push_back("fire " + a.TTS);
      fired.push_back(a);
    });
    e->Timelines().AlsoOnBar([this](const BarMessage& m) {
      heard.push_back("bar " + m.Text);
      bars.push_back(m);
    });
  }

  // load writes the guides and loads the folder; every guide must load.
  void load(const std::vector<std::pair<std::string, std::string>>& guides) {
    for (const auto& [name, text] : guides) testsupport::WriteAll(dir / name, text);
    for (const TimelineFile& f : e->Guides().ReloadTimelines()) EXPECT_EQ(f.Err, "") << f.Name;
  }

  // feed hands the engine a line at `sec` log seconds after kT0 with its
  // events, as the dispatcher does.
  void feed(int64_t sec, std::string_view msg, const std::vector<CombatEvent>& events = {},
            std::string_view zone = "") {
    const std::string raw = fmt::format("({})[d] {}", kT0 + sec, msg);
    for (const CombatEvent& ev : events) e->ProcessEvent(ev, zone);
    e->ProcessLine(regex::ParseHeader(raw), zone);
  }

  // tick moves both clocks on and ticks the engine.
  void tick(core::Duration d) {
    wall.Advance(d);
    boot.Advance(d);
    e->Timelines().TickTimelines(wall.Now());
  }

  // rows are the strip's rows: "<name> <seconds>s" for a countdown, its
  // length measured from its start, "<name> fixed" for a pinned row.
  Lines rows() {
    Lines out;
    for (const timers::Timer& t : timers->Active(wall.Now())) {
      out.push_back(t.Static ? t.Name + " fixed" : fmt::format("{} {:g}s", t.Name, core::Seconds(t.End - t.Start)));
    }
    return out;
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const timers::Timer& t : timers->Active(wall.Now())) out.push_back(t.Key);
    return out;
  }

  testsupport::TempDir tmp;
  fs::path dir;
  core::ManualClock wall{kW};
  core::ManualClock boot{core::Time::FromUnix(5000)};
  std::shared_ptr<Engine> e;
  std::shared_ptr<timers::Manager> timers;
  Lines heard;
  std::vector<AlertEvent> fired;
  std::vector<BarMessage> bars;
};

TEST_F(Running, A3CountdownOfTheNextEntry) {
  load({{"grimgut.timeline", R"(timeline "Grimgut"
start engage "Grimgut the Tasteless"
0:30 "Slam" sync hit "Big Slam" by boss
alert before "Slam" 5 tts "Slam soon"
alert at "Slam" bar "SLAM"
)"}});
  feed(1000, "Grimgut the Tasteless hits Bob.",
       {testsupport::Hit(1000, "Grimgut the Tasteless", "Bob", 100, "Smack")});
  EXPECT_EQ(rows(), (Lines{"Slam 30s"}));
  EXPECT_EQ(keys(), (std::vector<std::string>{"tl:Grimgut\0\0Slam"s}));
  EXPECT_EQ(timers->Active(wall.Now())[0].Linger, 1s);  // none given: 1 s

  // Between lines the ticks move log time on with the clocks.
  tick(25s);
  EXPECT_EQ(heard, (Lines{"fire Slam soon"}));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].TriggerID, "tl:Grimgut");
  EXPECT_EQ(fired[0].TriggerName, "Slam");
  EXPECT_EQ(fired[0].Category, "Grimgut");
  EXPECT_EQ(fired[0].Sound, "none");
  EXPECT_EQ(fired[0].Timestamp, kW + 25s);
  EXPECT_FALSE(fired[0].Bar);

  // A bar without a colour leaves both of its colours to the display.
  tick(5s);
  EXPECT_EQ(heard, (Lines{"fire Slam soon", "fire ", "bar SLAM"}));
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].Color, "");
  EXPECT_EQ(bars[0].Background, "");
  EXPECT_EQ(bars[0].Seconds, 0);
}

TEST_F(Running, A6TriggerWithTheYouGroup) {
  load({{"halls.md", "---\nzone: Halls of Fate\n---\n## Marks\n### Marked\n```timeline\n"
                     "trigger line /(?<YOU>\\w+) is marked by (?<caster>.+)!/ tts \"Run\" "
                     "bar \"$caster marked you\" 3s color red\n```\n"}});
  const std::string zone = "Halls of Fate [Heroic]";
  feed(10, "Ann is marked by Grimgut the Tasteless!", {}, zone);
  EXPECT_TRUE(heard.empty());
  feed(11, "Bob is marked by Grimgut the Tasteless!", {}, zone);
  ASSERT_EQ(heard, (Lines{"fire Run", "bar Grimgut the Tasteless marked you"}));
  const AlertEvent& a = fired[0];
  EXPECT_EQ(a.TriggerID, "tl:Marks");
  EXPECT_EQ(a.TriggerName, "Marks");
  EXPECT_EQ(a.Category, "Marks");
  EXPECT_EQ(a.TTS, "Run");
  EXPECT_EQ(a.Sound, "none");
  const BarMessage want{.Text = "Grimgut the Tasteless marked you",
                        .Seconds = 3,
                        .Color = "#111111",
                        .Background = "#ff0000"};
  ASSERT_TRUE(a.Bar);
  for (const BarMessage* got : std::vector<const BarMessage*>{&*a.Bar, &bars[0]}) {
    EXPECT_EQ(got->Text, want.Text);
    EXPECT_EQ(got->Seconds, want.Seconds);
    EXPECT_EQ(got->Color, want.Color);
    EXPECT_EQ(got->Background, want.Background);
    EXPECT_EQ(got->Card, "");
  }
}

TEST_F(Running, A7TimerOnTheStrip) {
  load({{"necro.md", section("Necro", R"(start always
timer "Putrefy" 19.5 warn 2 tts "Putrefy soon" keep
trigger line /casts Putrefy/ timer "Putrefy"
)")}});
  feed(3000, "Bob casts Putrefy on a ghoul.");
  const std::vector<timers::Timer> active = timers->Active(wall.Now());
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].Key, "tl:Putrefy\0\0Putrefy"s);
  EXPECT_EQ(active[0].Name, "Putrefy");
  EXPECT_EQ(active[0].End - active[0].Start, 19500ms);
  EXPECT_EQ(active[0].Warning, 2s);
  EXPECT_EQ(active[0].Linger, 1s);
  EXPECT_TRUE(heard.empty());
}

// Log time moves on the boot clock, so what came due while the machine
// slept is found late and dropped; what is 10 s late or less still fires.
TEST_F(Running, A13AlertsDueWhileAsleepAreDropped) {
  load({{"drop.md", section("Drop", R"(start always
0:15 "A"
0:22 "B"
alert at "A" tts "A"
alert at "B" tts "B"
)")}});
  feed(1000, "anything");
  tick(100ms);
  EXPECT_TRUE(heard.empty());
  testing::internal::CaptureStdout();
  tick(30s - 100ms);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Timelines] skipped 1 alerts that came due while the app wasn't running (the PC was asleep?)\n");
  EXPECT_EQ(heard, (Lines{"fire B"}));
}

// Only calendar time between two feeds or ticks tells a sleep; the boot
// clock moves 20 s in each case, so the first alert is 15 s late.
TEST(RunningSleep, ExactlyTenSecondsIsNoSleep) {
  const struct {
    core::Duration gap;
    Lines want;
  } cases[] = {
      {10s, {"fire A", "fire B"}},
      {10s + 1ms, {"fire B"}},
  };
  for (const auto& c : cases) {
    testsupport::TempDir tmp;
    core::ManualClock wall(kW);
    core::ManualClock boot(core::Time::FromUnix(5000));
    auto e = NewEngine("", nullptr, wall, boot);
    e->Guides().SetTimelinesDir(tmp.path().string());
    testsupport::WriteAll(tmp.path() / "drop.md", section("Drop", "start always\n0:05 \"A\"\n0:12 \"B\"\n"
                                                                  "alert at \"A\" tts \"A\"\nalert at \"B\" tts \"B\"\n"));
    e->Guides().ReloadTimelines();
    Lines heard;
    e->Timelines().SetOnFire([&](const AlertEvent& a) { heard.push_back("fire " + a.TTS); });
    e->ProcessLine(regex::ParseHeader(fmt::format("({})[d] go", kT0)), "");
    wall.Advance(c.gap);
    boot.Advance(20s);
    testing::internal::CaptureStdout();
    e->Timelines().TickTimelines(wall.Now());
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(heard, c.want) << core::Seconds(c.gap);
  }
}

// The estimate is the last line's time plus the boot clock's move since;
// a boot clock behind its reading at the line counts as no move.
TEST_F(Running, TicksEstimateLogTime) {
  load({{"t.md", section("T", "start line /go/\n0:10 \"A\"\n0:32 \"B\"\n")}});
  feed(0, "go");
  EXPECT_EQ(rows(), (Lines{"A 10s"}));
  boot.Advance(-5s);
  e->Timelines().TickTimelines(wall.Now());
  EXPECT_EQ(rows(), (Lines{"A 10s"}));
  boot.Advance(5s);
  tick(2500ms);  // T + 2.5 s: B is 29.5 s away
  EXPECT_EQ(rows(), (Lines{"A 10s", "B 29.5s"}));
}

// Within one log second a quiet line leaves the clocks' readings of the
// line before it: ticks count log time on from the first line of the
// second. A line that reports reads them again, so its alert carries the
// calendar time it came at.
TEST_F(Running, LinesOfOneSecond) {
  load({{"t.md", section("T", "start line /go/\n0:02 \"A\"\nalert at \"A\" tts \"A\"\n"
                              "trigger line /boom/ tts \"Boom\"\n")}});
  feed(0, "go");
  wall.Advance(800ms);
  boot.Advance(800ms);
  feed(0, "quiet");
  tick(1200ms);  // 2 s after "go"
  EXPECT_EQ(heard, (Lines{"fire A"}));
  feed(2, "quiet");
  wall.Advance(300ms);
  boot.Advance(300ms);
  feed(2, "boom");
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].Timestamp, kW + 2300ms);
}

// The PC's clock set back an hour in the middle of a wait: the wait keeps
// what was left of it on the new time, and the strip follows.
TEST_F(Running, ClockSetBackDuringAWait) {
  load({{"t.md", section("T", "start line /go/\n0:40 \"A\"\n1:30 \"B\"\n"
                              "alert at \"A\" tts \"A\"\nalert at \"B\" tts \"B\"\n")}});
  feed(1000, "go");
  for (int i = 0; i < 10; ++i) tick(1s);
  testsupport::ProcessLogRecorder told;
  wall.Advance(-1h);
  feed(1010 - 3600, "x");
  ASSERT_EQ(told.Messages().size(), 1u);
  EXPECT_EQ(told.Messages()[0].Text, "log time jumped by -1h0m0s; timelines re-based");
  for (int i = 0; i < 29; ++i) tick(1s);
  EXPECT_TRUE(heard.empty());
  tick(1s);
  EXPECT_EQ(heard, (Lines{"fire A"}));
  // A's countdown went on with the 30 s it had left (and lingers at its
  // end); B, next on the clock, has the 50 s left to it.
  EXPECT_EQ(rows(), (Lines{"A 30s", "B 50s"}));
}

TEST_F(Running, WhichEntriesShow) {
  load({{"t.md", section("T", "start line /go/\n0:40 \"A\"\n1:30 \"B\"\n")},
        {"u.md", section("U", "start line /go/\n2:00 \"Far\"\n")},
        {"v.md", section("V", "start line /(?<dir>\\w+) go/\nper $dir\n0:10 \"Add\" ?\n")}});
  feed(0, "go");
  feed(0, "north go");
  // The first of each clock shows however far off; the rest from 30 s.
  EXPECT_EQ(rows(), (Lines{"Add · north ? 10s", "A 40s", "Far 120s"}));
  tick(60s);
  EXPECT_EQ(rows(), (Lines{"B 30s", "Far 120s"}));
}

// A re-sync that moves an entry by less than half a second leaves its
// countdown running; half a second or more starts it again.
TEST_F(Running, ReSyncs) {
  load({{"near.md", section("Near", "start line /go/\n0:01.4 \"Sync\" sync line /sync/\n0:20 \"Row\"\n")},
        {"far.md", section("Far", "start line /go/\n0:01.5 \"Sync\" sync line /sync/\n0:20 \"Row\"\n")}});
  feed(0, "go");
  wall.Advance(1s);
  boot.Advance(1s);
  feed(1, "sync");
  std::map<std::string, timers::Timer> byKey;
  for (const timers::Timer& t : timers->Active(wall.Now())) byKey[t.Key] = t;
  const timers::Timer& near = byKey.at("tl:Near\0\0Row"s);
  const timers::Timer& far = byKey.at("tl:Far\0\0Row"s);
  EXPECT_EQ(near.Start, kW);
  EXPECT_EQ(near.End, kW + 20s);
  EXPECT_EQ(far.Start, kW + 1s);
  EXPECT_EQ(far.End, kW + 1s + 18500ms);
}

TEST_F(Running, StoppingAClockCancelsOnlyItsRows) {
  load({{"boss.md", section("Boss", "start line /go/\nstop line /halt/\n0:20 \"Hit\"\n") +
                        section("Boss2", "start line /go/\n0:20 \"Hit\"\n")}});
  feed(0, "go");
  EXPECT_EQ(keys(), (std::vector<std::string>{"tl:Boss\0\0Hit"s, "tl:Boss2\0\0Hit"s}));
  feed(1, "halt");
  EXPECT_EQ(keys(), (std::vector<std::string>{"tl:Boss2\0\0Hit"s}));
}

// Blocks of one name keep rows of their own: two guides each with a Trash
// section, and a timer named like a section.
TEST_F(Running, SameNamedBlocksKeepTheirOwnRows) {
  load({{"a.md", section("Trash", "start line /go a/\nstop line /halt a/\n0:20 \"Adds\"\n")},
        {"b.md", section("Trash", "start line /go b/\n0:25 \"Adds\"\n") +
                     section("Necro", "start always\ntimer \"Pull\" 9 \ntrigger line /pull/ timer \"Pull\"\n")},
        {"c.md", section("Pull", "start line /pull/\n0:30 \"Pull\"\n")}});
  feed(0, "go a");
  feed(0, "go b");
  feed(0, "pull");
  EXPECT_EQ(rows(), (Lines{"Pull 9s", "Adds 20s", "Adds 25s", "Pull 30s"}));
  const std::vector<std::string> ids = keys();
  // Names as written; ids told apart by a line end and the load index.
  EXPECT_EQ(ids, (std::vector<std::string>{"tl:Pull\n3\0\0Pull"s, "tl:Trash\n0\0\0Adds"s, "tl:Trash\n1\0\0Adds"s,
                                           "tl:Pull\n4\0\0Pull"s}));
  feed(1, "halt a");
  EXPECT_EQ(rows(), (Lines{"Pull 9s", "Adds 25s", "Pull 30s"}));
}

TEST_F(Running, ShowsOnTheStrip) {
  load({{"s.md", section("Spirits", R"(start line /begin/
stop line /over/
show "Spirits" text "Killed $killed of 5" color blue
when death "Spirit of Truth" add "Spirits" killed 1
show "Hexed" per $player countdown
  begin line /(?<player>\w+) is hexed/
  timeout 30
)")}});
  feed(0, "begin");
  EXPECT_TRUE(rows().empty());
  // A one-value show changes with no report of the runner's.
  feed(1, "Bob killed a Spirit of Truth.", {testsupport::Kill(1, "Bob", "Spirit of Truth")});
  EXPECT_EQ(rows(), (Lines{"Killed 1 of 5 fixed"}));
  EXPECT_EQ(timers->Active(wall.Now())[0].Color, "#0000ff");
  feed(2, "Ann is hexed");
  EXPECT_EQ(rows(), (Lines{"Ann 30s", "Killed 1 of 5 fixed"}));
  EXPECT_EQ(keys()[0], "tl:Spirits\0\0#Hexed\0Ann"s);
  feed(3, "over");
  EXPECT_TRUE(rows().empty());
}

TEST_F(Running, StatusBeforeAnyLineKeepsNoRunner) {
  load({{"h.md", section("Halls", "zone \"Halls of Fate\"\nstart line /go/\n")}});
  for (const std::string_view zone : {"Halls of Fate", "Elsewhere", "Halls of Fate"}) {
    auto [where, states] = e->Timelines().TimelineStatus(zone);
    EXPECT_EQ(where, zone);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.begin()->second.State, zone == "Elsewhere" ? "zone" : "waiting") << zone;
  }
}

// The answer before any line follows the player's class and a new load,
// however often it was asked before.
TEST_F(Running, StatusBeforeAnyLineFollowsClassAndLoad) {
  auto state = [this] {
    auto [where, states] = e->Timelines().TimelineStatus("Anywhere");
    return states.size() == 1 ? states.begin()->second.State : fmt::format("{} timelines", states.size());
  };
  load({{"c.md", "---\nclass: Templar\n---\n" + section("Heals", "start always\ntrigger line /heal/ tts \"Heal\"\n")}});
  const std::string without = state();
  EXPECT_EQ(state(), without);
  ASSERT_TRUE(e->Timelines().SetYourClass("Bob", "Templar", "you"));
  const std::string with = state();
  EXPECT_NE(with, without);
  ASSERT_TRUE(e->Timelines().SetYourClass("Bob", "Fury", "you"));
  EXPECT_EQ(state(), without);
  load({{"c.md", section("Heals", "start always\n")}, {"d.md", section("More", "start always\n")}});
  EXPECT_EQ(state(), "2 timelines");
}

TEST_F(Running, YourClass) {
  std::vector<std::string> told;
  e->Timelines().SetOnClass([&](const std::string& who, const std::string& cls, const ClassSource& from) {
    told.push_back(fmt::format("{} {} {}", who, cls, from));
  });
  auto st = e->Timelines().SetYourClass("Bob", "Templr", "you");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "\"Templr\" isn't a class");
  EXPECT_TRUE(told.empty());

  ASSERT_TRUE(e->Timelines().SetYourClass("Bob", " templar ", "you"));
  EXPECT_EQ(e->Timelines().YourClass(), (ClassInfo{"Templar", "you"}));
  // The next runner made for Bob starts with it.
  load({{"c.md", "---\nclass: Templar\n---\n" + section("Heals", "start always\ntrigger line /heal/ tts \"Heal\"\n")}});
  feed(0, "heal");
  EXPECT_EQ(heard, (Lines{"fire Heal"}));
  EXPECT_EQ(e->Timelines().YourClass(), (ClassInfo{"Templar", "you"}));

  ASSERT_TRUE(e->Timelines().SetYourClass("Bob", "", "you"));
  EXPECT_EQ(e->Timelines().YourClass(), (ClassInfo{"", ""}));
  EXPECT_EQ(told, (Lines{"Bob Templar you", "Bob  "}));
}

// roster is a group listing's line for one member.
CombatEvent roster(int64_t sec, std::string name, std::string cls) {
  CombatEvent e = testsupport::Ev(testsupport::EventType::WhoGroupMember, static_cast<double>(sec), name, "");
  auto m = std::make_shared<models::GroupRosterMember>();
  m->Name = std::move(name);
  m->Class = std::move(cls);
  e.WhoMember = std::move(m);
  return e;
}

// A class the runner learns is told once, and not when it is the one the
// player's hint already holds from the same source.
TEST_F(Running, ClassLearntFromTheLog) {
  std::vector<std::string> told;
  e->Timelines().SetOnClass([&](const std::string& who, const std::string& cls, const ClassSource& from) {
    told.push_back(fmt::format("{} {} {}", who, cls, from));
  });
  ASSERT_TRUE(e->Timelines().SetYourClass("Bob", "Fury", "who"));
  load({{"a.md", section("A", "start always\n")}});
  feed(0, "/whogroup search results");
  feed(1, "[90 Fury] Bob", {roster(1, "Bob", "Fury")});
  feed(2, "[90 Templar] Bob", {roster(2, "Bob", "Templar")});
  feed(3, "[90 Templar] Bob", {roster(3, "Bob", "Templar")});
  EXPECT_EQ(told, (Lines{"Bob Fury who", "Bob Templar who"}));
  EXPECT_EQ(e->Timelines().YourClass(), (ClassInfo{"Templar", "who"}));
}

}  // namespace
}  // namespace vantorel::triggers
