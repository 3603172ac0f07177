#ifndef VANTOREL_STORAGE_SHARED_H_
#define VANTOREL_STORAGE_SHARED_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace vantorel::storage {

// Shared is a read-only container whose copies share one stored value. A
// session's records mostly repeat the same group and the same class map
// fight after fight: handed out by one Sharer, equal values are one in
// memory instead of a copy per record, which a long night's records would
// otherwise hold by the thousand.
template <typename T>
class Shared {
 public:
  using Value = T;
  using value_type = typename T::value_type;
  using const_iterator = typename T::const_iterator;
  using iterator = const_iterator;

  Shared() = default;
  // A value of its own (none kept when empty). Implicit, as a container
  // stands for its read-only form wherever a record is filled in.
  Shared(T value) {  // NOLINT(google-explicit-constructor)
    if (!value.empty()) value_ = std::make_shared<const T>(std::move(value));
  }
  Shared(std::initializer_list<value_type> items) : Shared(T(items)) {}

  // The value itself; an empty one when there is none.
  const T& Get() const {
    static const T kNone;
    return value_ == nullptr ? kNone : *value_;
  }
  const_iterator begin() const { return Get().begin(); }
  const_iterator end() const { return Get().end(); }
  bool empty() const { return value_ == nullptr; }
  size_t size() const { return value_ == nullptr ? 0 : value_->size(); }
  const value_type& operator[](size_t i) const { return *std::next(begin(), static_cast<std::ptrdiff_t>(i)); }
  template <typename K>
  const_iterator find(const K& key) const {
    return Get().find(key);
  }
  bool contains(std::string_view key) const { return Get().contains(key); }
  // Shares tells whether both hold the very same (non-empty) value.
  bool Shares(const Shared& other) const { return value_ != nullptr && value_ == other.value_; }

  friend bool operator==(const Shared& a, const Shared& b) { return a.value_ == b.value_ || a.Get() == b.Get(); }

 private:
  std::shared_ptr<const T> value_;  // never empty
};

// Sharer hands out Shared values so that equal ones share their storage: a
// value equal to one of the few it handed out last is given as that one.
// Any thread may call it; its lock is taken alone.
template <typename T>
class Sharer {
 public:
  // Share gives a recent value equal to v in its place, else v (kept as
  // recent).
  Shared<T> Share(Shared<T> v) {
    if (v.empty()) return v;
    std::lock_guard lock(mu_);
    if (auto found = findLocked(v.Get())) return *std::move(found);
    addLocked(v);
    return v;
  }

 private:
  // A recent one that equals v, moved to the front; none when there is none.
  std::optional<Shared<T>> findLocked(const T& v) {
    for (auto it = recent_.begin(); it != recent_.end() && !it->empty(); ++it) {
      if (it->Get() != v) continue;
      std::rotate(recent_.begin(), it, std::next(it));
      return recent_.front();
    }
    return std::nullopt;
  }
  void addLocked(const Shared<T>& v) {
    std::rotate(recent_.begin(), std::prev(recent_.end()), recent_.end());
    recent_.front() = v;
  }

  // A few, since a fight that some of the session's people sat out has a
  // smaller group, and fights with and without them may come in turns.
  static constexpr size_t kRecent = 4;
  std::mutex mu_;
  std::array<Shared<T>, kRecent> recent_;  // the latest used first
};

}  // namespace vantorel::storage

#endif  // VANTOREL_STORAGE_SHARED_H_
