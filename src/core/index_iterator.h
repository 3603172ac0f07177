#ifndef VANTOREL_CORE_INDEX_ITERATOR_H_
#define VANTOREL_CORE_INDEX_ITERATOR_H_

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace vantorel::core {

// IndexIterator walks a store by position, for ranges that end at a length
// fixed when the range was made (the append-only lists, whose stores go on
// growing while they are read): *it is Read{}(store, i). Iterators of one
// range compare by position alone.
template <typename Store, typename Read>
class IndexIterator {
 public:
  using reference = decltype(Read{}(std::declval<const Store&>(), size_t{}));
  using value_type = std::remove_cvref_t<reference>;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::forward_iterator_tag;

  IndexIterator() = default;
  IndexIterator(const Store* store, size_t i) : store_(store), i_(i) {}

  reference operator*() const { return Read{}(*store_, i_); }
  auto operator->() const
    requires std::is_lvalue_reference_v<reference>
  {
    return &**this;
  }
  IndexIterator& operator++() {
    ++i_;
    return *this;
  }
  IndexIterator operator++(int) {
    IndexIterator old = *this;
    ++i_;
    return old;
  }
  bool operator==(const IndexIterator& o) const { return i_ == o.i_; }

 private:
  const Store* store_ = nullptr;
  size_t i_ = 0;
};

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_INDEX_ITERATOR_H_
