#ifndef VANTOREL_MODELS_LEDGER_H_
#define VANTOREL_MODELS_LEDGER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/index_iterator.h"
#include "core/time.h"
#include "models/events.h"

namespace vantorel::models {

// EventView is a stored event read back without copying its texts: the
// fields of Event, with the texts viewing the ledger's own storage. A view
// stays valid while the range that gave it, or the ledger it was read from,
// still holds that storage (a ledger lets go of it when it is moved from,
// emptied by MoveFrom, or assigned to). Statistics read events this way.
struct EventView : StoredEvent<std::string_view> {
  EventView() = default;
  // A view of an Event's fields; valid while the event lives.
  EventView(const Event& e) { CopyFrom(e); }  // NOLINT(google-explicit-constructor): an Event reads as a view

  // ToEvent copies the texts into an Event.
  Event ToEvent() const {
    Event e;
    e.CopyFrom(*this);
    return e;
  }
};

namespace detail {
class LedgerStore;
EventView ViewOf(const LedgerStore& s, uint32_t i);
}  // namespace detail

// LedgerRange is the events a ledger held when the range was made, in
// order: yielding Event (All) or EventView (Views). It keeps the ledger's
// storage alive, so it may outlive the ledger and be read while the ledger
// goes on appending. A consumer stops early by leaving the loop.
template <typename V>
class LedgerRange {
  struct Read {
    V operator()(const detail::LedgerStore& s, size_t i) const {
      if constexpr (std::is_same_v<V, Event>) {
        return detail::ViewOf(s, static_cast<uint32_t>(i)).ToEvent();
      } else {
        return detail::ViewOf(s, static_cast<uint32_t>(i));
      }
    }
  };

 public:
  using iterator = core::IndexIterator<detail::LedgerStore, Read>;

  LedgerRange() = default;
  iterator begin() const { return iterator(store_.get(), 0); }
  iterator end() const { return iterator(store_.get(), n_); }
  int64_t size() const { return n_; }
  bool empty() const { return n_ == 0; }

 private:
  friend class Ledger;
  LedgerRange(std::shared_ptr<const detail::LedgerStore> s, uint32_t n) : store_(std::move(s)), n_(n) {}
  std::shared_ptr<const detail::LedgerStore> store_;
  uint32_t n_ = 0;
};

using EventSeq = LedgerRange<Event>;
using ViewSeq = LedgerRange<EventView>;

// A ledger keeps one copy of each distinct text, so the names, abilities
// and other texts of one ledger's views are told apart by address alone.
// Maps keyed by such texts hash and compare the address instead of the
// bytes, which is most of the cost of a pass over a long fight. Only for
// texts of one ledger's views (a note is not one of them).
struct ViewTextHash {
  size_t operator()(std::string_view t) const noexcept {
    const auto a = reinterpret_cast<uintptr_t>(t.data());
    return static_cast<size_t>((a ^ (a >> 17) ^ (static_cast<uintptr_t>(t.size()) << 40)) * 0x9E3779B97F4A7C15ULL);
  }
};
struct ViewTextEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return a.data() == b.data() && a.size() == b.size();
  }
};

// LedgerIds are the ids a ledger gave the texts of an appended event. A
// ledger that appends in place gives one text the same id every time, so a
// caller that keeps something per name may find it by id rather than hash
// the name again; 0 is the empty text. Ids of different ledgers, or of a
// copy that took storage of its own, say nothing of each other.
struct LedgerIds {
  uint32_t Source = 0;
  uint32_t Target = 0;
  uint32_t Ability = 0;
};

// Ledger is the compact store of one fight's events: one fixed 56-byte
// record of numbers per event, with a millisecond offset from the first
// event's time, 32-bit ids into one table of the fight's distinct texts,
// special texts that hold digits in a table of notes, and bleed-through
// amounts in a sparse side table. Times read back exact to the millisecond.
//
// Storage is append-only, in fixed-size chunks whose lengths are published
// after each record is complete, so one thread may append while others
// read (Len, At, View, LineNo, All, Views) or copy the ledger without a
// lock, and never see a moved or half-written record. Appending, MoveFrom
// and assignment need one writer at a time; MoveFrom and assignment (and
// the first append to a copy) replace storage, so those must not run beside
// readers of the same object (the tracker's lock sees to that).
//
// A copy is a cheap snapshot: it shares the stored records and shows those
// there were when it was made, while the original goes on appending in
// place. Appending to a copy first gives it storage of its own. A moved-from
// ledger is empty.
class Ledger {
 public:
  Ledger();
  Ledger(const Ledger& other);
  Ledger& operator=(const Ledger& other);
  Ledger(Ledger&& other) noexcept;
  Ledger& operator=(Ledger&& other) noexcept;
  ~Ledger();

  // Append stores an event as the next record, with the number of its raw
  // line (a negative number for none), and gives the ids of its texts.
  LedgerIds Append(const CombatEvent& e, int64_t line);

  // MoveFrom moves every event of other to the end of this ledger, each
  // keeping its own time shifted by shift, and empties other. Texts are
  // interned anew here; line numbers are kept as they are. Moving a ledger
  // into itself does nothing.
  void MoveFrom(Ledger& other, core::Duration shift);

  // At rebuilds the event at index i, which must be in 0 to Len()-1.
  Event At(int64_t i) const;
  // View reads the event at index i without copying its texts.
  EventView View(int64_t i) const;

  // All and Views cover the events stored at the time of the call.
  EventSeq All() const;
  ViewSeq Views() const;

  // LineNo is the raw-line number kept with the event at index i (in 0 to
  // Len()-1), or none.
  std::optional<int64_t> LineNo(int64_t i) const;

  int64_t Len() const;

 private:
  void own();

  std::shared_ptr<detail::LedgerStore> store_;
  // The length a copy shows; -1 for the ledger that appends in place.
  int64_t frozen_ = -1;
};

}  // namespace vantorel::models

#endif  // VANTOREL_MODELS_LEDGER_H_
