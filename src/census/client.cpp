/*
 * Answers item lookups from memory and fetches unknown items in batches on a background tick.
 * EnqueueLookup puts an id in a queue; tick takes a batch from it, sends it through request, and
 * has decodeAnswer turn the reply into items, which go into the cache, then into the cache file,
 * then to the callback. A failed batch returns to the queue and a growing delay holds off the next
 * try. The mutex covers the cache, the queue and the callback, and is released during network
 * calls, file writes and callbacks, so GetItem and EnqueueLookup do not wait for those.
 */
#include "census/client.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "core/duration.h"
#include "core/file.h"
#include "core/json_record.h"
#include "core/strings.h"
#include "core/sync.h"
#include "http/http.h"

namespace vantorel::census {

namespace {

constexpr size_t kBatch = 50;
// 604800 seconds. An id the service did not know may be asked again once its entry is at least
// this old.
constexpr int64_t kMissingKeptFor = 7 * 24 * 3600;  // seconds
constexpr core::Duration kFirstDelay = std::chrono::seconds(5);
// Doubling from 5 seconds gives 5, 10, 20 and so on to 640; the next step would be 1280 and is cut
// to 900.
constexpr core::Duration kMaxDelay = std::chrono::minutes(15);
constexpr std::string_view kUserAgent = "User-Agent: Vantorel/1.0 (EQ2 Live Parser)";
constexpr std::string_view kShow = "id,displayname,tier,type,itemlevel,slot_list,flags";

// The service's answer, as far as it is read.
struct AnswerSlot {
  int64_t ID = 0;
  std::string Name;
};
struct AnswerFlag {
  int64_t Value = 0;
};
struct AnswerFlags {
  AnswerFlag Heirloom;
};
struct AnswerItem {
  uint32_t ID = 0;
  std::string DisplayName;
  std::string Tier;
  std::string Type;
  int64_t ItemLevel = 0;
  std::vector<AnswerSlot> SlotList;
  AnswerFlags Flags;
};
struct Answer {
  // Optional, to tell no list from an empty one: an absent or null list fails the batch, while an
  // empty list marks each asked id as missing.
  std::optional<std::vector<AnswerItem>> ItemList;
  int64_t Returned = 0;
};

template <typename V, core::RecordOf<AnswerSlot> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID);
  v("name", r.Name);
}
template <typename V, core::RecordOf<AnswerFlag> R>
void JSONFields(V& v, R& r) {
  v("value", r.Value);
}
template <typename V, core::RecordOf<AnswerFlags> R>
void JSONFields(V& v, R& r) {
  v("heirloom", r.Heirloom);
}
// Keys that an item lacks leave the defaults of AnswerItem, so an item without flags comes out as
// no heirloom and one without a tier as COMMON.
template <typename V, core::RecordOf<AnswerItem> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID);
  v("displayname", r.DisplayName);
  v("tier", r.Tier);
  v("type", r.Type);
  v("itemlevel", r.ItemLevel);
  v("slot_list", r.SlotList);
  v("flags", r.Flags);
}
template <typename V, core::RecordOf<Answer> R>
void JSONFields(V& v, R& r) {
  v("item_list", r.ItemList);
  v("returned", r.Returned);
}

core::Error unreadable(std::string_view why) { return core::Error("census: unreadable answer: " + std::string(why)); }

std::string problemText(const core::JSONProblem& p) {
  if (p.cause) return fmt::format("json: {}: {}", p.path, p.cause->message());
  // An empty path is printed as "answer", giving for example "json: answer: value of the wrong
  // type".
  return fmt::format("json: {}: {}", p.path.empty() ? "answer" : p.path,
                     p.out_of_range ? "number out of range" : "value of the wrong type");
}

