// Memory of the dashboard's fight cache filled to its limits: four saved
// fights of 300,000 generated lines each (1,200,000 lines in all) are
// opened through the fight loader, which parses each again and keeps it;
// then a fifth drops the oldest. It prints the process's resident memory
// at each step, after handing freed memory back.
//
//   build/bench/fight_cache_bench [lines per fight]
//
// The goal is a few hundred MB at most: a cached fight keeps its events,
// not its raw lines. Measure a Release build without sanitizers.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "loggen.h"
#include "memory.h"
#include "web/fights.h"

namespace vantorel {
namespace {

// Generated is a store of saved fights whose lines are generated when
// read, each fight from its own seed, so that only the cache holds fights.
class Generated : public web::SavedFights {
 public:
  explicit Generated(int64_t lines) : lines_(lines) {}
  std::string SessionID() const override { return "session-bench"; }
  core::Result<storage::HeaderRef> Header(std::string_view session, int64_t id) const override {
    auto h = std::make_shared<storage::Header>();
    h->ID = id;
    h->SessionID = std::string(session);
    h->Title = fmt::format("Fight {}", id);
    h->Player = "Aeralyn";
    h->Zone = "Bench Hall [Raid]";
    h->TimeoutSec = 6;
    h->Lines = lines_;
    return storage::HeaderRef(std::move(h));
  }
  core::Result<storage::HeaderRef> ArchivedHeader(std::string_view, int64_t) const override {
    return core::Fail("not archived");
  }
  core::Status Lines(const storage::Header& h, std::vector<std::string>* lines) const override {
    *lines = bench::GenerateRaidLog(static_cast<size_t>(lines_), static_cast<uint32_t>(h.ID));
    return {};
  }

 private:
  int64_t lines_;
};

int Run(int64_t linesPerFight) {
  Generated store(linesPerFight);
  web::FightLoader::Options o;
  o.Store = &store;
  web::FightLoader loader(std::move(o));
  web::releaseFreedMemory();
  fmt::print("start: {:.0f} MB resident\n", bench::ResidentMB());
  int64_t events = 0;
  for (int64_t id = 1; id <= 5; ++id) {
    auto got = loader.loadFight("session-bench", id);
    if (!got) {
      fmt::print(stderr, "fight {}: {}\n", id, got.error().message());
      return 1;
    }
    events += got->Fight->Events.Len();
    got->Fight.reset();
    web::releaseFreedMemory();
    fmt::print("after fight {} ({} lines, {} events so far): {} cached, {:.0f} MB resident\n", id, linesPerFight,
               events, loader.CachedKeys().size(), bench::ResidentMB());
  }
  return 0;
}

}  // namespace
}  // namespace vantorel

int main(int argc, char** argv) {
  const int64_t lines = argc > 1 ? std::stoll(argv[1]) : vantorel::web::FightLoader::kCacheLines / 4;
  return vantorel::Run(lines);
}
