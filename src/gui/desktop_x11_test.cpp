// The program's desktop side on a private Xvfb, where the desktop itself
// misbehaves: overlays dragged smaller than they may be, a display that
// goes away during a fight, a desktop without a tray (and one whose panel
// comes later), and the windows' layout on a small screen. Pictures of the
// windows are written beside the test for people to look at.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "image/image.h"
#include "testsupport/app_exit.h"
#include "testsupport/files.h"
#include "testsupport/patience.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

// Xlib last: its macros would rename words of the headers above.
#include "plat/testing/x11_probe.h"
#undef Status
#undef None
#undef Bool

namespace vantorel::gui {
namespace {

namespace fs = std::filesystem;
using testsupport::ExitCode;
using testsupport::Found;
using testsupport::GrabAll;
using testsupport::Spawn;
using testsupport::Titled;
using testsupport::WaitUntil;
using testsupport::Xdotool;

// Home is a folder the program runs in, with its own copy of the program,
// a runtime folder, a temporary folder and an xdg-open that opens nothing.
struct Home {
  explicit Home(const std::string& name) : dir(name) {
    testsupport::ReadyHome(path(), VANTOREL_PROGRAM);
    for (const char* sub : {"run", "tmp", "bin"}) {
      fs::create_directories(path() / sub);
      ::chmod((path() / sub).c_str(), 0700);
    }
  }
  fs::path path() const { return dir.path(); }
  std::string out() const { return testsupport::ReadAll(path() / "out.txt"); }
  std::vector<std::string> env(const std::string& display) const {
    return {"DISPLAY=" + display,
            "HOME=" + path().string(),
            "XDG_RUNTIME_DIR=" + (path() / "run").string(),
            "TMPDIR=" + (path() / "tmp").string(),
            "NO_AT_BRIDGE=1",
            "PATH=" + (path() / "bin").string() + ":/usr/bin:/bin",
            "TZ=UTC",
            "ASAN_OPTIONS=detect_leaks=0"};
  }
  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
    std::vector<std::string> argv = {(path() / "vantorel").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, env, (path() / "out.txt").string(), path().string());
  }
  // port reads the dashboard's port from the console.
  int port() const {
    int port = 0;
    WaitUntil([&] {
      const std::string text = out();
      const std::string_view mark = "Live Web Dashboard running at: http://localhost:";
      const size_t at = text.find(mark);
      if (at != std::string::npos) port = std::atoi(text.c_str() + at + mark.size());
      return port > 0;
    });
    return port;
  }
  nlohmann::json saved() const {
    return nlohmann::json::parse(testsupport::ReadAll(path() / "config.json"), nullptr, false);
  }
  testsupport::TempDir dir;
};

// The overlays never get smaller than they may be: a saved size below the
// smallest starts at the smallest, and a corner dragged past the opposite
// corner leaves the window at its smallest, which is what is saved.
TEST(DesktopOnX11, OverlaysKeepTheirSmallestSize) {
  testsupport::Xvfb server({"-br"});
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start; scripts/setup installs it";
  Home home("vantorel_desktop_min");
  fs::copy_file(testsupport::TestData("app/sample.txt"), home.path() / "eq2log_Borin.txt");
  testsupport::WriteAll(home.path() / "config.json",
                        nlohmann::json{{"web_enabled", true},
                                       {"web_port", 7260},
                                       {"overlay_enabled", true},
                                       {"overlay_locked", false},
                                       {"overlay_x", 100},
                                       {"overlay_y", 100},
                                       {"overlay_width", 12},
                                       {"overlay_height", 300},
                                       {"info_bar",
                                        {{"hidden", false}, {"x", 400}, {"y", 700}, {"width", 12}, {"height", 4}}}}
                            .dump());
  const pid_t program =
      home.start({"-simulate", "-speed", "5", "-file", "eq2log_Borin.txt"}, home.env(server.Display()));
  ASSERT_GT(program, 0);
  ::Display* dpy = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  std::vector<Found> meter, bars;
  ASSERT_TRUE(WaitUntil([&] {
    meter = Titled(dpy, "Vantorel Meter");
    bars = Titled(dpy, "Vantorel Info Bar");
    return meter.size() == 1 && bars.size() == 1 && meter[0].attrs.width > 1 && bars[0].attrs.width > 1;
  })) << home.out();
  EXPECT_EQ(meter[0].attrs.width, 240);
  EXPECT_EQ(meter[0].attrs.height, 300);
  EXPECT_EQ(bars[0].attrs.width, 200);
  EXPECT_EQ(bars[0].attrs.height, 20);

  // The bottom right corner, dragged above and left of the top left one.
  ASSERT_TRUE(Xdotool(server.Display(), {"mousemove", "337", "397"}));
  ASSERT_TRUE(Xdotool(server.Display(), {"mousedown", "1"}));
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(Xdotool(server.Display(), {"mousemove", std::to_string(337 - 30 * i), std::to_string(397 - 35 * i)}));
  }
  ASSERT_TRUE(Xdotool(server.Display(), {"mouseup", "1"}));
  EXPECT_TRUE(WaitUntil([&] {
    const auto saved = home.saved();
    return saved.is_object() && saved.value("overlay_width", 0) == 240 && saved.value("overlay_height", 0) == 100;
  })) << testsupport::ReadAll(home.path() / "config.json");
  meter = Titled(dpy, "Vantorel Meter");
  ASSERT_EQ(meter.size(), 1u);
  EXPECT_EQ(meter[0].attrs.width, 240);
  EXPECT_EQ(meter[0].attrs.height, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a picture for people: drawn through
  EXPECT_TRUE(image::WritePNG(GrabAll(dpy, 1920, 1080), "desktop-smallest.png"));
  XCloseDisplay(dpy);

  const int port = home.port();
  ASSERT_TRUE(WaitUntil([&] { return testsupport::PostAppExit(port); })) << home.out();
  EXPECT_EQ(ExitCode(program), 0) << home.out();
}

// A display that goes away during a fight ends the program as any other
// way out does: the open fight is saved, the console says what happened,
// and the exit code says it was no choice of the player's.
TEST(DesktopOnX11, ALostDisplaySavesTheOpenFight) {
  auto server = std::make_unique<testsupport::Xvfb>(std::vector<std::string>{"-br"});
  ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start; scripts/setup installs it";
  const std::string display = server->Display();
  Home home("vantorel_desktop_lost");
  const fs::path log = home.path() / "eq2log_Kaelis.txt";
  std::ofstream(log) << "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Guild Hall.\n";
  testsupport::WriteAll(home.path() / "config.json", nlohmann::json{{"web_enabled", false}}.dump());
  const pid_t program =
      home.start({"-live", "-file", log.filename().string(), "-verbose", "-web=false"}, home.env(display));
  ASSERT_GT(program, 0);
  ::Display* dpy = XOpenDisplay(display.c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(WaitUntil([&] {
    return Titled(dpy, "Vantorel").size() == 1 &&
           home.out().find("Watching log file for new events...") != std::string::npos;
  })) << home.out();
  XCloseDisplay(dpy);
  {
    std::ofstream out(log, std::ios::app);
    out << "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Zon Zobboz: The Outer Swarmyard [Raid].\n"
        << "(1734202810)[Sat Dec 14 19:00:10 2024] Borin hits a swarmyard drone for 1,000 crushing damage.\n"
        << "(1734202812)[Sat Dec 14 19:00:12 2024] Borin hits a swarmyard drone for 2,000 crushing damage.\n";
  }
  ASSERT_TRUE(WaitUntil([&] { return home.out().find("swarmyard drone") != std::string::npos; })) << home.out();

  server.reset();  // the display goes, the fight still open
  const std::optional<int> code = ExitCode(program);
  const std::string out = home.out();
  EXPECT_NE(code.value_or(0), 0) << out;  // one still running by then fails too
  const std::string said = "Lost the connection to the display " + display + ": saving and exiting...";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_NE(testsupport::ReadAll(home.path() / "vantorel.log").find(said), std::string::npos);
  std::vector<fs::path> sessions;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home.path() / "data" / "sessions", ec)) sessions.push_back(e.path());
  ASSERT_EQ(sessions.size(), 1u) << out;
  const auto index = nlohmann::json::parse(testsupport::ReadAll(sessions[0] / "index.json"), nullptr, false);
  ASSERT_TRUE(index.is_array()) << testsupport::ReadAll(sessions[0] / "index.json");
  EXPECT_EQ(index.size(), 1u) << index.dump();
  // The single-instance socket went with it.
  EXPECT_FALSE(fs::exists(home.path() / "run" / "vantorel.sock"));
}

