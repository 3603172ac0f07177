#ifndef VANTOREL_CORE_CHUNKED_H_
#define VANTOREL_CORE_CHUNKED_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index_iterator.h"

namespace vantorel::core {

// ChunkedArray is an append-only array for one writer and any number of
// readers that run at the same time without a lock.
//
// Items live in chunks of ChunkSize that never move. The directory of chunk
// pointers is never changed in place where a reader could be looking: when
// it is full a larger copy is published and the old one is kept until the
// array dies. The length is published with release once an item is fully
// built; a reader loads it with acquire (size()) and may then read any item
// below it. A published item is never changed.
//
// Only one thread at a time may call emplace_back; size() and operator[]
// (below a length the reader has seen) are safe from any thread at any time.
template <typename T, size_t ChunkSize>
class ChunkedArray {
  static_assert(ChunkSize > 0 && (ChunkSize & (ChunkSize - 1)) == 0, "chunk size must be a power of two");

 public:
  ChunkedArray() = default;
  ChunkedArray(const ChunkedArray&) = delete;
  ChunkedArray& operator=(const ChunkedArray&) = delete;

  ~ChunkedArray() {
    const size_t n = size_.load(std::memory_order_relaxed);
    const Dir* d = dir_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) std::destroy_at(&d->chunks[i / ChunkSize][i % ChunkSize]);
    std::allocator<T> alloc;
    for (size_t c = 0; c < chunks_; ++c) alloc.deallocate(d->chunks[c], ChunkSize);
  }

  // size is the published length.
  size_t size() const { return size_.load(std::memory_order_acquire); }
  bool empty() const { return size() == 0; }

  // The item at i, which must be below a length this thread has seen.
  const T& operator[](size_t i) const {
    const Dir* d = dir_.load(std::memory_order_acquire);
    return d->chunks[i / ChunkSize][i % ChunkSize];
  }

  // emplace_back builds the next item in place and then publishes it.
  template <typename... Args>
  const T& emplace_back(Args&&... args) {
    const size_t n = size_.load(std::memory_order_relaxed);
    if (n % ChunkSize == 0 && n / ChunkSize == chunks_) AddChunk();
    T* p = dir_.load(std::memory_order_relaxed)->chunks[n / ChunkSize] + n % ChunkSize;
    std::construct_at(p, std::forward<Args>(args)...);
    size_.store(n + 1, std::memory_order_release);
    return *p;
  }

 private:
  struct Dir {
    explicit Dir(size_t cap) : cap(cap), chunks(std::make_unique<T*[]>(cap)) {}
    size_t cap;
    std::unique_ptr<T*[]> chunks;
  };

  void AddChunk() {
    Dir* d = dir_.load(std::memory_order_relaxed);
    if (d == nullptr || chunks_ == d->cap) {
      auto bigger = std::make_unique<Dir>(d == nullptr ? 8 : d->cap * 2);
      for (size_t c = 0; c < chunks_; ++c) bigger->chunks[c] = d->chunks[c];
      dirs_.push_back(std::move(bigger));
      d = dirs_.back().get();
      dir_.store(d, std::memory_order_release);
    }
    // Readers never look at this slot before the length covers it.
    d->chunks[chunks_] = std::allocator<T>().allocate(ChunkSize);
    ++chunks_;
  }

  std::atomic<size_t> size_{0};
  std::atomic<Dir*> dir_{nullptr};
  // Writer only: chunks allocated, and every directory made (the current
  // one last; the older ones may still be in a reader's hands).
  size_t chunks_ = 0;
  std::vector<std::unique_ptr<Dir>> dirs_;
};

// TextArray is a ChunkedArray of texts whose bytes it keeps itself: each
// text is copied into large blocks that never move, followed by a line
// feed, and the array holds a view of the text without it. Long lists of
// short texts (a fight's log lines) so cost one allocation per block
// instead of one per text, and the texts of a block read as one run of
// lines (ForEachRun) that can be handed on whole, with no copy. The first
// block holds 256 KiB and the next 1 MiB each, so that short lists stay
// small and long ones come in long runs. Same threading rules as ChunkedArray: one writer, readers
// without a lock.
template <size_t ChunkSize>
class TextArray {
 public:
  size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  const std::string_view& operator[](size_t i) const { return views_[i]; }

  const std::string_view& emplace_back(std::string_view text) {
    if (text.size() >= room_) {
      const size_t size = std::max(nextBlock_, text.size() + 1);
      nextBlock_ = kMaxBlock;
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      room_ = size;
    }
    char* at = next_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\n';
    next_ += text.size() + 1;
    room_ -= text.size() + 1;
    return views_.emplace_back(at, text.size());
  }

