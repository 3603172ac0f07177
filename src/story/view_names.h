#ifndef VANTOREL_STORY_VIEW_NAMES_H_
#define VANTOREL_STORY_VIEW_NAMES_H_

// Tables keyed by the texts of one ledger's event views. A ledger keeps one
// copy of each distinct text, so these tables tell texts apart by address
// (models::ViewTextHash): a pass over a long fight then costs no string
// compare, lower-casing or allocation per event, only per distinct name.
// Only for texts of one ledger's views, read while that ledger lives.

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "models/ledger.h"

namespace vantorel::story {

// ViewMap maps one ledger's texts to values.
template <typename T>
using ViewMap = std::unordered_map<std::string_view, T, models::ViewTextHash, models::ViewTextEqual>;

// ViewPair is two texts of one ledger, such as a source and its ability.
using ViewPair = std::pair<std::string_view, std::string_view>;

struct ViewPairHash {
  size_t operator()(const ViewPair& p) const noexcept {
    const models::ViewTextHash hash;
    const size_t h = (hash(p.first) ^ 0x5bd1e995ULL) * 0x9E3779B97F4A7C15ULL;
    return h ^ hash(p.second) ^ (h >> 29);
  }
};
struct ViewPairEqual {
  bool operator()(const ViewPair& a, const ViewPair& b) const noexcept {
    const models::ViewTextEqual same;
    return same(a.first, b.first) && same(a.second, b.second);
  }
};

// ViewPairMap maps pairs of one ledger's texts to values.
template <typename T>
using ViewPairMap = std::unordered_map<ViewPair, T, ViewPairHash, ViewPairEqual>;

// ViewMemo answers a question about a name once per distinct text of the
// ledger and remembers the answer.
template <typename T>
class ViewMemo {
 public:
  explicit ViewMemo(std::function<T(std::string_view)> ask) : ask_(std::move(ask)) {}

  T operator()(std::string_view name) {
    auto it = known_.find(name);
    if (it == known_.end()) it = known_.emplace(name, ask_(name)).first;
    return it->second;
  }

 private:
  std::function<T(std::string_view)> ask_;
  ViewMap<T> known_;
};

}  // namespace vantorel::story

#endif  // VANTOREL_STORY_VIEW_NAMES_H_