// Watcher is a panel's StatusNotifierWatcher with a host registered, on
// a private session bus, served from a thread of its own.
class Watcher {
 public:
  explicit Watcher(const std::string& address) {
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    thread_ = std::thread([this, address] {
      g_main_context_push_thread_default(ctx_);
      conn_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      if (conn_ != nullptr) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&Watcher::method, &Watcher::property, nullptr, {}};
        g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(info);
        owner_ = g_bus_own_name_on_connection(conn_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
      }
      g_main_loop_run(loop_);
      if (owner_ != 0) g_bus_unown_name(owner_);
      if (conn_ != nullptr) {
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
      }
      g_main_context_pop_thread_default(ctx_);
    });
  }
  ~Watcher() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }
  int Items() {
    std::lock_guard lock(mu_);
    return items_;
  }

  // MenuLabels reads the labels of the registered item's menu, as the
  // panel would show them (none before an item registered).
  std::vector<std::string> MenuLabels() {
    std::string sender, path;
    {
      std::lock_guard lock(mu_);
      sender = sender_, path = path_;
    }
    std::vector<std::string> labels;
    if (sender.empty() || conn_ == nullptr) return labels;
    GVariant* menu = g_dbus_connection_call_sync(
        conn_, sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr, nullptr);
    if (menu == nullptr) return labels;
    GVariant* menuPath = nullptr;
    g_variant_get(menu, "(v)", &menuPath);
    const std::string at = g_variant_get_string(menuPath, nullptr);
    g_variant_unref(menuPath);
    g_variant_unref(menu);
    GVariant* layout = g_dbus_connection_call_sync(
        conn_, sender.c_str(), at.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (layout == nullptr) return labels;
    GVariant* root = g_variant_get_child_value(layout, 1);
    std::function<void(GVariant*)> walk = [&](GVariant* node) {
      GVariant* props = g_variant_get_child_value(node, 1);
      const char* label = nullptr;
      if (g_variant_lookup(props, "label", "&s", &label)) labels.emplace_back(label);
      g_variant_unref(props);
      GVariant* children = g_variant_get_child_value(node, 2);
      for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        walk(child);
        g_variant_unref(child);
        g_variant_unref(boxed);
      }
      g_variant_unref(children);
    };
    walk(root);
    g_variant_unref(root);
    g_variant_unref(layout);
    return labels;
  }

 private:
  static constexpr const char* kXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

  static void method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name,
                     GVariant* args, GDBusMethodInvocation* call, gpointer self) {
    if (std::string_view(name) == "RegisterStatusNotifierItem") {
      auto* w = static_cast<Watcher*>(self);
      const char* item = nullptr;
      g_variant_get(args, "(&s)", &item);
      std::lock_guard lock(w->mu_);
      ++w->items_;
      // An item names its object path, or its bus name at the usual path.
      w->sender_ = item[0] == '/' ? sender : item;
      w->path_ = item[0] == '/' ? item : "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(call, nullptr);
  }
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer) {
    const std::string_view n(name);
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  guint owner_ = 0;
  std::thread thread_;
  std::mutex mu_;
  int items_ = 0;
  std::string sender_, path_;  // the registered item's
};

