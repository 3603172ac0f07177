/*
 * Turns the command line and the loaded settings into the values one run uses. Parsing fills
 * Options and also records which names were given; SettleRun relies on that record to tell a typed
 * default from an omitted option. Relative paths are joined to the start folder after parsing, and
 * the output paths are compared with the log once its path is known. For an update, RestartArgs
 * works on the raw arguments instead and rewrites them for the next process.
 */
#include "app/options.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/strings.h"

namespace vantorel::app {

namespace fs = std::filesystem;

// The names are repeated as plain strings in FlagPassed calls, ResolveOptionPaths and RestartArgs,
// so renaming an option means changing it there too. The defaults match the member initializers in
// Options and have to stay in step with them.
void DefineOptions(flags::FlagSet& set, Options& o) {
  set.StringVar(&o.Config, "config", "config.json", "Path to configuration file");
  set.StringVar(&o.File, "file", "", "Path to the EQ2 log file (optional; overrides config auto-detection)");
  set.BoolVar(&o.Live, "live", false, "Tail the log file in real-time (overrides config)");
  set.BoolVar(&o.Simulate, "simulate", false,
              "Simulate live gameplay by streaming an existing log file with realistic timing");
  set.BoolVar(&o.Replay, "replay", false, "Alias for -simulate");
  set.Float64Var(&o.Speed, "speed", 1,
                 "Playback speed multiplier for simulation (e.g. 1.0 = real-time, 2.0 = 2x, 5.0 = 5x)");
  set.DurationVar(&o.MaxIdle, "max-idle", std::chrono::seconds(8),
                  "Maximum simulated pause between encounters during out-of-combat silence (default 8s)");
  set.StringVar(&o.SimOut, "sim-out", "", "Optional output file path to write simulated log lines to in real time");
  set.StringVar(&o.Player, "player", "", "Operator player name (derived from filename if omitted)");
  set.StringVar(&o.Out, "out", "",
                "Output file path to write all encounter summaries into (e.g. encounters.txt)");
  set.BoolVar(&o.Verbose, "verbose", false, "Print every individual combat event line to stdout");
  set.BoolVar(&o.Web, "web", true, "Enable embedded web dashboard and WebSocket server (default true)");
  // Zero stands for "not given" here and for -timeout: SettleRun then turns to the setting, and
  // after that to its own fallback.
  set.Int64Var(&o.Port, "port", 0, fmt::format("Web server port (default {}, or from config)", 7182));
  set.Int64Var(&o.Timeout, "timeout", 0, "Combat idle timeout in seconds (default 6, or from config)");
  set.StringVar(&o.DiscordWebhook, "discord-webhook", "",
                "Discord Webhook URL for auto-posting parses (any program on this PC can read it in the process "
                "list: better set it in the dashboard's Discord settings)");
  set.BoolVar(&o.DiscordAutopost, "discord-autopost", true, "Auto-post qualifying encounter parses to Discord webhook");
  set.BoolVar(&o.DiscordPostSim, "discord-post-sim", false,
              "Allow Discord posting during simulation mode (default false)");
  set.BoolVar(&o.DiscordPostBatch, "discord-post-batch", false,
              "Allow Discord posting during full file batch parsing (default false)");
  set.Int64Var(&o.DiscordMinDuration, "discord-min-duration", 30,
               "Minimum fight length in seconds before auto-posting to Discord (0 = post every fight)");
  set.BoolVar(&o.GUI, "gui", true, "Enable the desktop controller window and tray icon (default true)");
  set.BoolVar(&o.Overlay, "overlay", true, "Enable the on-screen meter overlay (default true)");
  set.StringVar(&o.Session, "session", "", "Load a saved session by ID or 'latest' for review (e.g. -session latest)");
  set.Int64Var(&o.AfterUpdate, "after-update", 0,
               "Started by an update: wait for this process (the old version) to quit first");
  set.StringVar(&o.UpdatedFrom, "updated-from", "", "Started by an update from this version (says so once)");
}

core::Result<Options> ParseCommandLine(std::string_view prog, const std::vector<std::string>& args,
                                       flags::FlagSet::Output out) {
  Options o;
  flags::FlagSet set{std::string(prog)};
  if (out) set.SetOutput(std::move(out));
  DefineOptions(set, o);
  if (auto st = set.Parse(args); !st) return core::Fail(st.error());
  // Names are kept, not values: -web=true equals the default, yet it counts as given and beats a
  // setting that turns the dashboard off.
  set.Visit([&](std::string_view name) { o.Passed.emplace(name); });
  return o;
}

int ExitCodeOf(const core::Error& e) { return flags::IsHelp(e) ? 0 : 2; }

void ResolveOptionPaths(Options& o, std::string_view start_folder) {
  if (start_folder.empty()) return;
  auto resolve = [&](std::string_view name, std::string& path) {
    // An omitted -config keeps its relative default. From /home/u, a given "../a.txt" becomes
    // /home/a.txt; this works on the text alone, so the file need not exist yet.
    if (!o.FlagPassed(name) || path.empty() || fs::path(path).is_absolute()) return;
    path = (fs::path(start_folder) / path).lexically_normal().string();
  };
  resolve("config", o.Config);
  resolve("file", o.File);
  resolve("sim-out", o.SimOut);
  resolve("out", o.Out);
}

namespace {

// Whether two paths name one file: the same file on disk when both exist,
// else the same canonical path (links and "..", resolved as far as the
// path exists).
bool sameFile(std::string_view a, std::string_view b) {
  std::error_code ec;
  // Identity on disk comes first, since two hard links to one file have different paths. An output
  // that does not exist yet gives an error here, and the canonical paths decide.
  if (fs::equivalent(a, b, ec) && !ec) return true;
  ec.clear();
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  if (ec) return false;
  return ca == cb;
}

}  // namespace

core::Status CheckOutputPaths(const Options& o, std::string_view log_path) {
  if (log_path.empty()) return {};
  auto check = [&](std::string_view option, const std::string& path) -> core::Status {
    if (path.empty() || !sameFile(path, log_path)) return {};
    return core::Fail(core::Errorf("The -{} file {} is the log file being read; choose another file.", option,
                                   core::Quote(path)));
  };
  if (auto st = check("out", o.Out); !st) return st;
  return check("sim-out", o.SimOut);
}

Mode SettleMode(const Options& o, const config::Config& c) {
  const bool simulating = o.Simulate || o.Replay;
  const bool review = !o.Session.empty() && !o.Live && !simulating && o.File.empty();
  // The setting holds unless an option overrules it: with LiveMode on, -simulate alone gives
  // kLiveSimulation, while -simulate with -file gives kSimulation.
  bool live = c.LiveMode;
  if (o.FlagPassed("live")) {
    live = o.Live;
  } else if (!o.File.empty() || review) {
    live = false;
  }
  // Review has to be asked first: live and simulating are both false for it, so the lines below
  // would call it a batch run.
  if (review) return Mode::kReview;
  if (simulating) return live ? Mode::kLiveSimulation : Mode::kSimulation;
  return live ? Mode::kLive : Mode::kBatch;
}

RunSettings SettleRun(const Options& o, const config::Config& c) {
  RunSettings r;
  r.mode = SettleMode(o, c);
  r.Dashboard = o.FlagPassed("web") ? o.Web : c.WebEnabled;
  int64_t port = 0;
  // A negative -port still displaces the setting: -port=-1 with 9000 configured ends at 7182, not
  // 9000.
  if (o.Port != 0) {
    port = o.Port;
  } else if (c.WebPort > 0) {
    port = c.WebPort;
  }
  r.Port = port < 1 ? 7182 : port;
  // Unlike the port, a negative -timeout is passed over: -timeout=-3 with 10 configured gives 10
  // seconds.
  int64_t timeout = o.Timeout > 0 ? o.Timeout : c.CombatTimeoutSeconds;
  if (timeout < 1) timeout = 6;
  r.CombatTimeout = std::chrono::seconds(timeout);
  r.KillAware = c.CombatKillAware;
  r.StatLab = c.StatLab;
  r.Theme = c.Theme;
  r.Shell = o.FlagPassed("gui") ? o.GUI : c.GuiEnabled;
  r.Overlay = o.FlagPassed("overlay") ? o.Overlay : c.OverlayEnabled;

  Discord& d = r.discord;
  const std::string settings_url(core::TrimSpace(c.DiscordWebhookURL));
  // An option given with an empty value still counts, so it leaves this run without a webhook even
  // when the settings hold one.
  d.WebhookURL = o.FlagPassed("discord-webhook") ? std::string(core::TrimSpace(o.DiscordWebhook)) : settings_url;
  // The stored auto-post choice applies only beside a stored webhook. With a URL from the command
  // line alone, auto-post is on unless its own option says otherwise.
  if (o.FlagPassed("discord-autopost")) {
    d.AutoPost = o.DiscordAutopost;
  } else if (!settings_url.empty()) {
    d.AutoPost = c.DiscordAutoPost;
  } else {
    d.AutoPost = true;
  }
  d.PostSimulation = o.FlagPassed("discord-post-sim") ? o.DiscordPostSim : c.DiscordPostSimulation;
  d.PostBatch = o.FlagPassed("discord-post-batch") ? o.DiscordPostBatch : c.DiscordPostBatch;
  if (o.FlagPassed("discord-min-duration")) {
    d.MinDurationSeconds = o.DiscordMinDuration;
  } else {
    // An absent setting gives 30, but a stored 0 stays 0 and lets fights of any length through.
    d.MinDurationSeconds = c.DiscordMinDurationSeconds.value_or(30);
  }
  d.MinDurationSeconds = std::max<int64_t>(d.MinDurationSeconds, 0);
  return r;
}

std::string DiscordStateLine(const Discord& d, Mode m) {
  if (d.WebhookURL.empty() || !d.AutoPost) return "";
  // This must come before the RunsAlerts test, which also holds for simulations and would announce
  // a paused one as active.
  if (Simulates(m) && !d.PostSimulation) {
    return "Discord Auto-Post: Paused for Simulation mode (enable with -discord-post-sim or in config.json)";
  }
  if (RunsAlerts(m) || d.PostBatch) {
    return fmt::format(
        "Discord Auto-Post: Active (Filters: [Raid], [Heroic], [Untold Heroic]; min fight length {}s)",
        d.MinDurationSeconds);
  }
  return "Discord Auto-Post: Paused for Full File Parsing mode (enable with -discord-post-batch or in config.json)";
}

core::Duration SimulationTick(double speed) {
  constexpr core::Duration kBase = std::chrono::milliseconds(250);
  constexpr core::Duration kFloor = std::chrono::milliseconds(50);
  // The negated test also sends NaN to the base period, as a comparison with NaN is false. Speed 2
  // gives 125 ms; speed 10 gives 25 ms, raised to the 50 ms floor.
  if (!(speed > 1)) return kBase;
  const auto d = core::Duration(static_cast<int64_t>(static_cast<double>(kBase.count()) / speed));
  return std::max(d, kFloor);
}

std::vector<std::string> RestartArgs(const std::vector<std::string>& args, int64_t pid, std::string_view version,
                                     std::string_view start_folder) {
  // The new copy starts in the program's folder: a relative path would
  // name another settings file or log there.
  auto absolute = [start_folder](std::string_view path) {
    // ResolveOptionPaths changes only Options, so the raw arguments still hold the paths as typed
    // and need the same joining.
    if (start_folder.empty() || path.empty() || fs::path(path).is_absolute()) return std::string(path);
    return (fs::path(start_folder) / path).lexically_normal().string();
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // An argument that is empty or all dashes gives npos; capping it at the size keeps substr in
    // range and leaves an empty name.
    const size_t dashes = std::min(a.find_first_not_of('-'), a.size());
    const std::string_view name = a.substr(dashes);
    // Values left from an earlier update are dropped, because fresh ones are appended below and
    // would otherwise pile up.
    if (core::HasPrefix(name, "after-update") || core::HasPrefix(name, "updated-from")) {
      if (a.find('=') == std::string_view::npos) ++i;  // its value is the next argument
      continue;
    }
    const size_t eq = name.find('=');
    const std::string_view bare = name.substr(0, eq);
    const bool isPath = dashes > 0 && (bare == "config" || bare == "file" || bare == "out" || bare == "sim-out");
    if (isPath && eq != std::string_view::npos) {
      // The sum dashes + eq is the position of "=" in the whole argument, so the dashes stay as
      // typed: from /home/u, --out=a.txt becomes --out=/home/u/a.txt.
      out.push_back(fmt::format("{}={}", a.substr(0, dashes + eq), absolute(name.substr(eq + 1))));
    } else if (isPath && i + 1 < args.size()) {
      out.emplace_back(a);
      // Advancing i consumes the value, so the loop does not examine it as an option. A path
      // option in last place has no value and is copied unchanged below.
      out.push_back(absolute(args[++i]));
    } else {
      out.emplace_back(a);
    }
  }
  out.push_back(fmt::format("-after-update={}", pid));
  out.push_back(fmt::format("-updated-from={}", version));
  return out;
}

}  // namespace vantorel::app
