/*
 * Turns a session and an id into a fight, with its stored record when there is one. loadRef checks
 * the reference text and hands on to loadEncounter, which lays the record's title, kind and bosses
 * over the result of loadFight. loadFight looks up the record, then tries the tracker, the cache
 * and a parse already under way before it reads the stored lines through readStored and reparse.
 * One lock guards the cache, the running loads and the release timer, and dropped fights are moved
 * to local lists so that they are freed after the unlock.
 */
#include "web/fights.h"

#include <algorithm>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fmt/format.h>

#include "core/numbers.h"
#include "engine/reparse.h"
#include "models/naming.h"
#include "web/funcs.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kNoFight = "no fight in progress";
constexpr std::string_view kNotFound = "encounter not found";
constexpr std::string_view kNoCombat = "saved encounter has no combat";
constexpr std::string_view kSeveral =
    "several fights together have no single fight's events: open one of the fights";

// The store itself, read through its public face.
class StoreSavedFights final : public SavedFights {
 public:
  explicit StoreSavedFights(const storage::Manager& store) : store_(store) {}
  std::string SessionID() const override { return store_.SessionID(); }
  core::Result<storage::HeaderRef> Header(std::string_view session, int64_t id) const override {
    return store_.Header(session, id);
  }
  core::Result<storage::HeaderRef> ArchivedHeader(std::string_view session, int64_t id) const override {
    return store_.ArchivedHeader(session, id);
  }
  core::Status Lines(const storage::Header& h, std::vector<std::string>* lines) const override {
    return store_.Lines(h, lines);
  }

 private:
  const storage::Manager& store_;
};

}  // namespace

std::string encounterRefURL(std::string_view session, std::string_view ref) {
  return "/encounters/" + PathEscape(session) + "/" + PathEscape(ref);
}

std::string encounterURL(std::string_view session, int64_t id) {
  return encounterRefURL(session, std::to_string(id));
}

bool isZoneRef(std::string_view ref) { return ref.starts_with("zone-") || ref.starts_with("set-"); }

core::Status checkSession(std::string_view session) {
  if (!storage::ValidSessionID(session)) return core::Fail(std::string(kInvalidSession));
  return {};
}

std::unique_ptr<SavedFights> StoreFights(const storage::Manager& store) {
  return std::make_unique<StoreSavedFights>(store);
}

void releaseFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Parse and Release are later used without a test, so they get their defaults here; the other
// callbacks may stay empty and are tested at each use.
FightLoader::FightLoader(Options o) : o_(std::move(o)) {
  if (!o_.Parse) o_.Parse = engine::Reparse;
  if (!o_.Release) o_.Release = releaseFreedMemory;
}

// releaseTimer_ is the last member and so is destroyed first, which joins its thread; whatever
// Release captures has to live until then.
FightLoader::~FightLoader() = default;

core::Result<LoadedFight> FightLoader::loadFight(std::string_view session, int64_t id) const {
  if (session == "live") {
    engine::FightPtr open = o_.Tracker != nullptr ? o_.Tracker->GetCurrentSnapshot() : nullptr;
    if (open == nullptr) return core::Fail(std::string(kNoFight));
    return LoadedFight{std::move(open), nullptr};
  }
  // A session id reaches no store call unchecked: it becomes a path there.
  if (auto ok = checkSession(session); !ok) return std::unexpected(ok.error());
  storage::HeaderRef record;
  if (o_.Store != nullptr) {
    // Both lookup errors are dropped: a null record is no failure yet, as the tracker may still
    // hold the fight.
    auto h = o_.Store->Header(session, id);
    if (!h) h = o_.Store->ArchivedHeader(session, id);
    if (h) record = *h;
  }
  // A fight of the running session may not be on disk yet: the tracker
  // still holds the last ones it ended.
  if (o_.Tracker != nullptr && o_.Store != nullptr && session == o_.Store->SessionID()) {
    for (const engine::FightPtr& f : o_.Tracker->GetEncounters()) {
      if (f->ID == id) return LoadedFight{f, record};
    }
  }
  if (record == nullptr) return core::Fail(std::string(kNotFound));

  // Fight 7 of session "s" gets the key "s/7/false", or "s/7/true" when its record is archived, so
  // the two have separate entries.
  const std::string key = fmt::format("{}/{}/{}", session, id, record->Archived);
  std::promise<LoadResult> done;
  {
    // The cache lookup, the search of running loads and the new entry below share one hold of the
    // lock. With a gap between them, two callers could both miss and parse the same fight.
    std::unique_lock lock(mu_);
    for (const CachedEncounter& e : cache_) {
      if (e.key == key) return LoadedFight{e.enc, record};
    }
    if (auto it = loading_.find(key); it != loading_.end()) {
      // Copy the future before unlocking, because the thread that parses erases the map entry when
      // it is done.
      std::shared_future<LoadResult> wait = it->second;
      lock.unlock();
      if (o_.Waiting) o_.Waiting();
      const LoadResult& r = wait.get();
      if (!r) return std::unexpected(r.error());
      return LoadedFight{*r, record};
    }
    loading_.emplace(key, done.get_future().share());
  }
  LoadResult r = readStored(*record);
  std::vector<CachedEncounter> dropped;
  {
    std::lock_guard lock(mu_);
    // The key leaves loading_ and enters cache_ under one lock, so a caller arriving now finds the
    // fight in one of the two. After a failure it finds neither and parses anew.
    loading_.erase(key);
    if (r) {
      cache_.push_back(CachedEncounter{key, *r, record->Lines});
      trimCacheLocked(&dropped);
    }
  }
  done.set_value(r);
  if (!r) return std::unexpected(r.error());
  return LoadedFight{*r, record};
}

