#ifndef VANTOREL_STORAGE_TEST_UTIL_H_
#define VANTOREL_STORAGE_TEST_UTIL_H_

// Helpers shared by the storage tests: a scratch base folder per test, a
// clock set by hand, fights made to order, the archive fixtures, a hook on
// the atomic write's rename, and readers of gzip and zip files that go
// through the libraries directly rather than through the store.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "testsupport/temp_dir.h"
#include "atomicfile/atomicfile.h"
#include "core/time.h"
#include "models/encounter.h"
#include "storage/storage.h"

namespace vantorel::storage {

// A time some while before another, for the tests' fixtures.
inline core::Time operator-(core::Time t, core::Duration d) { return t.Add(-d); }

}  // namespace vantorel::storage

namespace vantorel::storage::testing {

namespace fs = std::filesystem;

using FakeClock = core::ManualClock;

// 2024-03-15T20:00:00Z; the session ids made at it end in 20240315-200000.
inline constexpr core::Time kNow = core::Time::FromUnix(1710532800);
inline constexpr core::Duration kDay = std::chrono::hours(24);

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Gunzip reads a whole gzip file through zlib.
inline std::string Gunzip(const fs::path& p) {
  gzFile f = gzopen(p.c_str(), "rb");
  if (f == nullptr) return "<cannot open>";
  std::string out;
  char buf[4096];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// ZipEntry is one entry of a zip as libzip reports it.
struct ZipEntry {
  std::string name;
  std::string body;
  uint16_t method = 0;
};

inline std::vector<ZipEntry> ReadZip(const fs::path& p) {
  std::vector<ZipEntry> out;
  int code = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) return out;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    ZipEntry e{st.name, "", st.comp_method};
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    char buf[4096];
    zip_int64_t got = 0;
    while (zf != nullptr && (got = zip_fread(zf, buf, sizeof buf)) > 0) e.body.append(buf, static_cast<size_t>(got));
    if (zf != nullptr) zip_fclose(zf);
    out.push_back(std::move(e));
  }
  zip_discard(za);
  return out;
}

// FightSpec describes a fight to make.
struct FightSpec {
  int64_t id = 1;
  std::string title = "a Ravasect";
  std::string zone = "Hall [Heroic]";
  core::Time start = kNow - std::chrono::minutes(10);
  int seconds = 30;
  std::vector<std::string> lines = {"(1710532200)[Fri Mar 15 19:50:00 2024] YOU hit a Ravasect for 10 damage."};
  std::vector<std::string> bosses;
  // ally name -> damage dealt
  std::map<std::string, double> allies = {{"YOU", 10}};
  std::vector<std::string> enemies = {"a Ravasect"};
  std::vector<std::string> proven = {"YOU"};
  bool stats = false;
};

inline std::shared_ptr<const models::Encounter> MakeFight(const FightSpec& s) {
  auto f = models::NewEncounter(s.zone, s.start);
  f->ID = s.id;
  f->Title = s.title;
  f->StartTime = s.start;
  f->EndTime = s.start + std::chrono::seconds(s.seconds);
  f->LastEventTime = f->EndTime;
  f->Bosses = s.bosses;
  for (const auto& [name, dmg] : s.allies) {
    auto st = models::NewCombatantStats(name, true);
    st.Damage = dmg;
    st.Heal = dmg / 2;
    st.Kills = 1;
    f->Combatants[name] = st;
    f->TotalDamage += dmg;
  }
  for (const auto& name : s.enemies) {
    auto st = models::NewCombatantStats(name, false);
    st.Deaths = 1;
    f->Combatants[name] = st;
  }
  for (const auto& p : s.proven) f->Proven.insert(p);
  for (const auto& l : s.lines) f->RawLines.push_back(l);
  if (s.stats) f->Stats.push_back(models::StatSnapshot{s.start, {1, 2}});
  return std::shared_ptr<const models::Encounter>(std::move(f));
}

inline std::shared_ptr<const models::Encounter> MakeFight(int64_t id) {
  FightSpec s;
  s.id = id;
  return MakeFight(s);
}

// StoreTest gives each test an empty folder with the base folder "data" in
// it, removed when it ends, a clock at kNow, and a rename hook.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fs::create_directories(root_);
    saved_rename_ = atomicfile::internal::rename_hook;
  }
  void TearDown() override {
    atomicfile::internal::rename_hook = saved_rename_;
    SetHook(nullptr);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string Base() const { return (root_ / "data").string(); }
  fs::path Data(std::string_view rel) const { return root_ / "data" / rel; }
  fs::path SessionDir(std::string_view id) const { return root_ / "data" / "sessions" / id; }

  // CopyFixture copies testdata/storage/<name>/ into the test's folder.
  void CopyFixture(std::string_view name) {
    fs::copy(fs::path(VANTOREL_TESTDATA) / "storage" / name, root_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  std::unique_ptr<Manager> Open() { return NewManager(Base(), clock_); }

  // SetRenameHook routes every rename of the atomic write through fn, which
  // must call std::rename itself to let it happen.
  static void SetRenameHook(std::function<int(const char*, const char*)> fn) {
    SetHook(std::move(fn));
    atomicfile::internal::rename_hook = [](const char* from, const char* to) {
      std::function<int(const char*, const char*)> h;
      {
        std::lock_guard lock(HookMu());
        h = Hook();
      }
      return h ? h(from, to) : std::rename(from, to);
    };
  }

  testsupport::TempDir tmp_{"vantorel_storage"};

  fs::path root_;
  FakeClock clock_{kNow};

 private:
  static void SetHook(std::function<int(const char*, const char*)> fn) {
    std::lock_guard lock(HookMu());
    Hook() = std::move(fn);
  }
  static std::mutex& HookMu() {
    static std::mutex mu;
    return mu;
  }
  static std::function<int(const char*, const char*)>& Hook() {
    static std::function<int(const char*, const char*)> fn;
    return fn;
  }
  int (*saved_rename_)(const char*, const char*) = nullptr;
};

}  // namespace vantorel::storage::testing

#endif  // VANTOREL_STORAGE_TEST_UTIL_H_
