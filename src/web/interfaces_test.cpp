#include "web/interfaces.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/testing/fakes.h"
#include "web/server.h"

namespace vantorel::web {
namespace {

using testing::FakeInfoBar;
using testing::FakeShell;
using testing::FakeTimerStrip;
using testing::FakeTriggers;
using testing::FakeUpdates;

int get(const Server& s, const std::string& target) {
  Request r;
  r.method = "GET";
  r.target = target;
  r.peer = "127.0.0.1";
  r.headers.Set("Host", "127.0.0.1:7182");
  Response w;
  s.Handle(r, w);
  return w.status;
}

// The trigger engine, the updater and the desktop shell are each optional:
// whichever of them the run has, the dashboard answers the same routes.
TEST(InterfacesTest, DashboardRunsWithEachPartAbsent) {
  struct Case {
    const char* name;
    bool engine;
    bool updater;
    InfoBarControl* shell;
  };
  FakeInfoBar barOnly;
  FakeShell fullShell;
  const Case cases[] = {
      {"nothing", false, false, nullptr},        {"engine only", true, false, nullptr},
      {"updater only", false, true, nullptr},    {"info bar only", false, false, &barOnly},
      {"every part", true, true, &fullShell},
  };
  const std::pair<const char*, int> routes[] = {
      {"/api/status", 200}, {"/live", 200}, {"/setup/status", 286}, {"/settings", 200},
      {"/static/htmx.min.js", 200}, {"/nothing", 404},
  };
  for (const Case& c : cases) {
    FakeTriggers engine;
    FakeUpdates updates;
    ServerPorts ports;
    ports.Triggers = c.engine ? &engine : nullptr;
    ports.Updates = c.updater ? &updates : nullptr;
    ports.InfoBar = c.shell;
    auto made = NewServer({}, std::move(ports));
    ASSERT_TRUE(made) << made.error().message();
    Server& s = **made;
    for (const auto& [target, status] : routes) EXPECT_EQ(get(s, target), status) << c.name << " " << target;
    // The update banner only with an updater; without one, nothing to show.
    EXPECT_EQ(get(s, "/updates/banner"), c.updater ? 200 : 204) << c.name;
    // The engine hears from the server only when there is one.
    EXPECT_EQ(engine.Calls().empty(), !c.engine) << c.name;
  }
}

// The optional faces of the desktop shell are found on the object that
// offers the info bar, and only there.
TEST(InterfacesTest, OptionalShellFacesFoundByCast) {
  struct StripShell : FakeInfoBar, FakeTimerStrip {};
  FakeInfoBar barOnly;
  StripShell strip;
  FakeShell full;
  struct Case {
    const char* name;
    InfoBarControl* shell;
    bool arranger, strip, styler;
  };
  for (const Case& c : {Case{"info bar only", &barOnly, false, false, false},
                        Case{"with a strip", &strip, false, true, false},
                        Case{"every face", &full, true, true, true}}) {
    EXPECT_EQ(dynamic_cast<OverlayArranger*>(c.shell) != nullptr, c.arranger) << c.name;
    EXPECT_EQ(dynamic_cast<TimerStripControl*>(c.shell) != nullptr, c.strip) << c.name;
    EXPECT_EQ(dynamic_cast<TimerStripStyler*>(c.shell) != nullptr, c.styler) << c.name;
  }

  // A face found by the cast drives the same shell.
  InfoBarControl* shell = &full;
  dynamic_cast<TimerStripControl*>(shell)->SetTimerStripVisible(true);
  dynamic_cast<OverlayArranger*>(shell)->SetArranging(true);
  dynamic_cast<TimerStripStyler*>(shell)->SetTimerStripStyle("rings");
  EXPECT_TRUE(full.strip.Visible);
  EXPECT_TRUE(full.arranging);
  EXPECT_EQ(full.style, "rings");
  EXPECT_FALSE(shell->InfoBarState().Visible);
}

}  // namespace
}  // namespace vantorel::web
