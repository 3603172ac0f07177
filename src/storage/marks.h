#ifndef VANTOREL_STORAGE_MARKS_H_
#define VANTOREL_STORAGE_MARKS_H_

#include <string>
#include <vector>

#include "core/error.h"
#include "storage/storage.h"

// The older archive: archive/index.json holds records (Header) of fights
// that older versions copied out of their sessions. Each names its fight by
// (SessionID, ID); when Archived is set its files lie in the archive as
// "<session id>_enc_NNN.log.gz" and ".side.zip", otherwise in the session's
// folder. A record of a fight that still exists in its session is that
// fight's keep mark. The store reads the archive, rewrites its index when
// the user changes or deletes such a fight, and never adds to it. The
// operations themselves are Manager's (storage.h).
namespace vantorel::storage::internal {

std::string archiveIndexPath(const std::string& base);
// readArchive reads the archive's records; a missing index is an empty
// archive.
core::Result<std::vector<Header>> readArchive(const std::string& base);

}  // namespace vantorel::storage::internal

#endif  // VANTOREL_STORAGE_MARKS_H_
