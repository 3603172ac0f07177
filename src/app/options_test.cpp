/*
 * Tests how command-line options become the settings of a run. Most tests parse an argument list
 * through the Parse helper, then hand the resulting Options, often with a hand-built
 * config::Config, to SettleMode, SettleRun or the path functions and check what comes out. The
 * interplay matters most: which of option, setting and built-in fallback wins, and that an option
 * given empty differs from one not given. Arguments are passed without the program name. Only the
 * output path test touches the disk beyond reading the expected usage text, in a temporary folder
 * of its own.
 */
#include "app/options.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/file.h"

namespace vantorel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only return from a void function. A
// failed parse therefore marks the test as failed, prints the parser's text and goes on with
// default Options.
Options Parse(const std::vector<std::string>& args) {
  std::string out;
  auto o = ParseCommandLine("vantorel", args, [&](std::string_view t) { out += t; });
  EXPECT_TRUE(o.has_value()) << out;
  return o.value_or(Options{});
}

TEST(OptionsTest, UsageListsEveryOption) {
  std::string out;
  auto o = ParseCommandLine("vantorel", {"-h"}, [&](std::string_view t) { out += t; });
  // Asking for help takes the error path although nothing is wrong: there are no options to run
  // with, and the exit code 0 tells it apart from a bad option.
  ASSERT_FALSE(o);
  EXPECT_EQ(ExitCodeOf(o.error()), 0);
  auto want = core::ReadFile(VANTOREL_TESTDATA "/app/usage.txt");
  ASSERT_TRUE(want) << want.error().message();
  EXPECT_EQ(out, *want);
}

// Each list fails in its own way: an unknown name, text for a number, text for a speed, a duration
// without a unit (8 instead of 8s), a word that is no boolean, and an option whose value is
// missing.
TEST(OptionsTest, BadOptionsEndWithCodeTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-nope"}, {"-port", "x"}, {"-speed=fast"}, {"-max-idle=8"}, {"-live=maybe"}, {"-file"}}) {
    std::string out;
    auto o = ParseCommandLine("vantorel", args, [&](std::string_view t) { out += t; });
    // Has to be an ASSERT, since error() may be read only when the expected holds no value.
    ASSERT_FALSE(o) << args[0];
    EXPECT_EQ(ExitCodeOf(o.error()), 2);
    // The output must open with the same message the error carries, on a line of its own, followed
    // by the usage.
    EXPECT_TRUE(out.starts_with(o.error().message() + "\nUsage of vantorel:\n")) << out;
  }
}

TEST(OptionsTest, ValuesAndWhatWasGiven) {
  const Options d = Parse({});
  EXPECT_EQ(d.Config, "config.json");
  EXPECT_EQ(d.Speed, 1);
  EXPECT_EQ(d.MaxIdle, 8s);
  EXPECT_TRUE(d.Web);
  EXPECT_TRUE(d.DiscordAutopost);
  EXPECT_EQ(d.DiscordMinDuration, 30);
  // Passed records what was given, not what holds. Web is true here by default, so its value alone
  // could not tell this run from one given -web=true.
  EXPECT_TRUE(d.Passed.empty());

  // Mixes the accepted spellings: one dash or two, the value after = or as the next argument. The
  // -1 after -port is taken as its value, not as another option, and the trailing word that is no
  // option causes no error.
  const Options o = Parse({"--file", "raid.txt", "-speed=2.5", "-max-idle", "500ms", "-web=false", "-port", "-1",
                           "-discord-webhook=", "-after-update=1234", "leftover"});
  EXPECT_EQ(o.File, "raid.txt");
  EXPECT_EQ(o.Speed, 2.5);
  EXPECT_EQ(o.MaxIdle, 500ms);
  EXPECT_FALSE(o.Web);
  EXPECT_EQ(o.Port, -1);
  EXPECT_EQ(o.AfterUpdate, 1234);
  // An empty value still counts as given, which is what lets -discord-webhook= override a URL from
  // the settings.
  EXPECT_TRUE(o.FlagPassed("discord-webhook"));
  EXPECT_TRUE(o.FlagPassed("web"));
  EXPECT_FALSE(o.FlagPassed("live"));
}

