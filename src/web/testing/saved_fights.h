#ifndef VANTOREL_WEB_TESTING_SAVED_FIGHTS_H_
#define VANTOREL_WEB_TESTING_SAVED_FIGHTS_H_

// A dashboard over a session store that holds an earlier session saved
// from real log lines, for the tests of the actions on saved fights.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/storage.h"
#include "testsupport/fights.h"
#include "testsupport/scratch_dir.h"
#include "web/server.h"
#include "web/testing/client.h"

namespace vantorel::web::testing {

// 2024-03-07 21:04:00 UTC (the tests run with TZ=UTC).
inline constexpr int64_t kFightStart = 1709845440;

// Stamped gives a log line stamped at a Unix second.
inline std::string Stamped(int64_t sec, std::string_view text) {
  return fmt::format("({})[Thu Mar  7 21:04:00 2024] {}", sec, text);
}

// SavedFight is a fight to save: its lines are stamped one a second from
// the start, and its combatants are read from them.
struct SavedFight {
  int64_t id = 1;
  std::string title = "a gnoll";
  std::string zone = "Hall [Heroic]";
  int64_t start = kFightStart;
  std::vector<std::string> texts = {"YOU hit a gnoll for 100 crushing damage."};
  std::vector<std::string> enemies = {"a gnoll"};
  std::string kind;
  // Seconds from the start of each text, when not one a second.
  std::vector<int64_t> at;
  // The classes the log stated for the fight's people, by name.
  std::map<std::string, std::string, std::less<>> classes;
};

class SavedFightsTest : public testsupport::ScratchDir {
 protected:
  // The earlier session's id: a store opened a day before kNow.
  const std::string kEarlier = "session-20240314-200000";

  // SaveEarlier saves fights into the earlier session, on disk.
  void SaveEarlier(const std::vector<SavedFight>& fights) {
    core::ManualClock at(testsupport::kNow.Add(-testsupport::kDay));
    auto m = storage::NewManager(Path("data"), at);
    for (const SavedFight& f : fights) {
      testsupport::FightSpec s;
      s.id = f.id;
      s.title = f.title;
      s.zone = f.zone;
      s.start = core::Time::FromUnix(f.start);
      s.seconds = static_cast<int>(f.texts.size());
      s.lines.clear();
      for (size_t i = 0; i < f.texts.size(); ++i) {
        const int64_t sec = i < f.at.size() ? f.at[i] : static_cast<int64_t>(i);
        s.lines.push_back(Stamped(f.start + sec, f.texts[i]));
      }
      s.enemies = f.enemies;
      s.allies = {{"Aldar", 100}};
      s.proven = {"Aldar"};
      auto fight = testsupport::MakeFight(s);
      if (!f.kind.empty() || !f.classes.empty()) {
        auto copy = std::make_shared<models::Encounter>(*fight);
        if (!f.kind.empty()) copy->Kind = f.kind;
        copy->Classes = f.classes;
        fight = copy;
      }
      ASSERT_TRUE(m->Save(fight, "Aldar", std::chrono::seconds(30)));
    }
    m->Close();
  }

  // Start opens the running store and the dashboard over it, with the
  // engine, the settings and the further parts given.
  void Start(TriggerFaces triggers = {}, ServerOptions options = {}, ServerPorts ports = {}) {
    store_ = storage::NewManager(Path("data"), clock_);
    ports.Triggers = triggers;
    ports.Store = store_.get();
    auto s = NewServer(std::move(options), std::move(ports));
    ASSERT_TRUE(s) << s.error().message();
    server_ = std::move(*s);
  }

  std::string url(std::string_view ref, std::string_view rest = "") const {
    return fmt::format("/encounters/{}/{}{}", kEarlier, ref, rest);
  }
  Response Post(const std::string& target, std::string body = "",
                std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
    return Call(*server_, "POST", target, headers, std::move(body));
  }
  Response Get(const std::string& target) { return Call(*server_, "GET", target); }
  storage::HeaderRef Record(int64_t id) {
    auto h = store_->Header(kEarlier, id);
    EXPECT_TRUE(h) << id;
    return h ? *h : nullptr;
  }

  core::ManualClock clock_{testsupport::kNow};
  std::unique_ptr<storage::Manager> store_;
  std::unique_ptr<Server> server_;
};

}  // namespace vantorel::web::testing

#endif  // VANTOREL_WEB_TESTING_SAVED_FIGHTS_H_
