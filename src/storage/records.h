#ifndef VANTOREL_STORAGE_RECORDS_H_
#define VANTOREL_STORAGE_RECORDS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "storage/shared.h"

// The session store's records: what it keeps of each saved fight and
// session, and how its saving is sized.
namespace vantorel::storage {

// ClassMap is a record's class ids by combatant name. A fight's classes are
// those the log stated in the session so far, so most records of a session
// carry the same map.
using ClassMap = Shared<std::map<std::string, std::string, std::less<>>>;
// NameList is a record's sorted list of names.
using NameList = Shared<std::vector<std::string>>;

// Header is one saved fight's record in its session's index.json. Records
// handed out are shared and read-only: an edit makes a new record.
struct Header {
  int64_t ID = 0;
  std::string SessionID;
  std::string Title;
  std::string Kind;  // "named", "trash" or "" as the engine left it
  std::string Zone;
  core::Time ZoneEntered;
  std::string Player;
  std::string Server;
  core::Time StartTime;
  core::Time EndTime;
  double DurationSec = 0;
  double TimeoutSec = 0;
  double Damage = 0;  // the allies' sums
  double Heal = 0;
  int64_t Kills = 0;
  int64_t Deaths = 0;
  NameList Allies;   // sorted
  NameList Players;  // proven players who took part, sorted
  // The class id the log stated for a combatant (a roster row), by name.
  ClassMap Classes;
  NameList Enemies;  // up to 12 named mobs plus every boss, sorted
  std::vector<std::string> StatNames;  // older versions only
  bool HasStats = false;
  bool StatMon = false;  // older versions only
  int64_t Insights = 0;
  int64_t Lines = 0;
  int64_t Keeps = 0;  // 1: the lines include the story's kept lines
  std::string File;   // "enc_NNN.log.gz"; informative only, never a path
  bool Kept = false;
  bool Archived = false;  // describes a fight whose files lie in the archive
  std::string ArchiveTag;
  std::string ArchiveNotes;
  std::string Note;

  // Kept or Archived.
  bool IsKept() const { return Kept || Archived; }
  // Note, or else ArchiveNotes.
  const std::string& UserNote() const { return Note.empty() ? ArchiveNotes : Note; }
  // Kind, or else "named" or "trash" by the look of the title.
  std::string FightKind() const;
  // Damage over DurationSec; 0 when DurationSec is not above 0.
  double DPS() const;
  // The fight carries the log owner's own stats.
  bool OwnerStats() const { return StatMon || (HasStats && StatNames.empty()); }

  bool operator==(const Header&) const = default;
};

using HeaderRef = std::shared_ptr<const Header>;

// RecordSharing hands out the shared parts of records (their group, class
// map and enemies), so that records read or made by one holder share them
// where they are equal.
struct RecordSharing {
  Sharer<ClassMap::Value> Classes;
  Sharer<NameList::Value> Allies;
  Sharer<NameList::Value> Players;
  Sharer<NameList::Value> Enemies;

  // Share gives h's shared parts as their recent equals.
  void Share(Header& h);
};

// SessionInfo is session.json of an imported session.
struct SessionInfo {
  bool Imported = false;
  std::string Source;  // the imported log file's name
  std::string Player;
  std::string Server;
  core::Time ImportedAt;

  bool operator==(const SessionInfo&) const = default;
};

// Session is one listed session.
struct Session {
  std::string ID;
  int64_t Encounters = 0;
  core::Time Start;  // earliest fight start; zero without fights
  core::Time End;    // latest fight end
  core::Time ModTime;  // the folder's; the listing's time for the running session
  bool Imported = false;
  std::string Source;
  std::string Server;
  std::vector<std::string> Zones;  // distinct, non-empty, by first appearance

  // The zones line: zone names without their instance, repeats dropped;
  // more than two give the first two and " +N more".
  std::string ZoneLabel() const;
};

// Saved is a listed session with its display records. Gone marks a group
// of archived fights whose session folder no longer exists.
struct Saved : Session {
  std::vector<HeaderRef> Headers;
  bool Gone = false;
};

// Span is one saved fight, for matching imported fights against.
struct Span {
  std::string SessionID;
  int64_t ID = 0;
  std::string Title;  // the display title
  std::string Zone;
  NameList Enemies;
  core::Time Start;
  core::Time End;
  bool HasStats = false;  // the record's OwnerStats
  int64_t Keeps = 0;
  std::string Player;
};

// SaveStatus tells whether saves failed. Failed: how many fights were not
// saved and are no longer tried (each counted once): those whose files
// could not be written, and those written but not named by the index
// because its last write failed; LastError: the text of the failure of the
// latest such fight. Waiting: the fights whose save failed and waits to be
// tried again; Reason: the latest of their failures.
struct SaveStatus {
  int64_t Failed = 0;
  std::string LastError;
  int64_t Waiting = 0;
  std::string Reason;

  // "N fights not saved yet: <reason>" while fights wait; empty otherwise.
  std::string Unsaved() const;
};

// ValidSessionID accepts 1 to 64 ASCII letters, digits, '_' and '-'. Every
// session id from outside is checked with it before it becomes a path.
bool ValidSessionID(std::string_view id);

// SaveLimits size the saving: how many workers write fights at once, and
// how much may wait for them before Save waits in turn.
struct SaveLimits {
  // Workers writing fights side by side; 0 gives one per core this process
  // may run on, less the one that reads the log, at least one and at most
  // three.
  int Workers = 0;
  // The queue is full at this many fights, or when the next would bring
  // the estimated size of the fights queued and of those the workers are
  // writing above QueuedBytes: while the workers lag, both wait in memory
  // together. With nothing queued or being written any fight goes in,
  // however large. Less room makes a batch run wait on the saves more
  // often; more lets the peak rise with the night's length, as more long
  // fights come together.
  size_t Queued = 64;
  size_t QueuedBytes = size_t{12} << 20;
  // A fight whose save failed stays queued and is tried again after
  // RetryDelay, twice as long after each further failure, at most
  // RetryMax. It keeps its room in the queue: a Save that finds no room
  // gives up the oldest such fight instead of waiting for a disk that may
  // stay full.
  core::Duration RetryDelay = std::chrono::seconds(2);
  core::Duration RetryMax = std::chrono::minutes(1);
  // While fights are saved, index.json is written whole at most this often
  // (the first saved fight writes it at once); the fights between go to the
  // journal. Zero or less writes it after every fight, without a journal.
  core::Duration IndexEvery = std::chrono::seconds(5);
};

}  // namespace vantorel::storage

#endif  // VANTOREL_STORAGE_RECORDS_H_
