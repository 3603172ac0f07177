#ifndef VANTOREL_CENSUS_CLIENT_H_
#define VANTOREL_CENSUS_CLIENT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "census/item.h"
#include "core/log.h"
#include "core/sync.h"
#include "core/time.h"

namespace vantorel::census {

struct ClientOptions {
  // The lookup worker's tick, at the tick's time.
  using TickFunc = std::function<void(core::Time now)>;

  std::string base_url;    // scheme, host and port, no trailing slash
  std::string service_id;  // "s:" and 13 letters; empty: no lookups at all
  const core::Clock* clock = nullptr;  // nullptr: the system clock
  // start_ticks starts the worker's ticks (with a service id only) and
  // gives what ends them when it goes. Empty: a tick a second on a ticker
  // of its own, at the clock's time. Tests keep the tick to drive it.
  std::function<std::unique_ptr<core::Ticker>(TickFunc tick)> start_ticks;
  // Where the worker says that the service stopped or started answering.
  core::Log log;
};

// Client answers item lookups from its cache and the built-in table and
// asks the data service in the background for ids it does not know.
class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // GetItem gives the cached item (when not missing) or the built-in
  // table's; nothing when neither holds it.
  std::optional<CensusItem> GetItem(uint32_t id) const;
  // EnqueueLookup asks for a background lookup; never blocks on the network.
  void EnqueueLookup(uint32_t id);
  // SetOnItemLoaded sets the callback for each newly found item; it runs on
  // the worker with no lock of the client held.
  void SetOnItemLoaded(std::function<void(const CensusItem&)> fn);

 private:
  friend std::unique_ptr<Client> NewClient(std::string path, ClientOptions options);
  struct State;
  explicit Client(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// NewClient loads the cache file (empty path: "census_cache.json") and,
// when the options carry a service id, starts the lookup worker.
std::unique_ptr<Client> NewClient(std::string path, ClientOptions options);

}  // namespace vantorel::census

#endif  // VANTOREL_CENSUS_CLIENT_H_