  // ForEachRun calls run with the first n texts, in order, as runs of
  // bytes in which each text is followed by a line feed; n must be below a
  // length this thread has seen.
  template <typename F>
  void ForEachRun(size_t n, F&& run) const {
    const char* begin = nullptr;
    const char* end = nullptr;
    for (size_t i = 0; i < n; ++i) {
      const std::string_view text = views_[i];
      if (text.data() != end || begin == nullptr) {
        if (begin != nullptr) run(std::string_view(begin, static_cast<size_t>(end - begin)));
        begin = text.data();
      }
      end = text.data() + text.size() + 1;
    }
    if (begin != nullptr) run(std::string_view(begin, static_cast<size_t>(end - begin)));
  }

 private:
  static constexpr size_t kFirstBlock = 256 * 1024;
  static constexpr size_t kMaxBlock = 1024 * 1024;
  ChunkedArray<std::string_view, ChunkSize> views_;
  // Writer only: the blocks, the free part of the newest one, and the size
  // of the next.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t room_ = 0;
  size_t nextBlock_ = kFirstBlock;
};

// AppendOnlyList is a list that only grows, with value semantics and cheap
// copies: a copy shares the stored items and shows the ones that were there
// when it was made, while the list it came from goes on appending in place.
// Appending to a copy first gives the copy storage of its own, so copies
// never see each other's appends.
//
// One thread changes a list. While it appends to a list that appends in
// place (one that is not a copy, or a copy that already took storage of its
// own), other threads may read that list (size, operator[], iteration) or
// copy it without a lock. Clearing, assigning and the first append to a copy
// replace the storage and must not run beside readers of the same object.
// A moved-from list is empty.
template <typename T, size_t ChunkSize = 256, typename Store = ChunkedArray<T, ChunkSize>>
class AppendOnlyList {
  static constexpr size_t kLive = static_cast<size_t>(-1);
  struct Read {
    const T& operator()(const Store& s, size_t i) const { return s[i]; }
  };

 public:
  using iterator = IndexIterator<Store, Read>;

  AppendOnlyList() : store_(std::make_shared<Store>()) {}
  AppendOnlyList(const AppendOnlyList& o) : store_(o.store_), frozen_(o.size()) {}
  AppendOnlyList(AppendOnlyList&& o) noexcept : store_(std::move(o.store_)), frozen_(o.frozen_) {
    o.frozen_ = kLive;
  }
  AppendOnlyList& operator=(const AppendOnlyList& o) {
    if (this != &o) {
      frozen_ = o.size();
      store_ = o.store_;
    }
    return *this;
  }
  AppendOnlyList& operator=(AppendOnlyList&& o) noexcept {
    if (this != &o) {
      store_ = std::move(o.store_);
      frozen_ = o.frozen_;
      o.frozen_ = kLive;
    }
    return *this;
  }

  size_t size() const {
    if (frozen_ != kLive) return frozen_;
    return store_ ? store_->size() : 0;
  }
  bool empty() const { return size() == 0; }

  // The item at i, which must be below size().
  const T& operator[](size_t i) const { return (*store_)[i]; }
  const T& back() const { return (*store_)[size() - 1]; }

  // Iteration covers the items stored when end() was called.
  iterator begin() const { return iterator(store_.get(), 0); }
  iterator end() const { return iterator(store_.get(), size()); }

  void push_back(T v) {
    Own();
    store_->emplace_back(std::move(v));
  }

  // ForEachRun hands the list's texts to run as runs of lines, each text
  // followed by a line feed (see TextArray); only for lists of texts.
  template <typename F>
  void ForEachRun(F&& run) const {
    if (store_) store_->ForEachRun(size(), std::forward<F>(run));
  }

  // clear drops this list's items; copies keep theirs.
  void clear() {
    store_ = std::make_shared<Store>();
    frozen_ = kLive;
  }

 private:
  // Own makes the storage this list's alone, so it may append in place.
  void Own() {
    if (!store_) {
      store_ = std::make_shared<Store>();
      frozen_ = kLive;
      return;
    }
    if (frozen_ == kLive) return;
    if (store_.use_count() == 1 && store_->size() == frozen_) {
      frozen_ = kLive;
      return;
    }
    auto mine = std::make_shared<Store>();
    for (size_t i = 0; i < frozen_; ++i) mine->emplace_back((*store_)[i]);
    store_ = std::move(mine);
    frozen_ = kLive;
  }

  std::shared_ptr<Store> store_;
  // The length a copy shows; kLive for the list that appends in place.
  size_t frozen_ = kLive;
};

// TextList is an AppendOnlyList of texts kept in blocks (see TextArray);
// pushing a text copies it.
using TextList = AppendOnlyList<std::string_view, 256, TextArray<256>>;

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_CHUNKED_H_
