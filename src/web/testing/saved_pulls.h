#ifndef VANTOREL_WEB_TESTING_SAVED_PULLS_H_
#define VANTOREL_WEB_TESTING_SAVED_PULLS_H_

// A dashboard over a session store holding saved pulls of a boss, written
// as log lines, for the tests of the timeline draft and cycles pages.

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/storage.h"
#include "testsupport/fights.h"
#include "testsupport/log_writer.h"
#include "testsupport/scratch_dir.h"
#include "timeline/testing/draft.h"
#include "triggers/engine.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web::testing {

using timeline::drafttest::kMar5;

// Escaped is a text as the templates escape it.
inline std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Pull is a fight to save: its title, player, start, length and lines.
struct Pull {
  int64_t id = 1;
  std::string title = "Lord Test";
  std::string player = "Tester";
  int64_t start = kMar5;
  int seconds = 60;
  std::vector<std::string> lines;
  std::string zone = "Halls of Fate [Raid]";
};

class SavedPullsTest : public testsupport::ScratchDir {
 protected:
  // SaveSession saves the pulls into a session opened `daysAgo` before
  // kNow, on disk.
  void SaveSession(int daysAgo, const std::vector<Pull>& pulls) {
    core::ManualClock at(testsupport::kNow.Add(-testsupport::kDay * daysAgo));
    auto m = storage::NewManager(Path("data"), at);
    for (const Pull& p : pulls) {
      testsupport::FightSpec s;
      s.id = p.id;
      s.title = p.title;
      s.zone = p.zone;
      s.start = core::Time::FromUnix(p.start);
      s.seconds = p.seconds;
      s.lines = p.lines.empty() ? std::vector<std::string>{testsupport::LogHead(p.start) + "YOU hit Lord Test for 1 "
                                                                                          "crushing damage."}
                                : p.lines;
      s.enemies = {p.title};
      s.allies = {{p.player, 100}};
      s.proven = {p.player};
      ASSERT_TRUE(m->Save(testsupport::MakeFight(s), p.player, std::chrono::seconds(30)));
    }
    m->Close();
  }

  std::string session(int daysAgo) const {
    return fmt::format("session-{:%Y%m%d-%H%M%S}",
                       fmt::gmtime(testsupport::kNow.Add(-testsupport::kDay * daysAgo).Unix()));
  }

  void Start(TriggerFaces triggers = {}) {
    store_ = storage::NewManager(Path("data"), clock_);
    ServerPorts ports;
    ports.Triggers = triggers;
    ports.Store = store_.get();
    auto s = NewServer(ServerOptions{}, std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  // StartEngine starts the dashboard with a real engine over the guides
  // folder "timelines".
  void StartEngine() {
    engine_ = triggers::NewEngine(Path("triggers.json"));
    engine_->Guides().SetTimelinesDir(Path("timelines"));
    engine_->Guides().ReloadTimelines();
    Start(engine_.get());
  }

  Response Save(std::string body, std::initializer_list<std::pair<std::string, std::string>> headers = {kForm,
                                                                                                            kOrigin}) {
    return Call(*server_, "POST", "/timelines/draft", headers, std::move(body));
  }

  core::ManualClock clock_{testsupport::kNow};
  std::shared_ptr<triggers::Engine> engine_;
  std::unique_ptr<storage::Manager> store_;
  std::unique_ptr<Server> server_;
};

// hallsOfFate gives the two pulls of Lord Test: 115 s from 21:07, and
// 112 s from 21:15 ending in the kill, with Fire Breath on Bob 10, 40, 70
// and 100 s into each.
inline std::vector<Pull> hallsOfFate() {
  std::vector<Pull> out;
  for (const int64_t offset : {int64_t{0}, int64_t{480}}) {
    const int64_t length = offset == 0 ? 115 : 112;
    testsupport::LogWriter w(kMar5 + offset);
    if (offset == 0) w.Zone(0, "Halls of Fate [Raid]");
    timeline::drafttest::meleePull(w, 0, length);
    for (const int64_t t : {10, 40, 70, 100}) w.Hit(t, "Lord Test", "Fire Breath", "Bob");
    if (offset != 0) w.Kill(length, "Bob", "Lord Test");
    out.push_back(Pull{.id = offset == 0 ? 1 : 2, .start = kMar5 + offset, .seconds = static_cast<int>(length),
                       .lines = w.Lines()});
  }
  return out;
}

}  // namespace vantorel::web::testing

#endif  // VANTOREL_WEB_TESTING_SAVED_PULLS_H_