// showHide gives the menu's items that show or hide the main window.
std::vector<std::string> showHide(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (const auto& l : labels) {
    if (l.find("Vantorel Window") != std::string::npos) out.push_back(l);
  }
  return out;
}

// Bus is a private session bus.
class Bus {
 public:
  explicit Bus(const fs::path& socket) : address_("unix:path=" + socket.string()) {
    pid_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
                 {"PATH=/usr/bin:/bin"}, "/dev/null", "/");
    WaitUntil([&] { return fs::exists(socket); });
  }
  ~Bus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      (void)ExitCode(pid_);
    }
  }
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

std::vector<std::string> iconFolders(const fs::path& tmp) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tmp, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("vantorel-icon-")) out.push_back(name);
  }
  return out;
}

// With no tray on the desktop, Hide to Tray minimises the window and says
// how to get it back; once a panel's StatusNotifier host comes, the icon
// goes there and hiding hides. A clean exit leaves neither the icon's
// folder nor the single-instance socket, and a folder an earlier copy left
// is removed.
TEST(DesktopOnX11, HidingFollowsTheTray) {
  testsupport::Xvfb server({"-br"});
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start; scripts/setup installs it";
  Home home("vantorel_desktop_tray");
  Bus bus(home.path() / "bus");
  fs::create_directories(home.path() / "tmp" / "vantorel-icon-999999999-old");  // its copy is gone
  fs::copy_file(testsupport::TestData("app/sample.txt"), home.path() / "eq2log_Borin.txt");
  testsupport::WriteAll(home.path() / "config.json",
                        nlohmann::json{{"web_enabled", true}, {"web_port", 7262}, {"info_bar", {{"hidden", true}}}}
                            .dump());
  std::vector<std::string> env = home.env(server.Display());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.Address());
  const pid_t program = home.start({"-simulate", "-speed", "5", "-file", "eq2log_Borin.txt"}, env);
  ASSERT_GT(program, 0);
  ::Display* dpy = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  std::vector<Found> main;
  ASSERT_TRUE(WaitUntil([&] {
    main = Titled(dpy, "Vantorel");
    return main.size() == 1 && home.out().find("this desktop has no tray yet") != std::string::npos;
  })) << home.out();
  const XWindowAttributes w = main[0].attrs;
  const int bar = w.height - 508;
  auto hide = [&] {
    ASSERT_TRUE(Xdotool(server.Display(), {"mousemove", std::to_string(w.x + 255), std::to_string(w.y + bar + 474)}));
    ASSERT_TRUE(Xdotool(server.Display(), {"click", "1"}));
  };

  hide();
  EXPECT_TRUE(WaitUntil([&] { return home.out().find("minimised instead of hidden") != std::string::npos; }))
      << home.out();
  EXPECT_NE(home.out().find("click it on the taskbar, or start Vantorel again"), std::string::npos);
  // No window manager here to take it to a taskbar: it stays in sight.
  EXPECT_EQ(Titled(dpy, "Vantorel").size(), 1u);

  // The folder an earlier copy left went as this one started.
  EXPECT_TRUE(iconFolders(home.path() / "tmp").empty());

  Watcher watcher(bus.Address());
  EXPECT_TRUE(WaitUntil([&] {
    const std::string out = home.out();
    return out.find("Tray icon: a StatusNotifierItem") != std::string::npos &&
           out.find("a tray is here now") != std::string::npos && watcher.Items() > 0;
  })) << home.out();
  // The panel's menu offers one of showing and hiding the window, as it is.
  std::vector<std::string> offered;
  EXPECT_TRUE(WaitUntil([&] {
    offered = showHide(watcher.MenuLabels());
    return offered == std::vector<std::string>{"Hide Vantorel Window"};
  })) << testing::PrintToString(offered);
  const auto folders = iconFolders(home.path() / "tmp");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].starts_with("vantorel-icon-" + std::to_string(program) + "-")) << folders[0];

  hide();
  EXPECT_TRUE(WaitUntil([&] { return Titled(dpy, "Vantorel").empty(); })) << home.out();
  EXPECT_TRUE(WaitUntil([&] {
    offered = showHide(watcher.MenuLabels());
    return offered == std::vector<std::string>{"Show Vantorel Window"};
  })) << testing::PrintToString(offered);
  XCloseDisplay(dpy);

  const int port = home.port();
  ASSERT_TRUE(WaitUntil([&] { return testsupport::PostAppExit(port); })) << home.out();
  EXPECT_EQ(ExitCode(program), 0) << home.out();
  EXPECT_TRUE(iconFolders(home.path() / "tmp").empty());
  EXPECT_FALSE(fs::exists(home.path() / "run" / "vantorel.sock"));
}