// decodeAnswer turns the service's answer into items: the answer's own,
// then a missing one for each asked id that it did not carry.
core::Result<std::vector<CensusItem>> decodeAnswer(std::string_view body, const std::vector<uint32_t>& asked,
                                                   int64_t cachedAt) {
  auto doc = core::ParseJSON(body);
  if (!doc) return core::Fail(unreadable(core::JSONMessageBody(doc.error().message())));
  Answer a;
  if (auto read = core::DecodeJSON(doc->Root(), a); !read) return core::Fail(unreadable(problemText(read.error())));
  if (!a.ItemList) return core::Fail("census: no item list in answer");
  std::vector<CensusItem> out;
  std::unordered_set<uint32_t> seen;
  for (AnswerItem& e : *a.ItemList) {
    CensusItem item;
    item.ID = e.ID;
    item.DisplayName = std::move(e.DisplayName);
    // The service may send an empty tier; it is stored as COMMON, so items decoded here have a
    // tier unless they are missing.
    item.Tier = e.Tier.empty() ? "COMMON" : std::move(e.Tier);
    item.Type = std::move(e.Type);
    // Just the first slot is kept: a list of "Ears" and "Ears2" gives "Ears". Without slots the
    // field stays empty.
    if (!e.SlotList.empty()) item.Slot = std::move(e.SlotList.front().Name);
    item.ItemLevel = e.ItemLevel;
    item.IsHeirloom = e.Flags.Heirloom.Value == 1;
    item.CachedAt = cachedAt;
    seen.insert(item.ID);
    out.push_back(std::move(item));
  }
  // Asked 12, 10 and 11 and answered with 10 and 11, this adds a missing item for 12. Without it
  // 12 would stay in pending for good and could not be queued again.
  for (uint32_t id : asked) {
    if (seen.contains(id)) continue;
    CensusItem item;
    item.ID = id;
    item.Missing = true;
    item.CachedAt = cachedAt;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

struct Client::State {
  std::string path;
  ClientOptions options;
  const core::Clock* clock = nullptr;
  // Not owned: points at the table that Shipped returns.
  const ItemTable* shipped = nullptr;

  // Guards everything below it.
  mutable core::SharedMutex mu;
  std::unordered_map<uint32_t, CensusItem> cache;
  std::deque<uint32_t> waiting;
  // Ids that are queued or being asked for. An id stays here from EnqueueLookup until an answer
  // covers it, also across failed tries, which is what keeps it from being in the queue twice.
  std::unordered_set<uint32_t> pending;
  std::function<void(const CensusItem&)> onItemLoaded;

  // The worker's back-off, touched by the worker alone.
  core::Duration delay{};
  // Ticks before this time do nothing. A failure moves it; a success leaves it, as it has already
  // passed by then.
  core::Time deadline;

  std::unique_ptr<core::Ticker> ticks;  // last: started once the members above exist

  void loadCache();
  void writeCache();
  core::Result<std::vector<CensusItem>> request(const std::vector<uint32_t>& ids);
  void tick(core::Time now);
};

void Client::State::loadCache() {
  auto text = core::ReadFile(path);
  if (!text) return;
  auto doc = core::ParseJSON(*text);
  // A file that cannot be read, parsed or decoded is ignored as a whole, and the client starts
  // with an empty cache.
  if (!doc || !doc->Root().IsList()) return;
  // Optional elements let a null in the list be skipped at the loop below instead of failing the
  // whole file.
  std::vector<std::optional<CensusItem>> items;
  if (!core::DecodeJSON(doc->Root(), items)) return;
  std::unique_lock lock(mu);
  for (auto& item : items) {
    if (!item || item->ID == 0) continue;
    cache.insert_or_assign(item->ID, std::move(*item));
  }
}

void Client::State::writeCache() {
  std::vector<CensusItem> items;
  {
    // The items are copied under the shared lock, then sorted and written without it, so that a
    // slow disk does not hold up EnqueueLookup.
    std::shared_lock lock(mu);
    items.reserve(cache.size());
    for (const auto& [id, item] : cache) items.push_back(item);
  }
  // Any order would do; by id the file changes little between writes.
  std::sort(items.begin(), items.end(), [](const CensusItem& a, const CensusItem& b) { return a.ID < b.ID; });
  // A failed write is tried again with the next answer.
  (void)atomicfile::WriteFile(path, core::ToJSON(items, core::JSONStyle::Indent("  ")), 0644);
}

core::Result<std::vector<CensusItem>> Client::State::request(const std::vector<uint32_t>& ids) {
  http::Request req;
  // Ids 1 and 2 give "?id=1,2&c:limit=2": the limit equals the number of ids, so one answer has
  // room for them all.
  req.url = fmt::format("{}/{}/json/get/eq2/item/?id={}&c:limit={}&c:show={}", options.base_url, options.service_id,
                        fmt::join(ids, ","), ids.size(), kShow);
  req.headers = {std::string(kUserAgent)};
  // The service id is part of the URL; listing it here lets Mask hide it when the URL goes into an
  // error text.
  req.secrets = {options.service_id};
  const http::Response res = http::Send(req);
  // An oversized body with status 200 counts as an unreadable answer. With another status the size
  // does not matter and the status is reported further down.
  if (res.failure == http::Failure::kTooLarge && res.code == 200) return core::Fail(unreadable(res.error));
  // Ok is about the transfer and not the status: a 503 passes this test and is turned into an
  // error by the check of the code.
  if (!res.Ok() && res.failure != http::Failure::kTooLarge) {
    return core::Fail(fmt::format("Get {}: {}", core::Quote(http::Mask(req.url, req.secrets)), res.error));
  }
  if (res.code != 200) return core::Fail("census: " + res.Status());
  return decodeAnswer(res.body, ids, clock->Now().Unix());
}

// Runs on the worker, one call at a time, since delay and deadline have no lock. A call makes at
// most one request.
void Client::State::tick(core::Time now) {
  if (now.Before(deadline)) return;
  std::vector<uint32_t> batch;
  {
    std::unique_lock lock(mu);
    while (!waiting.empty() && batch.size() < kBatch) {
      batch.push_back(waiting.front());
      waiting.pop_front();
    }
  }
  if (batch.empty()) return;
  auto got = request(batch);
  if (!got) {
    {
      std::unique_lock lock(mu);
      // Failed ids go behind those already waiting, so they do not block newer ones: with 1 to 60
      // queued and 1 to 50 failed, the next batch is 51 to 60 and then 1 to 40.
      waiting.insert(waiting.end(), batch.begin(), batch.end());
    }
    // A zero delay means that the last request succeeded, so this failure starts a new run.
    delay = delay == core::Duration::zero() ? kFirstDelay : std::min(delay * 2, kMaxDelay);
    deadline = now + delay;
    // Logs the first failure of a run and those at the longest delay; the steps between, 10 to 640
    // seconds, pass silently.
    if (delay == kFirstDelay || delay == kMaxDelay) {
      options.log.Error(fmt::format("[Census] not answering ({}); trying again in {}", got.error().message(),
                                    core::DurationText(delay)));
    }
    return;
  }
  std::vector<CensusItem> found;
  std::function<void(const CensusItem&)> hook;
  {
    std::unique_lock lock(mu);
    for (CensusItem& item : *got) {
      pending.erase(item.ID);
      // Copied before the next line moves the item into the cache.
      if (!item.Missing) found.push_back(item);
      cache.insert_or_assign(item.ID, std::move(item));
    }
    // Copied under the lock, since SetOnItemLoaded may replace it meanwhile, and called after
    // release, so that the callback can use GetItem and EnqueueLookup without a deadlock.
    hook = onItemLoaded;
  }
  writeCache();
  if (hook) {
    for (const CensusItem& item : found) hook(item);
  }
  if (delay != core::Duration::zero()) {
    options.log.Info("[Census] answering again");
    delay = core::Duration::zero();
  }
}

Client::Client(std::unique_ptr<State> state) : s_(std::move(state)) {}

// Ends the ticks while State is still whole, because the tick works on a raw pointer to it.
Client::~Client() { s_->ticks.reset(); }

std::optional<CensusItem> Client::GetItem(uint32_t id) const {
  {
    std::shared_lock lock(s_->mu);
    if (auto it = s_->cache.find(id); it != s_->cache.end() && !it->second.Missing) return it->second;
  }
  if (auto it = s_->shipped->find(id); it != s_->shipped->end()) return it->second;
  return std::nullopt;
}

void Client::EnqueueLookup(uint32_t id) {
  // Without a service id every request would be refused.
  if (id == 0 || s_->options.service_id.empty() || s_->shipped->contains(id)) return;
  std::unique_lock lock(s_->mu);
  if (auto it = s_->cache.find(id); it != s_->cache.end()) {
    if (!it->second.Missing) return;
    // An item found missing at 1800000000 is refused until 1800604799 and accepted from 1800604800
    // on.
    if (s_->clock->Now().Unix() - it->second.CachedAt < kMissingKeptFor) return;
  }
  // A failed insert means that the id is already queued or being asked for.
  if (!s_->pending.insert(id).second) return;
  s_->waiting.push_back(id);
}

void Client::SetOnItemLoaded(std::function<void(const CensusItem&)> fn) {
  std::unique_lock lock(s_->mu);
  s_->onItemLoaded = std::move(fn);
}

std::unique_ptr<Client> NewClient(std::string path, ClientOptions options) {
  auto s = std::make_unique<Client::State>();
  s->path = path.empty() ? "census_cache.json" : std::move(path);
  s->clock = options.clock != nullptr ? options.clock : &core::SystemClock::Get();
  s->options = std::move(options);
  s->shipped = &Shipped();
  // Loaded before the ticks start, so the first batch cannot be stored first and then overwritten
  // by older file entries.
  s->loadCache();
  // The pointer stays valid when s is moved into the client, as the State itself does not move.
  Client::State* state = s.get();
  if (!state->options.service_id.empty()) {
    ClientOptions::TickFunc tick = [state](core::Time now) { state->tick(now); };
    if (state->options.start_ticks) {
      state->ticks = state->options.start_ticks(std::move(tick));
    } else {
      // One tick a second, timed by the steady clock; the tick's time for
      // the back-off is the wall clock's.
      state->ticks = std::make_unique<core::Ticker>(std::chrono::seconds(1),
                                                    [state, tick] { tick(state->clock->Now()); });
    }
  }
  // Uses new because the constructor is private and open to this friend, but not to make_unique.
  return std::unique_ptr<Client>(new Client(std::move(s)));
}

}  // namespace vantorel::census