TEST(OptionsTest, ModeTable) {
  struct Case {
    std::vector<std::string> args;
    bool live_setting;
    // What the settled mode must answer. live and sim are not exclusive: -replay with -live
    // expects both. review and batch each stand for exactly one mode.
    bool live, sim, review, batch;
  };
  const Case cases[] = {
      {{}, true, true, false, false, false},
      {{}, false, false, false, false, true},
      // A named file is a batch run even when the settings say live.
      {{"-file", "a.txt"}, true, false, false, false, true},
      {{"-file", "a.txt", "-live"}, false, true, false, false, false},
      {{"-live=false"}, true, false, false, false, true},
      {{"-simulate", "-file", "a.txt"}, true, false, true, false, false},
      {{"-replay"}, false, false, true, false, false},
      {{"-replay", "-live"}, false, true, true, false, false},
      {{"-session", "latest"}, true, false, false, true, false},
      // Review needs no file, no live and no simulation.
      {{"-session", "latest", "-file", "a.txt"}, true, false, false, false, true},
      {{"-session", "latest", "-live"}, false, true, false, false, false},
      // Simulating without a file keeps the live setting: the log is then
      // followed live with the simulation's rules.
      {{"-session", "latest", "-simulate"}, true, true, true, false, false},
      {{"-session", "latest", "-simulate"}, false, false, true, false, false},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    cfg.LiveMode = c.live_setting;
    const Mode m = SettleMode(Parse(c.args), cfg);
    // The rows have no names, so a failure is labelled with its arguments and, when the setting
    // was on, live_mode.
    const std::string what = ::testing::PrintToString(c.args) + (c.live_setting ? " live_mode" : "");
    EXPECT_EQ(FollowsLog(m), c.live) << what;
    EXPECT_EQ(Simulates(m), c.sim) << what;
    EXPECT_EQ(m == Mode::kReview, c.review) << what;
    EXPECT_EQ(m == Mode::kBatch, c.batch) << what;
  }
}

TEST(OptionsTest, OptionsBeatSettings) {
  config::Config cfg;
  cfg.WebEnabled = true;
  // The values here differ from the fallbacks used further down (port 7182, timeout 6 s), so a
  // result of 8000 or 9 s can only have come from the settings.
  cfg.WebPort = 8000;
  cfg.CombatTimeoutSeconds = 9;
  cfg.CombatKillAware = true;
  cfg.StatLab = true;
  cfg.Theme = "dark";
  cfg.GuiEnabled = false;
  cfg.OverlayEnabled = false;

  RunSettings r = SettleRun(Parse({}), cfg);
  EXPECT_TRUE(r.Dashboard);
  EXPECT_EQ(r.Port, 8000);
  EXPECT_EQ(r.CombatTimeout, 9s);
  EXPECT_TRUE(r.KillAware);
  EXPECT_TRUE(r.StatLab);
  EXPECT_EQ(r.Theme, "dark");
  EXPECT_FALSE(r.Shell);
  EXPECT_FALSE(r.Overlay);

  r = SettleRun(Parse({"-web=false", "-port", "9000", "-timeout", "3", "-gui", "-overlay=true"}), cfg);
  EXPECT_FALSE(r.Dashboard);
  EXPECT_EQ(r.Port, 9000);
  EXPECT_EQ(r.CombatTimeout, 3s);
  EXPECT_TRUE(r.Shell);
  EXPECT_TRUE(r.Overlay);

  struct PortCase {
    int64_t option, setting, want;
  };
  // Zero means no choice, even when typed as -port=0, so the setting decides, and a setting of
  // zero or less falls back to 7182. A negative option does not defer to the setting: -5 with a
  // setting of 8000 gives 7182, not 8000.
  for (const auto& c : {PortCase{0, 8000, 8000}, PortCase{0, 0, 7182}, PortCase{0, -3, 7182},
                        PortCase{-5, 8000, 7182}, PortCase{9001, 0, 9001}}) {
    cfg.WebPort = c.setting;
    const std::string port = std::to_string(c.option);
    EXPECT_EQ(SettleRun(Parse({"-port=" + port}), cfg).Port, c.want) << c.option << " " << c.setting;
  }
  struct TimeoutCase {
    int64_t option, setting;
    core::Duration want;
  };
  // Unlike the port, a negative timeout option does defer to the setting: -2 with a setting of 4
  // gives 4 s. With neither above zero the timeout is 6 s.
  for (const auto& c : {TimeoutCase{0, 9, 9s}, TimeoutCase{0, 0, 6s}, TimeoutCase{-2, 4, 4s},
                        TimeoutCase{2, 0, 2s}}) {
    cfg.CombatTimeoutSeconds = c.setting;
    EXPECT_EQ(SettleRun(Parse({"-timeout=" + std::to_string(c.option)}), cfg).CombatTimeout, c.want)
        << c.option << " " << c.setting;
  }
}

