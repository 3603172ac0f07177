#ifndef VANTOREL_STORAGE_LINES_FILE_H_
#define VANTOREL_STORAGE_LINES_FILE_H_

#include <functional>
#include <string>
#include <vector>

#include "core/chunked.h"
#include "core/error.h"

struct libdeflate_compressor;  // libdeflate.h

// A fight's raw lines on disk: enc_NNN.log.gz.
namespace vantorel::storage::internal {

// LinesWriter writes lines files, each line followed by a line feed, as
// gzip, compressed from the list's own blocks. It keeps its compressor and
// output buffer from one file to the next, so
// a worker that writes many files does not make them anew each time. One
// thread at a time.
class LinesWriter {
 public:
  LinesWriter();
  LinesWriter(const LinesWriter&) = delete;
  LinesWriter& operator=(const LinesWriter&) = delete;
  ~LinesWriter();

  // helpers, when given, is asked between runs of lines how many threads
  // besides the caller's may compress the rest of a long fight side by
  // side (the file is the same either way); it is asked until it gives
  // some.
  core::Status Write(const std::string& path, const core::TextList& lines,
                     const std::function<int()>& helpers = {});

 private:
  libdeflate_compressor* compressor_;
  std::vector<std::string> parts_;  // each run's gzip member
  std::string scratch_;             // where the caller's thread compresses a run
};
// writeLines writes one lines file with a writer of its own.
core::Status writeLines(const std::string& path, const core::TextList& lines);
// readLines reads a gzip lines file into *lines; on an error after some
// lines the complete lines read so far stay. A line over 1 MiB is an error.
core::Status readLines(const std::string& path, std::vector<std::string>* lines);

}  // namespace vantorel::storage::internal

#endif  // VANTOREL_STORAGE_LINES_FILE_H_
