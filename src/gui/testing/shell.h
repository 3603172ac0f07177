#ifndef VANTOREL_GUI_TESTING_SHELL_H_
#define VANTOREL_GUI_TESTING_SHELL_H_

// For the desktop shell's tests only (header-only): a shell started on the
// fake backend with a manual clock, its hooks and log recorded.

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "core/time.h"
#include "gui/manager.h"
#include "testsupport/log_recorder.h"
#include "plat/testing/fakes.h"
#include "testsupport/temp_dir.h"

namespace vantorel::testsupport {

// count is how many calls start with the prefix.
inline int count(const std::vector<std::string>& calls, std::string_view prefix) {
  int n = 0;
  for (const auto& c : calls) n += c.starts_with(prefix) ? 1 : 0;
  return n;
}

class ShellTest : public testing::Test {
 protected:
  void SetUp() override { cfgPath = (dir.path() / "config.json").string(); }

  void TearDown() override {
    if (m) {
      ui->Quit(0);
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return ended.has_value(); }));
    }
  }

  gui::StartOptions options() {
    gui::StartOptions o;
    o.Ui = ui;
    o.EndProcess = [this](int code) {
      std::lock_guard lock(mu);
      ended = code;
      cv.notify_all();
    };
    o.Log = log.Log();
    o.Open = [this](std::string_view target) -> core::Status {
      std::lock_guard lock(mu);
      opened.emplace_back(target);
      return {};
    };
    o.NewTicker = [this](core::Ticker::Clock::duration every, std::function<void()> fn) {
      std::lock_guard lock(mu);
      tickers[std::chrono::duration_cast<std::chrono::milliseconds>(every).count()] = std::move(fn);
      return std::unique_ptr<core::Ticker>();
    };
    o.Wall = &clock;
    return o;
  }

  // start writes the settings and starts the shell on them.
  void start(config::Config c, std::string path_for_manager = "use") {
    ASSERT_TRUE(config::SaveConfig(cfgPath, c));
    auto made = gui::GUIManager::Start(&c, path_for_manager == "use" ? cfgPath : path_for_manager, webPort, options());
    ASSERT_TRUE(made) << made.error().message();
    m = *made;
  }

  // onGui runs fn on the GUI thread and waits for it: fn runs once what
  // was queued before has run, and what that queued in turn (repaints),
  // and the wait covers what fn queues.
  void onGui(std::function<void()> fn = [] {}) {
    std::promise<void> done;
    ASSERT_TRUE(ui->Inject([&] {
      ui->Inject([&] {
        fn();
        ui->Inject([&] { done.set_value(); });
      });
    }));
    ASSERT_EQ(done.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  }

  config::Config saved() { return *config::LoadConfig(cfgPath); }

  plat::WindowId controllerId() { return m->Controller()->Id(); }

  // warnings are the texts the shell told as errors.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& message : log.Messages()) {
      if (message.Level == core::LogLevel::Error) out.push_back(message.Text);
    }
    return out;
  }

  TempDir dir;
  std::string cfgPath;
  int webPort = 7190;
  std::shared_ptr<plat::FakeUi> ui = std::make_shared<plat::FakeUi>();
  core::ManualClock clock;
  std::shared_ptr<gui::GUIManager> m;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<int> ended;
  LogRecorder log;
  std::vector<std::string> opened;
  std::map<int64_t, std::function<void()>> tickers;
};
}  // namespace vantorel::testsupport

#endif  // VANTOREL_GUI_TESTING_SHELL_H_
