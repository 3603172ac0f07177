#ifndef VANTOREL_STORAGE_SIDE_H_
#define VANTOREL_STORAGE_SIDE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "regex/parser.h"

// Side files: beside each saved fight's lines, a small zip that caches the
// fight's totals, so that sums over many fights need not parse their lines
// again. Its entries, DEFLATE-compressed at level 1 with no modification
// time, each one compact JSON value and a line feed:
//   "stamp.json"   the Stamp the totals were made with
//   "totals.json"  the totals (totals::Fight)
// A side file whose stamp differs from the current one is not used.
namespace vantorel::storage {

// MadeWith is what cached totals are made with: the program's version and
// the parse options in force (none when unknown).
struct MadeWith {
  std::string App;
  std::optional<regex::Options> Options;
};

// Stamp is what a side file's totals were made with. Options holds the
// parse options as compact JSON, "" when absent.
struct Stamp {
  int64_t Format = 0;  // side-file format: 1
  int64_t Totals = 0;  // totals format: 3
  std::string App;
  std::string Options;

  bool operator==(const Stamp&) const = default;
};

namespace internal {

inline constexpr int64_t kSideFormat = 1;
inline constexpr int64_t kTotalsFormat = 3;

// The current stamp: format 1, totals 3, and what Made gives when set.
Stamp currentStamp(const std::function<MadeWith()>& made);
// The parse options as compact JSON, keys in the record's order.
std::string optionsJSON(const regex::Options& o);
// Two stamps are the same when every field is equal (options byte for
// byte).
inline bool same(const Stamp& a, const Stamp& b) { return a == b; }

std::string encodeStamp(const Stamp& s);
core::Result<Stamp> decodeStamp(std::string_view json);

// sideBytes builds the zip in memory (the stamp first, then the entries,
// each given as its JSON text without a line end) and gives its bytes.
core::Result<std::string> sideBytes(const Stamp& stamp, std::vector<std::pair<std::string, std::string>> entries);
// writeSide builds the zip in memory (the stamp first, then the entries,
// each given as its JSON text without a line end) and writes it atomically,
// making its folder first.
core::Status writeSide(const std::string& path, const Stamp& stamp,
                       std::vector<std::pair<std::string, std::string>> entries);
// readSide reads the stamp into *stamp and returns the named entry's text.
core::Result<std::string> readSide(const std::string& path, std::string_view name, Stamp* stamp);

}  // namespace internal

}  // namespace vantorel::storage

#endif  // VANTOREL_STORAGE_SIDE_H_