core::Result<LoadedFight> FightLoader::loadEncounter(std::string_view session, int64_t id) const {
  auto loaded = loadFight(session, id);
  if (loaded) loaded->Fight = asShown(loaded->Fight, loaded->Record.get());
  return loaded;
}

core::Result<LoadedFight> FightLoader::loadRef(std::string_view session, std::string_view ref) const {
  if (isZoneRef(ref)) return core::Fail(std::string(kSeveral));
  auto id = core::ParseInt(ref);
  if (!id) return core::Fail(std::string(kInvalidEncounterID));
  return loadEncounter(session, *id);
}

// Bosses stay empty unless the record's kind is "named", so a fight whose record now says
// otherwise loses the bosses it was parsed with.
engine::FightPtr FightLoader::asShown(const engine::FightPtr& fight, const storage::Header* record) const {
  if (fight == nullptr || record == nullptr) return fight;
  const std::string kind = record->FightKind();
  std::vector<std::string> bosses;
  const sides::Mobs mobs = o_.Mobs ? o_.Mobs() : sides::Mobs();
  if (mobs && kind == "named") {
    // Enemies are sorted by bytes and hold no "" or "Unknown".
    for (const std::string& name : fight->Enemies()) {
      const sides::BossReason why = mobs.Why(fight->Zone, name);
      if (why.Boss && why.Reason != "name") bosses.push_back(name);
    }
  }
  if (fight->Title == record->Title && fight->Kind == kind && fight->Bosses == bosses) return fight;
  // The fight may be shared by every reader: show a copy.
  auto shown = std::make_shared<models::Encounter>(*fight);
  shown->Title = record->Title;
  shown->Kind = kind;
  shown->Bosses = std::move(bosses);
  return shown;
}

core::Result<engine::FightPtr> FightLoader::readStored(const storage::Header& h) const {
  auto parsed = reparse(h);
  if (!parsed) return core::Fail(core::Wrap("could not read saved encounter: ", parsed.error()));
  if (*parsed == nullptr) return core::Fail(std::string(kNoCombat));
  // Fights are handed out read-only, so the id, title and classes are set on a copy.
  auto f = std::make_shared<models::Encounter>(**parsed);
  f->ID = h.ID;
  if (!h.Title.empty()) f->Title = h.Title;
  // Saved lines hold no roster rows: the classes they stated come with the
  // record.
  if (f->Classes.empty()) f->Classes = h.Classes.Get();
  return engine::FightPtr(std::move(f));
}

