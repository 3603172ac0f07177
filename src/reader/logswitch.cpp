/*
 * Sorts log paths by their names and folders, and decides from successive size snapshots when to
 * follow another log. Check measures growth from one call to the next, so it needs all logs in
 * each snapshot. A log that grew while the current one was busy is not remembered as a candidate:
 * it must grow again in a later check to be taken.
 */
#include "reader/logswitch.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/strings.h"

namespace vantorel::reader {
namespace {

using namespace std::chrono_literals;

// Both constants must stay lower case, because they are compared with lowered names.
constexpr std::string_view kPrefix = "eq2log_";
constexpr std::string_view kSuffix = ".txt";
// A log that was not there when the current one went quiet and is already
// larger than this is followed from its end, not replayed.
constexpr int64_t kReplayLimit = 65536;

std::string_view baseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A log missing from the snapshot counts as 0 bytes, so the whole size of a new log is growth.
int64_t sizeIn(const Sizes& m, const std::string& path) {
  auto it = m.find(path);
  return it == m.end() ? 0 : it->second;
}

}  // namespace

bool IsCharacterLog(std::string_view path) {
  std::string lower = core::ToLowerText(baseName(path));
  return core::HasPrefix(lower, kPrefix) && core::HasSuffix(lower, kSuffix);
}

bool IsArchivedLog(std::string_view path) {
  std::string lower = core::ToLowerText(baseName(path));
  if (!core::HasPrefix(lower, kPrefix) || !core::HasSuffix(lower, kSuffix)) return false;
  std::string_view stem(lower);
  stem.remove_suffix(kSuffix.size());
  return stem.find('.') != std::string_view::npos;
}

std::string DerivePlayerNameFromFilename(std::string_view path) {
  std::string_view base = baseName(path);
  // Only the prefix is lowered for the test, so the returned name keeps its own case.
  if (base.size() < kPrefix.size() || core::ToLowerText(base.substr(0, kPrefix.size())) != kPrefix) {
    return "";
  }
  std::string_view rest = base.substr(kPrefix.size());
  return std::string(rest.substr(0, rest.find('.')));
}

std::string ServerFromPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    // Empty parts are dropped, so "Logs//Halls//x.txt" splits like "Logs/Halls/x.txt".
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  size_t n = parts.size();
  if (n >= 3 && core::EqualFold(parts[n - 3], "logs")) return std::string(parts[n - 2]);
  return "";
}

std::unique_ptr<LogSwitcher> NewLogSwitcher(std::string current, const Sizes& sizes, core::Time now) {
  // The constructor is private and open to this friend only, so std::make_unique could not call
  // it.
  std::unique_ptr<LogSwitcher> s(new LogSwitcher());
  s->Current = std::move(current);
  s->IdleAfter = 10s;
  s->MainIdle = 30s;
  s->sizes_ = sizes;
  s->quietSizes_ = sizes;
  // Quiet time counts from the start, as if the current log had just grown.
  s->lastGrowth_ = now;
  return s;
}

bool LogSwitcher::IsMain(std::string_view path) const {
  auto it = Mains.find(ServerFromPath(path));
  // An empty main name counts as no entry; otherwise it would equal the empty name derived from
  // "eq2log_.txt".
  if (it == Mains.end() || it->second.empty()) return false;
  return core::EqualFold(DerivePlayerNameFromFilename(path), it->second);
}

SwitchDecision LogSwitcher::Check(const Sizes& sizes, core::Time now) {
  // The new snapshot is stored before any return, so the next call compares with this one even
  // when nothing switches.
  Sizes prev = std::exchange(sizes_, sizes);

  if (auto cur = sizes.find(Current); cur != sizes.end() && cur->second > sizeIn(prev, Current)) {
    lastGrowth_ = now;
    quietSizes_ = sizes;
  }

  const core::Duration quiet = now - lastGrowth_;
  const bool current_is_main = IsMain(Current);
  const std::string current_server = ServerFromPath(Current);

  const std::string* best = nullptr;
  bool best_main = false;
  int64_t best_growth = 0;
  for (const auto& [path, size] : sizes) {
    if (path == Current || IsArchivedLog(path)) continue;
    const int64_t growth = size - sizeIn(prev, path);
    if (growth <= 0) continue;

    // The server is tested first, so a main on another server still waits for IdleAfter.
    bool main = false;
    core::Duration need = IdleAfter;
    if (ServerFromPath(path) != current_server) {
      need = IdleAfter;
    } else if (current_is_main) {
      need = MainIdle;
    } else if (IsMain(path)) {
      main = true;
      need = core::Duration::zero();
    }
    if (quiet < need) continue;
    // A main beats any other log; then the log that grew most. Ties keep the
    // first in path order.
    if (best == nullptr || (main && !best_main) || (main == best_main && growth > best_growth)) {
      best = &path;
      best_main = main;
      best_growth = growth;
    }
  }
  if (best == nullptr) return {};

  // A main can be taken while the current log grows, and then quietSizes_ already holds this
  // check's sizes. With a main going from 500 to 600 bytes, prev gives offset 500, while
  // quietSizes_ would give 600 and lose the new text.
  const Sizes& from = best_main ? prev : quietSizes_;
  const int64_t now_size = sizes.at(*best);
  int64_t offset = 0;
  if (auto it = from.find(*best); it != from.end()) {
    offset = it->second;
  } else if (now_size > kReplayLimit) {
    offset = now_size;
  }
  // A log cut from 5000 to 300 bytes is read from its start, as the old offset lies past its end.
  if (now_size < offset) offset = 0;

  SwitchDecision d{*best, offset, true};
  Current = *best;
  // The quiet time starts over, so after a switch at 12 s a log growing at 14 s has only 2 s of
  // quiet to count on.
  lastGrowth_ = now;
  quietSizes_ = sizes;
  return d;
}

}  // namespace vantorel::reader
