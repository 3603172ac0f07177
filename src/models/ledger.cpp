#include "models/ledger.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/check.h"
#include "core/chunked.h"

namespace vantorel::models {

namespace detail {

// One stored event. The field order keeps it at 56 bytes.
struct Rec {
  double amount;
  int32_t off;       // milliseconds from the ledger's base
  uint32_t line;     // raw-line number; kNoLine for none
  uint32_t src;
  uint32_t tgt;
  uint32_t ability;
  uint32_t dtype;
  uint32_t special;  // id in names, or with kNote its index in notes
  uint32_t affl;
  uint32_t mitig;
  uint8_t typ;
  uint8_t swing;
  uint8_t crit;
  uint8_t fail;
  uint8_t flags;
};
static_assert(sizeof(Rec) == 56);

struct Bleed {
  uint32_t index;  // the record it belongs to
  double v;
};

constexpr uint32_t kNoLine = std::numeric_limits<uint32_t>::max();

constexpr uint8_t kMulti = 0x01;
constexpr uint8_t kThreatPos = 0x02;
constexpr uint8_t kDispel = 0x04;
constexpr uint8_t kBleed = 0x08;
constexpr uint8_t kNote = 0x10;
constexpr uint8_t kOnPower = 0x20;

// TextArena keeps the bytes of the ledger's texts packed in blocks that
// never move, so a text costs its bytes and a view of it.
class TextArena {
 public:
  std::string_view Copy(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > kMaxBlock) {  // a text too big for a block gets its own
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(s.size()));
      std::memcpy(blocks_.back().get(), s.data(), s.size());
      return {blocks_.back().get(), s.size()};
    }
    if (s.size() > left_) {
      while (next_ < s.size()) next_ *= 2;
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(next_));
      cur_ = blocks_.back().get();
      left_ = next_;
      next_ = std::min(next_ * 2, kMaxBlock);
    }
    std::memcpy(cur_, s.data(), s.size());
    std::string_view out(cur_, s.size());
    cur_ += s.size();
    left_ -= s.size();
    return out;
  }

 private:
  static constexpr size_t kMaxBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_ = 1024;
};

inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline uint64_t load4(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// mum folds the 128-bit product of two words: every bit of either word
// reaches the low bits, which pick the slot.
__extension__ using Wide = unsigned __int128;
inline uint64_t mum(uint64_t a, uint64_t b) {
  const Wide m = static_cast<Wide>(a) * b;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

// TextKey is what the table of ids knows a text by: its size, its hash and
// two words of its bytes. A text of up to 16 bytes is wholly in its two
// words (the first and last 8 or 4 bytes, overlapping; three single bytes
// below 4), so two such texts are equal exactly when their sizes and words
// are, and a look-up never reads the kept copy. A longer text's words are
// its last 16 bytes; the bytes before them are compared on a match.
struct TextKey {
  uint64_t a;
  uint64_t b;
  size_t size;
  uint32_t hash;
};

// keyOf reads the key of a text, which must not be empty. Most texts a
// ledger keeps (names, abilities, damage kinds) are 4 to 16 bytes, which
// take two loads and one multiplication; longer ones take one more for
// every 16 bytes.
inline TextKey keyOf(const char* p, size_t n) {
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ULL;
  constexpr uint64_t k2 = 0xBF58476D1CE4E5B9ULL;
  uint64_t seed = n;
  uint64_t a;
  uint64_t b;
  if (n > 16) {
    for (size_t i = 0; i + 16 < n; i += 16) seed = mum(load8(p + i) ^ seed ^ k1, load8(p + i + 8) ^ k2);
    // The last 16 bytes, read whole (overlapping what came before).
    a = load8(p + n - 16);
    b = load8(p + n - 8);
  } else if (n >= 8) {
    a = load8(p);
    b = load8(p + n - 8);
  } else if (n >= 4) {
    a = load4(p);
    b = load4(p + n - 4);
  } else {
    a = uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
        uint64_t{static_cast<uint8_t>(p[n - 1])} << 16;
    b = 0;
  }
  return {a, b, n, static_cast<uint32_t>(mum(a ^ seed ^ k1, b ^ k2 ^ (n << 56)))};
}

// IdSlot is one slot of a TextIds table; id 0 marks it empty.
struct IdSlot {
  uint64_t a = 0;
  uint64_t b = 0;
  const char* text = nullptr;
  size_t size = 0;
  uint32_t id = 0;
  uint32_t hash = 0;
};

// Before its first text, a table looks at this one empty slot and stops.
inline constexpr IdSlot kNoSlots[1] = {};

// TextIds finds the ids of the texts a ledger interned: open addressing
// over a power-of-two table, probed linearly. Interning runs for every text
// of every stored event, so a slot holds the text's key whole: a look-up of
// a short text is three compares in one slot, with no hash compare and no
// read of the text itself.
class TextIds {
 public:
  TextIds() = default;
  TextIds(const TextIds&) = delete;  // slots_ points into table_
  TextIds& operator=(const TextIds&) = delete;

  // Find gives the id of the text at p with key k, or 0 when it has none.
  uint32_t Find(const char* p, const TextKey& k) const {
    for (size_t i = k.hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.a == k.a && slot.b == k.b && slot.size == k.size) {
        if (k.size <= 16 || samePrefix(slot.text, p, k.size)) return slot.id;
      } else if (slot.id == 0) {
        return 0;
      }
    }
  }

  // samePrefix compares the bytes of two texts of n > 16 bytes that are
  // not in their words: all but the last 16, a word at a time (the last
  // word may run into the words, which are equal already).
  static bool samePrefix(const char* x, const char* y, size_t n) {
    for (size_t i = 0; i + 16 < n; i += 8) {
      if (load8(x + i) != load8(y + i)) return false;
    }
    return true;
  }

  // Add records a new id (never 0) of a text with key k; the text must stay
  // where it is.
  void Add(const char* kept, const TextKey& k, uint32_t id) {
    if ((count_ + 1) * 4 > capacity_ * 3) grow();  // at most three quarters full
    place(Slot{k.a, k.b, kept, k.size, id, k.hash});
    ++count_;
  }

 private:
  using Slot = IdSlot;

  void place(const Slot& s) {
    size_t i = s.hash & mask_;
    while (table_[i].id != 0) i = (i + 1) & mask_;
    table_[i] = s;
  }

  void grow() {
    std::vector<Slot> old = std::move(table_);
    const size_t cap = capacity_ == 0 ? 64 : capacity_ * 2;
    table_.assign(cap, Slot{});
    slots_ = table_.data();
    capacity_ = cap;
    mask_ = cap - 1;
    for (const Slot& s : old) {
      if (s.id != 0) place(s);
    }
  }

  std::vector<Slot> table_;
  const Slot* slots_ = kNoSlots;
  size_t capacity_ = 0;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// LedgerStore is the storage one or more ledgers share: the ledger that
// appends in place and the snapshots copied from it. Readers touch only
// the chunked tables (and base, which is set before the first record is
// published and never changes while records exist); ids and the text arena
// belong to the writer.
class LedgerStore {
 public:
  LedgerStore() { names.emplace_back(std::string_view()); }

  // Intern gives the id of the text s, keeping a copy of it when it is new.
  // It runs for every text of every stored event, so the common case, a
  // text already known, is kept small enough to inline.
  [[gnu::always_inline]] uint32_t Intern(std::string_view s) {
    if (s.empty()) return 0;
    const TextKey k = keyOf(s.data(), s.size());
    if (const uint32_t id = ids.Find(s.data(), k)) return id;
    return add(s);
  }

  // add keeps a new text and gives its id. Rare: the key is read again
  // here rather than kept in memory for it on every look-up.
  [[gnu::noinline]] uint32_t add(std::string_view s) {
    std::string_view kept = text.Copy(s);
    auto id = static_cast<uint32_t>(names.size());
    names.emplace_back(kept);
    ids.Add(kept.data(), keyOf(kept.data(), kept.size()), id);
    return id;
  }

  uint32_t Note(std::string_view s) {
    auto index = static_cast<uint32_t>(notes.size());
    notes.emplace_back(text.Copy(s));
    return index;
  }

  int32_t OffsetOf(core::Time t) const {
    // Truncated toward zero; kept in 32 bits as the record is.
    return static_cast<int32_t>((t - base).count() / 1'000'000);
  }

  core::Time TimeOf(const Rec& r) const { return base + std::chrono::milliseconds(r.off); }

  // BleedOf finds the bleed-through entry of record i.
  double BleedOf(uint32_t i) const {
    size_t lo = 0, hi = bleeds.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (bleeds[mid].index < i) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < bleeds.size() ? bleeds[lo].v : 0;
  }

  // AppendFrom appends the first n records of src (which may be this very
  // store), each keeping its time moved by shift.
  void AppendFrom(const LedgerStore& src, uint32_t n, core::Duration shift) {
    if (n == 0) return;
    std::vector<uint32_t> tr(src.names.size(), 0);  // src id -> id here; 0 not yet
    auto translate = [&](uint32_t id) -> uint32_t {
      if (id == 0) return 0;
      uint32_t& t = tr[id];
      if (t == 0) t = Intern(src.names[id]);
      return t;
    };
    size_t b = 0;
    const size_t nb = src.bleeds.size();
    for (uint32_t k = 0; k < n; ++k) {
      Rec r = src.recs[k];
      core::Time t = src.TimeOf(r) + shift;
      if (recs.size() == 0) base = t;
      r.off = OffsetOf(t);
      r.src = translate(r.src);
      r.tgt = translate(r.tgt);
      r.ability = translate(r.ability);
      r.dtype = translate(r.dtype);
      r.affl = translate(r.affl);
      r.mitig = translate(r.mitig);
      r.special = (r.flags & kNote) ? Note(src.notes[r.special]) : translate(r.special);
      if (r.flags & kBleed) {
        while (b < nb && src.bleeds[b].index < k) ++b;
        double v = b < nb ? src.bleeds[b].v : 0;
        bleeds.emplace_back(Bleed{static_cast<uint32_t>(recs.size()), v});
      }
      recs.emplace_back(r);
    }
  }

  core::Time base;
  core::ChunkedArray<Rec, 1024> recs;
  core::ChunkedArray<std::string_view, 256> names;  // id 0 is ""
  core::ChunkedArray<std::string_view, 256> notes;
  core::ChunkedArray<Bleed, 256> bleeds;

  // Writer only.
  TextIds ids;
  TextArena text;
};

EventView ViewOf(const LedgerStore& s, uint32_t i) {
  const Rec& r = s.recs[i];
  EventView v;
  v.Index = i;
  v.Timestamp = s.TimeOf(r);
  v.Source = s.names[r.src];
  v.Target = s.names[r.tgt];
  v.Ability = s.names[r.ability];
  v.Type = static_cast<EventType>(r.typ);
  v.Swing = static_cast<SwingType>(r.swing);
  v.CriticalTier = static_cast<CriticalTier>(r.crit);
  v.IsMultiAttack = (r.flags & kMulti) != 0;
  v.Amount = r.amount;
  v.DamageType = s.names[r.dtype];
  v.Special = (r.flags & kNote) ? s.notes[r.special] : s.names[r.special];
  v.Fail = static_cast<FailKind>(r.fail);
  v.ThreatPosition = (r.flags & kThreatPos) != 0;
  v.Affliction = s.names[r.affl];
  v.IsDispel = (r.flags & kDispel) != 0;
  v.BleedThrough = (r.flags & kBleed) ? s.BleedOf(i) : 0;
  v.OnPower = (r.flags & kOnPower) != 0;
  v.Mitigation = s.names[r.mitig];
  return v;
}

}  // namespace detail

namespace {

// (A plain loop: find_first_of searches the ten digits once per byte.)
bool holdsDigit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Ledger::Ledger() : store_(std::make_shared<detail::LedgerStore>()) {}
Ledger::~Ledger() = default;

Ledger::Ledger(const Ledger& other) : store_(other.store_), frozen_(other.Len()) {}

Ledger& Ledger::operator=(const Ledger& other) {
  if (this != &other) {
    frozen_ = other.Len();
    store_ = other.store_;
  }
  return *this;
}

Ledger::Ledger(Ledger&& other) noexcept : store_(std::move(other.store_)), frozen_(other.frozen_) {
  other.frozen_ = -1;
}

Ledger& Ledger::operator=(Ledger&& other) noexcept {
  if (this != &other) {
    store_ = std::move(other.store_);
    frozen_ = other.frozen_;
    other.frozen_ = -1;
  }
  return *this;
}

int64_t Ledger::Len() const {
  if (frozen_ >= 0) return frozen_;
  return store_ ? static_cast<int64_t>(store_->recs.size()) : 0;
}

void Ledger::own() {
  if (!store_) {
    store_ = std::make_shared<detail::LedgerStore>();
    frozen_ = -1;
    return;
  }
  if (frozen_ < 0) return;
  if (store_.use_count() == 1 && static_cast<int64_t>(store_->recs.size()) == frozen_) {
    frozen_ = -1;
    return;
  }
  auto mine = std::make_shared<detail::LedgerStore>();
  mine->AppendFrom(*store_, static_cast<uint32_t>(frozen_), core::Duration(0));
  store_ = std::move(mine);
  frozen_ = -1;
}

LedgerIds Ledger::Append(const CombatEvent& e, int64_t line) {
  using namespace detail;
  if (frozen_ >= 0 || !store_) own();
  LedgerStore& s = *store_;
  if (s.recs.size() == 0) s.base = e.Timestamp;
  const uint32_t src = s.Intern(e.Source);
  const uint32_t tgt = s.Intern(e.Target);
  const uint32_t ability = s.Intern(e.Ability);
  const uint32_t dtype = s.Intern(e.DamageType);
  const uint32_t affl = s.Intern(e.Affliction);
  const uint32_t mitig = s.Intern(e.Mitigation);
  const bool note = holdsDigit(e.Special);
  const uint32_t special = note ? s.Note(e.Special) : s.Intern(e.Special);
  const bool bleed = !(e.BleedThrough == 0);  // NaN counts as not 0
  if (bleed) s.bleeds.emplace_back(Bleed{static_cast<uint32_t>(s.recs.size()), e.BleedThrough});
  // The flags are put together from the bits themselves: tested one by one,
  // they became a chain of branches over every combination of them.
  static_assert(kMulti == 1 << 0 && kThreatPos == 1 << 1 && kDispel == 1 << 2 && kBleed == 1 << 3 &&
                kNote == 1 << 4 && kOnPower == 1 << 5);
  const auto flags = static_cast<uint8_t>(e.IsMultiAttack | e.ThreatPosition << 1 | e.IsDispel << 2 | bleed << 3 |
                                          note << 4 | e.OnPower << 5);
  // Built in place in the store, field by field.
  s.recs.emplace_back(e.Amount, s.OffsetOf(e.Timestamp), line >= 0 ? static_cast<uint32_t>(line) : kNoLine, src, tgt,
                      ability, dtype, special, affl, mitig, static_cast<uint8_t>(e.Type),
                      static_cast<uint8_t>(e.Swing), static_cast<uint8_t>(e.CriticalTier),
                      static_cast<uint8_t>(e.Fail), flags);
  // Source and Target are given back packed as one word: built from two
  // halves in memory, the caller's read of them waited for both stores.
  LedgerIds ids;
  const uint64_t pair = uint64_t{src} | uint64_t{tgt} << 32;
  static_assert(offsetof(LedgerIds, Target) == sizeof(uint32_t) && std::endian::native == std::endian::little);
  std::memcpy(static_cast<void*>(&ids), &pair, sizeof(pair));
  ids.Ability = ability;
  return ids;
}

void Ledger::MoveFrom(Ledger& other, core::Duration shift) {
  if (this == &other) return;
  own();
  if (other.store_) store_->AppendFrom(*other.store_, static_cast<uint32_t>(other.Len()), shift);
  other.store_ = std::make_shared<detail::LedgerStore>();
  other.frozen_ = -1;
}

EventView Ledger::View(int64_t i) const {
  const int64_t n = Len();
  VANTOREL_CHECK(i >= 0 && i < n, "models: ledger index {} out of range [0, {})", i, n);
  return detail::ViewOf(*store_, static_cast<uint32_t>(i));
}

Event Ledger::At(int64_t i) const { return View(i).ToEvent(); }

EventSeq Ledger::All() const { return EventSeq(store_, static_cast<uint32_t>(Len())); }

ViewSeq Ledger::Views() const { return ViewSeq(store_, static_cast<uint32_t>(Len())); }

std::optional<int64_t> Ledger::LineNo(int64_t i) const {
  const int64_t n = Len();
  VANTOREL_CHECK(i >= 0 && i < n, "models: ledger index {} out of range [0, {})", i, n);
  uint32_t line = store_->recs[static_cast<size_t>(i)].line;
  if (line == detail::kNoLine) return std::nullopt;
  return line;
}

}  // namespace vantorel::models