core::Result<engine::FightPtr> FightLoader::reparse(const storage::Header& h) const {
  if (o_.Store == nullptr) return core::Fail(std::string(kNotFound));
  std::vector<std::string> lines;
  if (auto st = o_.Store->Lines(h, &lines); !st) return std::unexpected(st.error());
  std::vector<std::string> proven = h.Players.Get();
  if (o_.KnownPlayers) {
    for (std::string& name : o_.KnownPlayers(h.Server)) proven.push_back(std::move(name));
  }
  const regex::Options options = o_.ParseOptions ? o_.ParseOptions() : regex::Options();
  const sides::Mobs mobs = o_.Mobs ? o_.Mobs() : sides::Mobs();
  // The time-out the fight was recorded with, not today's setting.
  const auto timeout = std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(h.TimeoutSec));
  return o_.Parse(lines, h.Player, h.Zone, timeout, h.Allies.Get(), proven, mobs, options);
}

std::vector<std::string> FightLoader::CachedKeys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> keys;
  for (const CachedEncounter& e : cache_) keys.push_back(e.key);
  return keys;
}

// Callers end the prefix with a slash: "s/1/" matches "s/1/false" but not "s/10/false".
void FightLoader::evictPrefix(const std::string& prefix, bool armAlways) const {
  std::vector<CachedEncounter> dropped;  // freed after the lock is released
  std::lock_guard lock(mu_);
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->key.starts_with(prefix)) {
      dropped.push_back(std::move(*it));
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
  if (armAlways || !dropped.empty()) releaseSoonLocked();
}

void FightLoader::evictFight(std::string_view session, int64_t id) const {
  evictPrefix(fmt::format("{}/{}/", session, id), true);
}

void FightLoader::evictSession(std::string_view session) const { evictPrefix(fmt::format("{}/", session), false); }

void FightLoader::evictAll() const {
  std::deque<CachedEncounter> dropped;  // freed after the lock is released
  std::lock_guard lock(mu_);
  dropped.swap(cache_);
  releaseSoonLocked();
}

// Drops from the front until both limits hold or one entry is left. With 500,000 and 1,500,000
// lines the sum of 2,000,000 is over the limit, so the first goes; the second is still over it but
// stays, being the last.
void FightLoader::trimCacheLocked(std::vector<CachedEncounter>* dropped) const {
  int64_t lines = 0;
  for (const CachedEncounter& e : cache_) lines += e.lines;
  const size_t before = dropped->size();
  while (cache_.size() > 1 && (cache_.size() > kCacheFights || lines > kCacheLines)) {
    lines -= cache_.front().lines;
    dropped->push_back(std::move(cache_.front()));
    cache_.pop_front();
  }
  if (dropped->size() > before) releaseSoonLocked();
}

void FightLoader::releaseSoonLocked() const {
  if (releaseTimer_ == nullptr) releaseTimer_ = std::make_unique<ReleaseTimer>(o_.ReleaseDelay, o_.Release);
  releaseTimer_->Arm();
}

FightLoader::ReleaseTimer::ReleaseTimer(std::chrono::steady_clock::duration delay, std::function<void()> fn)
    : delay_(delay), fn_(std::move(fn)) {}

// Both waits in run take the stop token and wake at once. A release still waiting for its time is
// skipped; one already running finishes before join returns.
FightLoader::ReleaseTimer::~ReleaseTimer() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void FightLoader::ReleaseTimer::Arm() {
  {
    std::lock_guard lock(mu_);
    due_ = std::chrono::steady_clock::now() + delay_;
    armed_ = true;
    // The first call needs no notify: the new thread blocks on mu_ until this scope ends and then
    // sees armed_ set.
    if (!thread_.joinable()) {
      thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
      return;
    }
  }
  cv_.notify_all();
}

void FightLoader::ReleaseTimer::run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (!armed_) {
      cv_.wait(lock, stop, [this] { return armed_; });
      continue;
    }
    // A later Arm moves the due time; wait again until it holds still.
    const auto due = due_;
    // With a 15 s delay, arms at 0 s and 10 s give one call at 25 s: the second moves due_, the
    // predicate turns true and the loop waits anew. False means that the time came or a stop was
    // requested, which the next line tells apart.
    if (cv_.wait_until(lock, stop, due, [this, due] { return due_ != due; })) continue;
    if (stop.stop_requested()) return;
    // Cleared before the call, so that an Arm arriving while fn_ runs sets it again and gets a
    // release of its own.
    armed_ = false;
    // Arm is called with the loader's lock held, so keeping this one during fn_ would stall
    // callers of the loader.
    lock.unlock();
    fn_();
    lock.lock();
  }
}

}  // namespace vantorel::web
