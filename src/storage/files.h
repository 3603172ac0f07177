#ifndef VANTOREL_STORAGE_FILES_H_
#define VANTOREL_STORAGE_FILES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "atomicfile/atomicfile.h"
#include "core/error.h"
#include "core/time.h"
#include "models/encounter.h"
#include "storage/records.h"

namespace vantorel::core {
struct JSONProblem;  // core/json_record.h
}  // namespace vantorel::core

// The file routines shared by the store's units: where its files lie, how
// its records are written and read, and its writes. See storage.h for the
// layout.
namespace vantorel::storage::internal {

// Files are written with this mode; folders get 0755.
inline constexpr mode_t kFileMode = 0644;


// The name stem of a fight's files in its session's folder ("enc_007") and
// in the archive ("<session>_enc_007").
std::string sessionStem(int64_t id);
std::string archiveStem(std::string_view session, int64_t id);

// Folders under the base folder; session ids must be valid already.
std::string sessionsDir(const std::string& base);
std::string sessionDir(const std::string& base, std::string_view session);
std::string archiveDir(const std::string& base);
std::string inDir(const std::string& dir, std::string_view name);

// sessionFolderOK refuses a session folder that exists but is not a real
// folder directly inside the sessions folder (a symbolic link, say): the
// store neither reads nor changes what such a path leads to. A missing
// folder passes; what is looked for in it is then not found. The session id
// must be valid already.
core::Status sessionFolderOK(const std::string& base, std::string_view session);

// The stem of a record's files in its folder: the archive when the record
// is Archived, else its session's folder; "invalid session id %q" when its
// SessionID fails ValidSessionID, and the error of sessionFolderOK. Only
// the session id and fight id count.
core::Result<std::string> fileStem(const std::string& base, const Header& h);
// The record's side file: its file stem with ".side.zip".
core::Result<std::string> sidePath(const std::string& base, const Header& h);

// The store's wording of a stored value that does not fit its field:
// "field %q: want <what>", or the field's name with the cause of a time
// that does not parse.
core::Error fieldError(const core::JSONProblem& p);

// The journal's file name beside index.json.
inline constexpr std::string_view kJournal = "index.journal";

// Encodes records as index.json (indented, final line end); decodes them
// (null reads as no records; unknown keys are ignored). The records read
// together share their equal parts, as do those a journal folds in.
std::string encodeHeaders(const std::vector<Header>& records);
// One record as it stands in the index's list; writeRecords hands the list
// of records to write a few records at a time, the same text as
// encodeHeaders gives.
std::string encodeRecord(const Header& record);
void writeRecords(const std::vector<HeaderRef>& records, const std::function<void(std::string_view)>& write);
core::Result<std::vector<Header>> decodeHeaders(std::string_view json);
// One record as a line of the journal: compact, with its line end.
std::string journalLine(const Header& record);
// foldJournal folds a journal's text into records (see the layout above).
void foldJournal(std::string_view journal, std::vector<Header>* records);
// readIndexFolder reads a session folder's index.json with its journal
// folded in. Without either file, the error of the missing index.json.
core::Result<std::vector<Header>> readIndexFolder(const std::string& dir);

// newHeader builds a fight's record; sharing, when given, hands out its
// shared parts.
Header newHeader(const models::Encounter& fight, std::string_view player, core::Duration timeout,
                 std::string_view session, RecordSharing* sharing = nullptr);

// atomicWrite writes the whole content through the atomic file write,
// making the folder first.
core::Status atomicWrite(const std::string& path, std::string_view content);
// atomicWriteWith is atomicWrite of the bytes fill hands to its sink, for
// a file written a piece at a time rather than held whole.
core::Status atomicWriteWith(const std::string& path, const std::function<void(const atomicfile::Sink&)>& fill);
// cacheWrite is atomicWrite without the sync to disk, for side files: one
// that a power cut left damaged is summed again when it is next read.
core::Status cacheWrite(const std::string& path, std::string_view content);

// The stored form of SessionInfo (session.json).
std::string encodeInfo(const SessionInfo& info);
core::Result<SessionInfo> decodeInfo(std::string_view text);
// readInfo reads a session folder's session.json.
core::Result<SessionInfo> readInfo(const std::string& dir);

// "invalid session id %q".
core::Error invalidSession(std::string_view id);
// A file's modification time; none when it cannot be read.
core::Time timeOfStat(const struct stat& st);
std::optional<core::Time> modTime(const std::string& path);
// The names of the folders in a folder (symbolic links not followed), in
// name order.
core::Result<std::vector<std::string>> listDirs(const std::string& path);
// The end of a saved fight: its end, or its start plus its duration.
core::Time fightEnd(const Header& h);

}  // namespace vantorel::storage::internal

#endif  // VANTOREL_STORAGE_FILES_H_
