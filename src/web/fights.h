#ifndef VANTOREL_WEB_FIGHTS_H_
#define VANTOREL_WEB_FIGHTS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "engine/fight_reader.h"
#include "regex/parser.h"
#include "sides/mobs.h"
#include "storage/storage.h"

// Fight references and the fight loader. Every page and data route of the
// encounter browser names a fight by two path segments,
// /encounters/{session}/{ref}: "live" and anything for the fight in
// progress, or a saved session id and a decimal fight id ("zone-<id>" and
// "set-<ids>" name several fights together). The loader turns such a name
// into a fight: the open one, one the tracker still holds, one kept in a
// small cache, or a saved fight parsed again from its stored lines.
namespace vantorel::web {

// encounterRefURL gives "/encounters/<session>/<ref>", each segment
// escaped as a path segment.
std::string encounterRefURL(std::string_view session, std::string_view ref);
// encounterURL is the address of one saved fight.
std::string encounterURL(std::string_view session, int64_t id);
// isZoneRef: the reference names a zone run or a picked set ("zone-",
// "set-").
bool isZoneRef(std::string_view ref);

// The texts of the loader's refusals that callers tell apart: a bad
// reference is the caller's fault (400), the rest a fight not found (404).
inline constexpr std::string_view kInvalidSession = "invalid session";
inline constexpr std::string_view kInvalidEncounterID = "invalid encounter id";

// checkSession lets a session id from a URL through only when it is a
// valid store session id; otherwise the error "invalid session". Every
// handler passes a session it was given through it before any store call.
core::Status checkSession(std::string_view session);

// SavedFights is the session store as the loader reads it.
class SavedFights {
 public:
  virtual ~SavedFights() = default;
  // SessionID is the running session's id.
  virtual std::string SessionID() const = 0;
  // Header and ArchivedHeader find a fight's record in its session or in
  // the archive of older versions.
  virtual core::Result<storage::HeaderRef> Header(std::string_view session, int64_t id) const = 0;
  virtual core::Result<storage::HeaderRef> ArchivedHeader(std::string_view session, int64_t id) const = 0;
  // Lines reads a saved fight's raw lines.
  virtual core::Status Lines(const storage::Header& h, std::vector<std::string>* lines) const = 0;
};

// StoreFights reads the session store, which must outlive it.
std::unique_ptr<SavedFights> StoreFights(const storage::Manager& store);

// ReparseFunc parses saved lines into one fight (engine::Reparse).
using ReparseFunc = std::function<engine::FightPtr(
    std::span<const std::string> lines, std::string_view player, std::string_view zone, core::Duration timeout,
    const std::vector<std::string>& allies, const std::vector<std::string>& proven, const sides::Mobs& mobs,
    const regex::Options& options)>;

// LoadedFight is a fight and its saved record (none for the fight in
// progress). Both are shared and read-only.
struct LoadedFight {
  engine::FightPtr Fight;
  storage::HeaderRef Record;
};

// releaseFreedMemory hands memory the allocator keeps free back to the
// system, where the allocator can.
void releaseFreedMemory();

// FightLoader loads fights and keeps the last few saved fights it parsed:
// at most kCacheFights, and at most kCacheLines raw lines summed over them,
// though the newest always stays. Entries leave in the order they came (a
// hit does not renew one). One parse runs per fight at a time: callers of
// a fight being parsed wait for that parse; different fights parse side by
// side. A failed parse is not kept. Memory freed by dropped entries goes
// back to the system ReleaseDelay after the last drop.
//
// Any thread may call it. Its one lock guards the cache and the loads
// under way; it is never held while reading or parsing. The timer's lock
// is taken after it.
class FightLoader {
 public:
  static constexpr size_t kCacheFights = 4;
  static constexpr int64_t kCacheLines = 1'200'000;

  struct Options {
    const engine::FightReader* Tracker = nullptr;  // may be absent
    const SavedFights* Store = nullptr;            // may be absent
    // The players remembered for a server; may be empty.
    std::function<std::vector<std::string>(std::string_view server)> KnownPlayers;
    // The boss marks in force; may be empty (no marks).
    std::function<sides::Mobs()> Mobs;
    // The parse options in force; when empty, the defaults.
    std::function<regex::Options()> ParseOptions;
    ReparseFunc Parse;               // empty: engine::Reparse
    std::function<void()> Release;   // empty: releaseFreedMemory
    // Called when a caller starts to wait for the parse another caller
    // runs of the same fight; may be empty (tests watch for it).
    std::function<void()> Waiting;
    std::chrono::steady_clock::duration ReleaseDelay = std::chrono::seconds(15);
  };

