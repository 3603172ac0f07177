#ifndef VANTOREL_UPDATE_TESTING_RELEASE_FIXTURE_H_
#define VANTOREL_UPDATE_TESTING_RELEASE_FIXTURE_H_

// The updater's test bench: a program folder holding a stand-in
// "vantorel", a release site on 127.0.0.1 signed with a key made for the
// test, a hand-driven clock, and a recorder of what the updater tells.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/time.h"
#include "testsupport/canned_server.h"
#include "testsupport/files.h"
#include "testsupport/release_site.h"
#include "testsupport/temp_dir.h"
#include "update/service.h"

namespace vantorel::update {

class ReleaseFixture : public ::testing::Test {
 protected:
  ReleaseFixture() {
    exe_ = (dir_.path() / "vantorel").string();
    testsupport::WriteAll(exe_, "old program");
    site_.SetHandler([this](const testsupport::RecordedRequest& r) {
      std::lock_guard lock(mu_);
      auto it = files_.find(r.target);
      if (it == files_.end()) return testsupport::CannedAnswer{404, "", {}, {}};
      return testsupport::CannedAnswer{200, it->second, {}, {}};
    });
  }

  // Serve puts a file on the release site at the path.
  void Serve(const std::string& path, std::string body) {
    std::lock_guard lock(mu_);
    files_[path] = std::move(body);
  }

  // ServeRelease puts a signed document of the version at the path, for
  // the executable `bytes` served beside it as "vantorel-<version>"; an
  // `extra` text adds members to the manifest.
  void ServeRelease(const std::string& path, const std::string& version, const std::string& bytes = "new program",
                    const std::string& extra = "") {
    const std::string file = "vantorel-" + version;
    const std::string manifest = fmt::format(
        R"({{"version":"{}","file":"{}","sha256":"{}","size":{}{},"notes":"","date":"2026-12-01T10:00:00Z"}})",
        version, file, testsupport::Sha256Hex(bytes), bytes.size(), extra);
    Serve(path, testsupport::SignedDocument(key_, manifest));
    Serve(path.substr(0, path.rfind('/') + 1) + file, bytes);
  }

  // Make builds the updater of the running version with the settings.
  std::unique_ptr<Updater> Make(const std::string& current, Settings settings = {}, Hooks hooks = {}) {
    if (!hooks.Key) hooks.Key = [raw = key_.Raw()] { return raw; };
    if (!hooks.OnAvailable) {
      hooks.OnAvailable = [this](const Manifest& m) {
        std::lock_guard lock(mu_);
        announced_.push_back(m.Version);
      };
    }
    if (!hooks.Save) {
      hooks.Save = [this](const Settings& s) {
        std::lock_guard lock(mu_);
        saved_.push_back(s);
      };
    }
    if (!hooks.InCombat) hooks.InCombat = [this] { return fighting_.load(); };
    Options o;
    o.Site = site_.URL();
    o.Clock = &clock_;
    o.RetryEvery = std::chrono::milliseconds(1);
    o.RetryFor = std::chrono::milliseconds(20);
    if (maxUnpacked_ > 0) o.MaxUnpacked = maxUnpacked_;
    o.Log = core::Log([this](core::LogLevel, std::string_view line) {
      std::lock_guard lock(mu_);
      logged_.emplace_back(line);
    });
    return New(current, exe_, std::move(settings), std::move(hooks), std::move(o));
  }

  std::vector<std::string> Announced() {
    std::lock_guard lock(mu_);
    return announced_;
  }
  std::vector<Settings> Saved() {
    std::lock_guard lock(mu_);
    return saved_;
  }
  std::vector<std::string> Logged() {
    std::lock_guard lock(mu_);
    return logged_;
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& r : site_.Requests()) out.push_back(r.target);
    return out;
  }
  std::string InDir(std::string_view name) const { return (dir_.path() / name).string(); }

  testsupport::TempDir dir_{"vantorel_update"};
  std::string exe_;
  testsupport::ReleaseKey key_;
  testsupport::CannedServer site_;
  core::ManualClock clock_;
  std::atomic<bool> fighting_{false};
  uint64_t maxUnpacked_ = 0;  // 0: the updater's own bound

 private:
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> announced_;
  std::vector<Settings> saved_;
  std::vector<std::string> logged_;
};

}  // namespace vantorel::update

#endif  // VANTOREL_UPDATE_TESTING_RELEASE_FIXTURE_H_