// The windows as a player sees them on a large and a small screen, in
// arrange mode, with the meter's longest mode badge or the longest item of
// its list chosen. On the small screen the bars' default places stay clear
// of the main window, whose overlay rows they would otherwise cover.
TEST(DesktopOnX11, WindowsOnALargeAndASmallScreen) {
  struct Size {
    int w, h;
    std::string_view mode;
  };
  for (const Size size : {Size{1920, 1080, "timers"}, Size{1280, 720, "both"}}) {
    const std::string name = std::to_string(size.w) + "x" + std::to_string(size.h);
    SCOPED_TRACE(name);
    testsupport::Xvfb server({"-br", "-screen", "0", name + "x24"});
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start; scripts/setup installs it";
    Home home("vantorel_desktop_" + name);
    fs::copy_file(testsupport::TestData("app/sample.txt"), home.path() / "eq2log_Borin.txt");
    testsupport::WriteAll(home.path() / "config.json",
                          nlohmann::json{{"web_enabled", true},
                                         {"web_port", 7264},
                                         {"overlay_enabled", true},
                                         {"overlay_mode", size.mode},
                                         {"overlay_meter", "taken"},
                                         {"info_bar", {{"hidden", false}}},
                                         {"timer_strip", {{"hidden", false}}}}
                              .dump());
    const pid_t program =
        home.start({"-simulate", "-speed", "5", "-file", "eq2log_Borin.txt"}, home.env(server.Display()));
    ASSERT_GT(program, 0);
    ::Display* dpy = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    std::vector<Found> main, bars;
    ASSERT_TRUE(WaitUntil([&] {
      main = Titled(dpy, "Vantorel");
      bars = Titled(dpy, "Vantorel Info Bar");
      return main.size() == 1 && bars.size() == 2;
    })) << home.out();
    const XWindowAttributes w = main[0].attrs;
    const int barH = w.height - 508;
    for (const Found& b : bars) {
      const XWindowAttributes& a = b.attrs;
      const bool overlaps = a.x < w.x + w.width && w.x < a.x + a.width && a.y < w.y + w.height && w.y < a.y + a.height;
      EXPECT_FALSE(overlaps) << a.x << "," << a.y << " " << a.width << "x" << a.height;
    }
    // Arranging: every overlay unlocked, the arrange bar over them.
    ASSERT_TRUE(Xdotool(server.Display(), {"mousemove", std::to_string(w.x + 220), std::to_string(w.y + barH + 250)}));
    ASSERT_TRUE(Xdotool(server.Display(), {"click", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return Titled(dpy, "Arranging overlays").size() == 1; })) << home.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a picture for people: drawn through
    EXPECT_TRUE(image::WritePNG(GrabAll(dpy, size.w, size.h), "desktop-" + name + ".png"));
    XCloseDisplay(dpy);

    const int port = home.port();
    ASSERT_TRUE(WaitUntil([&] { return testsupport::PostAppExit(port); })) << home.out();
    EXPECT_EQ(ExitCode(program), 0) << home.out();
  }
}

}  // namespace
}  // namespace vantorel::gui
