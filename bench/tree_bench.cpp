// The fight tree's zones view over a large store: 5,000 saved fights in 50
// sessions are written as session indexes under a scratch folder, then
// GET /encounters/data?view=zones is answered several times, as the
// dashboard does on every visit of the encounter list. It prints each
// answer's time and size.
//
//   build/bench/tree_bench [fights] [rounds]
//
// The goal is well under a second per answer. Measure a Release build
// without sanitizers.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "storage/files.h"
#include "storage/storage.h"
#include "web/server.h"

namespace vantorel {
namespace {

constexpr int64_t kFirstStart = 1700000000;
constexpr int kPerSession = 100;

// writeSessions lays out the fights' records: each session a raid night of
// zone runs, each run a few fights a minute or two apart.
void writeSessions(const std::filesystem::path& base, int fights) {
  static const char* kZones[] = {"Vaashkaani: Argent Sanctuary [Raid]", "Kralet Penumbra [Heroic]",
                                 "Plane of Magic [Raid]", "Aether Wake [Solo]", "The Ruins of Kaesora"};
  for (int s = 0; s * kPerSession < fights; ++s) {
    const std::string session = fmt::format("session-20240{}{:02d}-200000", 1 + s / 28, 1 + s % 28);
    std::vector<storage::Header> records;
    int64_t at = kFirstStart + int64_t{s} * 86400;
    for (int i = 0; i < kPerSession && s * kPerSession + i < fights; ++i) {
      storage::Header h;
      h.ID = i + 1;
      h.SessionID = session;
      h.Title = i % 5 == 0 ? fmt::format("Captain Vex the {}th", i) : "a shadowed lurker";
      h.Kind = i % 5 == 0 ? "named" : "trash";
      h.Zone = kZones[(i / 10) % 5];
      h.ZoneEntered = core::Time::FromUnix(kFirstStart + int64_t{s} * 86400 + (i / 10) * 1800);
      h.Player = "Aeralyn";
      h.StartTime = core::Time::FromUnix(at);
      h.EndTime = core::Time::FromUnix(at + 75);
      h.DurationSec = 75;
      h.Damage = 12'500'000 + i * 1000;
      h.Heal = 3'000'000;
      h.Kills = 3;
      h.Allies = {"Aeralyn", "Borin", "Cassia", "Dunmore", "Elowen", "Fenwick"};
      h.Kept = i % 17 == 0;
      h.Lines = 4000;
      h.File = fmt::format("enc_{:03d}.log.gz", h.ID);
      records.push_back(std::move(h));
      at += 150;
    }
    const std::filesystem::path dir = base / "sessions" / session;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "index.json") << storage::internal::encodeHeaders(records);
  }
}

int run(int fights, int rounds) {
  const std::filesystem::path base = std::filesystem::current_path() / "tree-bench-data";
  std::filesystem::remove_all(base);
  writeSessions(base, fights);
  {
    auto store = storage::NewManager(base.string());
    auto server = web::NewServer({}, {.Store = store.get()});
    if (!server) {
      fmt::print(stderr, "server: {}\n", server.error().message());
      return 1;
    }
    for (int i = 0; i < rounds; ++i) {
      web::Request r;
      r.method = "GET";
      r.target = "/encounters/data?view=zones";
      r.peer = "127.0.0.1";
      r.headers.Set("Host", "127.0.0.1:7182");
      web::Response w;
      const auto t0 = std::chrono::steady_clock::now();
      (*server)->Handle(r, w);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      fmt::print("zones view of {} fights: status {}, {:.1f} ms, {:.2f} MB\n", fights, w.status, ms,
                 static_cast<double>(w.body.size()) / 1e6);
    }
    store->Close();
  }
  std::filesystem::remove_all(base);
  return 0;
}

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  const int fights = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  return vantorel::run(fights, rounds);
}