TEST(OptionsTest, DiscordSettings) {
  config::Config cfg;
  // The blanks and the line break around the URL are there to be trimmed; the URL option below
  // gets the same treatment.
  cfg.DiscordWebhookURL = "  https://discord.example/hook \n";
  cfg.DiscordAutoPost = false;
  cfg.DiscordPostSimulation = true;
  cfg.DiscordMinDurationSeconds = 45;

  Discord d = SettleRun(Parse({}), cfg).discord;
  EXPECT_EQ(d.WebhookURL, "https://discord.example/hook");
  EXPECT_FALSE(d.AutoPost);  // the settings hold a URL, so their flag counts
  EXPECT_TRUE(d.PostSimulation);
  EXPECT_FALSE(d.PostBatch);
  EXPECT_EQ(d.MinDurationSeconds, 45);

  // Given explicitly empty, no URL is used.
  d = SettleRun(Parse({"-discord-webhook="}), cfg).discord;
  EXPECT_EQ(d.WebhookURL, "");
  d = SettleRun(Parse({"-discord-webhook", " https://other/ ", "-discord-autopost", "-discord-post-sim=false",
                       "-discord-post-batch", "-discord-min-duration=-4"}),
                cfg)
          .discord;
  EXPECT_EQ(d.WebhookURL, "https://other/");
  EXPECT_TRUE(d.AutoPost);
  EXPECT_FALSE(d.PostSimulation);
  EXPECT_TRUE(d.PostBatch);
  // A negative minimum is raised to 0; it does not fall back to the 45 in the settings.
  EXPECT_EQ(d.MinDurationSeconds, 0);

  // Without a URL in the settings auto-post defaults to on, and the
  // minimum length to 30.
  config::Config bare;
  // Switched off on purpose, so that the true expected below cannot have come from the settings.
  bare.DiscordAutoPost = false;
  d = SettleRun(Parse({"-discord-webhook=https://x/"}), bare).discord;
  EXPECT_TRUE(d.AutoPost);
  EXPECT_EQ(d.MinDurationSeconds, 30);
}

TEST(OptionsTest, DiscordStateLine) {
  // The fields left out keep their defaults, and the first checks rely on them: auto-post on,
  // posting for simulation and batch off.
  Discord d{.WebhookURL = "https://x/", .MinDurationSeconds = 45};
  const Mode live = Mode::kLive;
  const Mode sim = Mode::kSimulation;
  const Mode batch = Mode::kBatch;
  const Mode review = Mode::kReview;
  const std::string active =
      "Discord Auto-Post: Active (Filters: [Raid], [Heroic], [Untold Heroic]; min fight length 45s)";
  const std::string paused_sim =
      "Discord Auto-Post: Paused for Simulation mode (enable with -discord-post-sim or in config.json)";
  const std::string paused_batch =
      "Discord Auto-Post: Paused for Full File Parsing mode (enable with -discord-post-batch or in config.json)";
  EXPECT_EQ(DiscordStateLine(d, live), active);
  EXPECT_EQ(DiscordStateLine(d, sim), paused_sim);
  EXPECT_EQ(DiscordStateLine(d, batch), paused_batch);
  // Review has no wording of its own and shares the batch text.
  EXPECT_EQ(DiscordStateLine(d, review), paused_batch);
  d.PostSimulation = true;
  EXPECT_EQ(DiscordStateLine(d, sim), active);
  d.PostBatch = true;
  EXPECT_EQ(DiscordStateLine(d, batch), active);
  d.AutoPost = false;
  // With auto-post off or no URL the line is empty rather than paused, so there is nothing to
  // show.
  EXPECT_EQ(DiscordStateLine(d, live), "");
  d.AutoPost = true;
  d.WebhookURL.clear();
  EXPECT_EQ(DiscordStateLine(d, live), "");
}

TEST(OptionsTest, RelativePathsJoinTheStartFolder) {
  // Joining also tidies the path: logs/../raid.txt becomes raid.txt under the start folder, while
  // an absolute path stays as it is.
  Options o = Parse({"-file", "logs/../raid.txt", "-out", "/abs/report.txt", "-sim-out", "copy.txt"});
  ResolveOptionPaths(o, "/home/me/start");
  EXPECT_EQ(o.File, "/home/me/start/raid.txt");
  EXPECT_EQ(o.Out, "/abs/report.txt");
  EXPECT_EQ(o.SimOut, "/home/me/start/copy.txt");
  EXPECT_EQ(o.Config, "config.json");  // not given: stays beside the program

  Options kept = Parse({"-file", "raid.txt", "-config", ""});
  // An empty start folder leaves relative paths untouched.
  ResolveOptionPaths(kept, "");
  EXPECT_EQ(kept.File, "raid.txt");
  ResolveOptionPaths(kept, "/x");
  // A path given as empty stays empty; joining it would turn it into the start folder itself.
  EXPECT_EQ(kept.Config, "");
}