  explicit FightLoader(Options o);
  ~FightLoader();
  FightLoader(const FightLoader&) = delete;
  FightLoader& operator=(const FightLoader&) = delete;

  // loadFight gives a fight by session and id: "live" gives a snapshot of
  // the open fight ("no fight in progress"); a session id that is not
  // valid gives "invalid session" before the store is asked; a fight of
  // the running session the tracker still holds comes from memory;
  // otherwise its record must exist ("encounter not found") and the fight
  // comes from the cache or from readStored.
  core::Result<LoadedFight> loadFight(std::string_view session, int64_t id) const;
  // loadEncounter is loadFight with the fight as asShown shows it.
  core::Result<LoadedFight> loadEncounter(std::string_view session, int64_t id) const;
  // loadRef loads a single fight by its reference segment: zone runs and
  // picked sets are refused ("several fights together have no single
  // fight's events: open one of the fights"), anything but a decimal id
  // gives "invalid encounter id".
  core::Result<LoadedFight> loadRef(std::string_view session, std::string_view ref) const;
  // asShown gives the fight with the title, kind and bosses its record
  // now has: the fight itself when they agree, else a copy.
  engine::FightPtr asShown(const engine::FightPtr& fight, const storage::Header* record) const;
  // readStored parses a saved fight again and gives it its record's id and
  // title. Errors: "could not read saved encounter: <cause>", "saved
  // encounter has no combat".
  core::Result<engine::FightPtr> readStored(const storage::Header& h) const;
  // reparse parses a saved fight's lines as it was recorded (its time-out,
  // allies and players, the known players of its server) with the parse
  // options in force; null when the lines hold no fight.
  core::Result<engine::FightPtr> reparse(const storage::Header& h) const;

  // CachedKeys lists the cache's keys, oldest first.
  std::vector<std::string> CachedKeys() const;
  // evictFight drops a fight's cached copies (its saved copy changed or
  // is gone) and arms the delayed memory release.
  void evictFight(std::string_view session, int64_t id) const;
  // evictSession drops every cached fight of a session (deleted) and, when
  // it dropped any, arms the delayed memory release.
  void evictSession(std::string_view session) const;
  // evictAll empties the cache (the parse options changed, so every saved
  // fight is parsed again when next opened) and arms the delayed memory
  // release.
  void evictAll() const;

 private:
  using LoadResult = core::Result<engine::FightPtr>;
  struct CachedEncounter {
    std::string key;
    engine::FightPtr enc;
    int64_t lines = 0;
  };
  // A one-shot timer: Arm (re)starts its delay; it calls Release once the
  // delay passes without another Arm.
  class ReleaseTimer {
   public:
    ReleaseTimer(std::chrono::steady_clock::duration delay, std::function<void()> fn);
    ~ReleaseTimer();
    void Arm();

   private:
    void run(std::stop_token stop);
    const std::chrono::steady_clock::duration delay_;
    const std::function<void()> fn_;
    std::mutex mu_;
    std::condition_variable_any cv_;
    std::chrono::steady_clock::time_point due_;
    bool armed_ = false;
    std::jthread thread_;  // started at the first Arm
  };

  // evictPrefix drops every cached fight whose key starts with prefix; it
  // arms the delayed release always, or only when it dropped any.
  void evictPrefix(const std::string& prefix, bool armAlways) const;
  // Both called with mu_ held; trimCacheLocked moves the dropped entries to
  // *dropped, so that they are freed after the lock is released.
  void trimCacheLocked(std::vector<CachedEncounter>* dropped) const;
  void releaseSoonLocked() const;

  Options o_;
  mutable std::mutex mu_;  // cacheMu: guards what follows
  mutable std::deque<CachedEncounter> cache_;
  mutable std::map<std::string, std::shared_future<LoadResult>, std::less<>> loading_;
  mutable std::unique_ptr<ReleaseTimer> releaseTimer_;
};

struct Request;

// loadForData loads the single fight a data route names by its session and
// id path values; "live" is the running session. An error is the text to
// answer with 404.
core::Result<LoadedFight> loadForData(const FightLoader& fights, const Request& r);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FIGHTS_H_