TEST(OptionsTest, OutputsNamingTheLogAreRefused) {
  // The process id keeps test runs going on at the same time out of each other's folder; anything
  // left under that name is cleared first.
  const fs::path dir = fs::temp_directory_path() / ("app_options_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  const fs::path log = dir / "eq2log_Al.txt";
  std::ofstream(log) << "(1)[d] x\n";
  fs::create_symlink(log, dir / "link.txt");
  // A hard link has its own path and nothing to follow, so comparing resolved paths cannot reveal
  // it; only the identity of the file can. The log has to be written before this, as a hard link
  // needs an existing file.
  fs::create_hard_link(log, dir / "hard.txt");

  struct Case {
    std::string out, sim_out;
    std::string err;  // empty: accepted
  };
  const std::string l = log.string();
  const Case cases[] = {
      {"", "", ""},
      {(dir / "report.txt").string(), (dir / "copy.txt").string(), ""},
      {l, "", "The -out file \"" + l + "\" is the log file being read; choose another file."},
      {"", (dir / "sub" / ".." / "eq2log_Al.txt").string(),
       "The -sim-out file \"" + (dir / "sub" / ".." / "eq2log_Al.txt").string() +
           "\" is the log file being read; choose another file."},
      {(dir / "link.txt").string(), "", "The -out file \"" + (dir / "link.txt").string() +
                                            "\" is the log file being read; choose another file."},
      {(dir / "hard.txt").string(), "", "The -out file \"" + (dir / "hard.txt").string() +
                                            "\" is the log file being read; choose another file."},
  };
  for (const auto& c : cases) {
    Options o;
    o.Out = c.out;
    o.SimOut = c.sim_out;
    auto st = CheckOutputPaths(o, l);
    if (c.err.empty()) {
      EXPECT_TRUE(st) << c.out << c.sim_out;
    } else {
      ASSERT_FALSE(st) << c.out << c.sim_out;
      EXPECT_EQ(st.error().message(), c.err);
    }
  }
  // A log that does not exist yet still compares by its path.
  Options o;
  o.Out = (dir / "sub" / ".." / "new.txt").string();
  EXPECT_FALSE(CheckOutputPaths(o, (dir / "new.txt").string()));
  // Without a log path there is nothing to clash with, so any output is accepted.
  EXPECT_TRUE(CheckOutputPaths(o, ""));
  fs::remove_all(dir);
}

TEST(OptionsTest, SimulationTick) {
  // The tick is 250 ms divided by the speed, kept between 50 and 250 ms. Speed 2 gives 125 ms and
  // speed 5 gives 50 ms, while 0.5 would give 500 ms and is held at 250.
  EXPECT_EQ(SimulationTick(1), 250ms);
  EXPECT_EQ(SimulationTick(0.5), 250ms);
  EXPECT_EQ(SimulationTick(2), 125ms);
  EXPECT_EQ(SimulationTick(5), 50ms);
  EXPECT_EQ(SimulationTick(20), 50ms);  // 12.5 ms is raised to the floor
}

TEST(OptionsTest, RestartArgsReplaceTheUpdateOptions) {
  // Old update options go in every spelling: with the value as the next argument, which must go
  // too, or after =, with one dash or two. Otherwise 99 would stay behind as a stray word. The new
  // pair is added at the end.
  const std::vector<std::string> args = {"-file",         "raid.txt", "-after-update", "99", "-web=false",
                                         "--updated-from=0.1.0", "-updated-from", "0.2.0", "-verbose"};
  EXPECT_EQ(RestartArgs(args, 4242, "0.3.0", ""),
            (std::vector<std::string>{"-file", "raid.txt", "-web=false", "-verbose", "-after-update=4242",
                                      "-updated-from=0.3.0"}));
  EXPECT_EQ(RestartArgs({}, 1, "dev", ""), (std::vector<std::string>{"-after-update=1", "-updated-from=dev"}));
}

TEST(OptionsTest, RestartArgsGiveThePathsFromTheStartFolder) {
  EXPECT_EQ(RestartArgs({"-live", "-file", "x.txt", "-after-update", "123", "-updated-from=0.22.0", "-web=false"}, 77,
                        "0.23.0", "/home/me/raid"),
            (std::vector<std::string>{"-live", "-file", "/home/me/raid/x.txt", "-web=false", "-after-update=77",
                                      "-updated-from=0.23.0"}));
  // Only values of path options are rewritten, each in the spelling it came in: ../c.json becomes
  // /home/me/c.json behind --config=. Me.txt looks like a file but belongs to -player and stays.
  // The final -file has no value and is passed on unchanged.
  EXPECT_EQ(RestartArgs({"--config=../c.json", "-out", "/abs/report.txt", "-sim-out=copy.txt", "-player", "Me.txt",
                         "-file"},
                        1, "1.0.0", "/home/me/raid"),
            (std::vector<std::string>{"--config=/home/me/c.json", "-out", "/abs/report.txt",
                                      "-sim-out=/home/me/raid/copy.txt", "-player", "Me.txt", "-file",
                                      "-after-update=1", "-updated-from=1.0.0"}));
}

}  // namespace
}  // namespace vantorel::app
