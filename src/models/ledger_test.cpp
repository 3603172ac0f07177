/*
 * Checks that events appended to a Ledger read back unchanged through At, View, All and Views, and
 * that its rules on texts, times, line numbers, moves and copies hold. Most tests build events
 * with Hit, change the fields under test, append them and compare what comes back, often through
 * ExpectSameEvent. Texts are compared by their data pointer where sharing of storage matters,
 * since equal bytes alone would not show it. The last test runs a writer beside a reader, which
 * works because Numbered gives the same event for the same index on both threads.
 */
#include "models/ledger.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::models {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A whole second, so the millisecond offsets that the tests add to it are the only sub-second part
// of a time. Expected times are written as offsets from it too.
const core::Time kNoon = core::Time::FromUnix(1700006400);  // 2023-11-15 00:00:00 UTC

// Gives a plain damage event whose other fields keep their defaults, so a test sets just what it
// is about. UnixTime is derived from the same instant as Timestamp to keep the two in agreement.
CombatEvent Hit(std::string source, std::string target, double amount, core::Time at = kNoon) {
  CombatEvent e;
  e.Timestamp = at;
  e.UnixTime = at.Unix();
  e.Source = std::move(source);
  e.Target = std::move(target);
  e.Ability = "Smite";
  e.Type = EventType::Damage;
  e.Swing = SwingType::Ability;
  e.Amount = amount;
  e.DamageType = "divine";
  return e;
}

// Goes through All, so the result owns its texts and stays readable after the ledger is emptied.
// The MoveFrom test relies on that.
std::vector<Event> Collect(const Ledger& l) {
  std::vector<Event> out;
  for (Event e : l.All()) out.push_back(std::move(e));
  return out;
}

// Compares with EXPECT, so one run reports every field that differs. The index is passed in
// because it comes from the place in the ledger. Zone, RawLine and WhoCount are not compared. A
// NaN bleed-through would fail here, as NaN equals nothing, not even itself.
void ExpectSameEvent(const Event& got, const CombatEvent& want, int64_t index) {
  EXPECT_EQ(got.Index, index);
  EXPECT_EQ(got.Timestamp, want.Timestamp);
  EXPECT_EQ(got.Source, want.Source);
  EXPECT_EQ(got.Target, want.Target);
  EXPECT_EQ(got.Ability, want.Ability);
  EXPECT_EQ(got.Type, want.Type);
  EXPECT_EQ(got.Swing, want.Swing);
  EXPECT_EQ(got.CriticalTier, want.CriticalTier);
  EXPECT_EQ(got.IsMultiAttack, want.IsMultiAttack);
  EXPECT_EQ(got.Amount, want.Amount);
  EXPECT_EQ(got.DamageType, want.DamageType);
  EXPECT_EQ(got.Special, want.Special);
  EXPECT_EQ(got.Fail, want.Fail);
  EXPECT_EQ(got.ThreatPosition, want.ThreatPosition);
  EXPECT_EQ(got.Affliction, want.Affliction);
  EXPECT_EQ(got.IsDispel, want.IsDispel);
  EXPECT_EQ(got.BleedThrough, want.BleedThrough);
  EXPECT_EQ(got.OnPower, want.OnPower);
  EXPECT_EQ(got.Mitigation, want.Mitigation);
}

TEST(Ledger, EmptyLedgerYieldsNothing) {
  Ledger l;
  EXPECT_EQ(l.Len(), 0);
  EXPECT_TRUE(Collect(l).empty());
  EXPECT_TRUE(l.Views().empty());
}

// Gives the compared fields values that differ from what a blank event would hold, so a field
// dropped on the way in or out shows up. The amounts 1234.5 and 12.25 are exact in binary, which
// lets them be compared with plain equality.
TEST(Ledger, EveryFieldReadsBack) {
  CombatEvent e = Hit("Alice", "a gnoll", 1234.5);
  e.Zone = "Somewhere";
  e.RawLine = "(1700006400)[Wed Nov 15 00:00:00 2023] Alice hits a gnoll";
  e.Type = EventType::WardAbsorb;
  e.Swing = SwingType::Heal;
  e.CriticalTier = CriticalTier::Mythical;
  e.IsMultiAttack = true;
  e.Special = "Flurry";
  e.Fail = FailKind::Avoided;
  e.ThreatPosition = true;
  e.Affliction = "Trauma";
  e.IsDispel = true;
  e.BleedThrough = 12.25;
  e.OnPower = true;
  e.Mitigation = "parries";
  e.WhoCount = 3;
  Ledger l;
  l.Append(e, 7);
  ASSERT_EQ(l.Len(), 1);
  ExpectSameEvent(l.At(0), e, 0);
  // The ID counts from one while the index counts from zero.
  EXPECT_EQ(l.At(0).ID(), 1u);
  EXPECT_EQ(l.LineNo(0), 7);
  ExpectSameEvent(l.View(0).ToEvent(), e, 0);
}

TEST(Ledger, TimesReadBackToTheMillisecond) {
  struct Case {
    const char* name;
    core::Duration from_noon;
    core::Duration read_back;
  } cases[] = {
      {"base", milliseconds(0), milliseconds(0)},
      {"one second later", milliseconds(1000), milliseconds(1000)},
      {"one second earlier", milliseconds(-1000), milliseconds(-1000)},
      {"sub-millisecond is cut", nanoseconds(1'700'900), milliseconds(1)},
      {"cut toward zero before the base", nanoseconds(-2'500'000), milliseconds(-2)},
  };
  // The order of the cases matters: the first event appended sets the base time, so "base" must
  // come first for the negative offsets to fall before it.
  Ledger l;
  for (const Case& c : cases) l.Append(Hit("Alice", "a gnoll", 1, kNoon + c.from_noon), -1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(l.At(static_cast<int64_t>(i)).Timestamp, kNoon + cases[i].read_back) << cases[i].name;
  }
}

// Events a and b carry the same note with digits, while c and d share a special without any. The
// two pairs show both ways a special is stored.
TEST(Ledger, TextsAreInternedOnceAndDigitNotesKeptWhole) {
  Ledger l;
  CombatEvent a = Hit("Alice", "", 10);
  a.Special = "absorbed 120 (380 left)";
  CombatEvent b = Hit("Alice", "a gnoll", 20);
  b.Special = "absorbed 120 (380 left)";
  CombatEvent c = Hit("Bob", "a gnoll", 30);
  c.Special = "Flurry";
  CombatEvent d = Hit("Alice", "a gnoll", 40);
  d.Special = "Flurry";
  for (const auto* e : {&a, &b, &c, &d}) l.Append(*e, -1);

  EXPECT_EQ(l.At(0).Target, "");
  // One stored copy per distinct text...
  EXPECT_EQ(l.View(0).Source.data(), l.View(1).Source.data());
  // "Flurry" holds no digits, so it goes into the table of texts and both events view the same
  // bytes.
  EXPECT_EQ(l.View(2).Special.data(), l.View(3).Special.data());
  // ...but a note with digits is kept per event.
  EXPECT_NE(l.View(0).Special.data(), l.View(1).Special.data());
  EXPECT_EQ(l.At(0).Special, "absorbed 120 (380 left)");
  EXPECT_EQ(l.At(1).Special, "absorbed 120 (380 left)");
  EXPECT_EQ(l.At(3).Special, "Flurry");
}

TEST(Ledger, ManyTextsKeepTheirOwnIds) {
  // Enough distinct texts, short and long and alike, to make the table of
  // ids grow several times; each must come back as it went in, and a text
  // seen again must share its first copy.
  std::vector<std::string> names;
  // Puts 0 to 40 letters before the number, so 2 gives "xx2" and 43 gives "xx43". The number keeps
  // every text distinct, while the shared run of letters makes many of them alike at the front.
  for (int i = 0; i < 3000; ++i) {
    names.push_back(std::string(static_cast<size_t>(i % 41), 'x') + std::to_string(i));
  }
  Ledger l;
  // The first pass stores every name once, and the second starts only after the table has stopped
  // growing. Record count + i therefore holds the same name as record i, and its look-up must find
  // an id given before later growth.
  for (const std::string& n : names) l.Append(Hit(n, "a gnoll", 1), -1);
  for (const std::string& n : names) l.Append(Hit(n, "a gnoll", 2), -1);
  const auto count = static_cast<int64_t>(names.size());
  ASSERT_EQ(l.Len(), 2 * count);
  for (int64_t i = 0; i < count; ++i) {
    const EventView first = l.View(i);
    const EventView again = l.View(count + i);
    ASSERT_EQ(first.Source, names[static_cast<size_t>(i)]);
    ASSERT_EQ(again.Source.data(), first.Source.data()) << names[static_cast<size_t>(i)];
  }
}

TEST(Ledger, TextsThatDifferInOneByteGetIdsOfTheirOwn) {
  // A look-up knows a text by its size and a few words of it; texts that
  // share those words but one byte, at every place and size around the
  // word sizes, or share every word but differ in size, must still be told
  // apart, and each found again. Checked against a plain map of the texts.
  std::vector<std::string> texts;
  // Each size n adds a run of "q", a base of the letters a to g repeated, and n variants with one
  // byte changed. For n = 3 these are "qqq", "abc", "Zbc", "aZc" and "abZ". No text occurs twice,
  // and each base is the beginning of the next longer one.
  for (size_t n = 1; n <= 40; ++n) {
    texts.emplace_back(n, 'q');
    std::string base;
    for (size_t i = 0; i < n; ++i) base.push_back(static_cast<char>('a' + i % 7));
    texts.push_back(base);
    for (size_t at = 0; at < n; ++at) {
      std::string other = base;
      other[at] = 'Z';
      texts.push_back(other);
    }
  }
  Ledger l;
  std::map<std::string, uint32_t> want;
  // The first round records the id of each text and the second must get the same one again.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& t : texts) {
      const uint32_t id = l.Append(Hit(t, "", 1), -1).Source;
      // An existing entry is left alone by try_emplace, so the id is compared with the first one
      // given, not with itself.
      auto [it, added] = want.try_emplace(t, id);
      ASSERT_EQ(id, it->second) << t;
      ASSERT_EQ(l.View(l.Len() - 1).Source, t);
    }
  }
  // The map alone would not notice two texts sharing an id. Putting the ids in a set merges such
  // duplicates, so the sizes would then differ.
  std::set<uint32_t> ids;
  for (const auto& [t, id] : want) ids.insert(id);
  EXPECT_EQ(ids.size(), want.size());
}

TEST(Ledger, EachFlagReadsBackAlone) {
  // The flags share one byte: each must come back on its own.
  struct Case {
    const char* name;
    void (*set)(CombatEvent&);
  } cases[] = {
      {"none", [](CombatEvent&) {}},
      {"multi-attack", [](CombatEvent& e) { e.IsMultiAttack = true; }},
      {"threat position", [](CombatEvent& e) { e.ThreatPosition = true; }},
      {"dispel", [](CombatEvent& e) { e.IsDispel = true; }},
      {"bleed-through", [](CombatEvent& e) { e.BleedThrough = 5; }},
      {"note", [](CombatEvent& e) { e.Special = "2 left"; }},
      {"on power", [](CombatEvent& e) { e.OnPower = true; }},
  };
  // All events are appended before any is checked, so a write that disturbs an earlier record is
  // caught. Because the whole event is compared, a flag that leaks into another one fails too.
  Ledger l;
  std::vector<CombatEvent> given;
  for (const Case& c : cases) {
    CombatEvent e = Hit("Alice", "a gnoll", 1);
    c.set(e);
    l.Append(e, -1);
    given.push_back(e);
  }
  for (size_t i = 0; i < given.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ExpectSameEvent(l.At(static_cast<int64_t>(i)), given[i], static_cast<int64_t>(i));
  }
}

TEST(Ledger, AppendGivesEachTextItsOwnIdAndTheSameOneAgain) {
  Ledger l;
  CombatEvent first = Hit("Alice", "a gnoll", 1);
  first.Ability = "Smite";
  CombatEvent again = Hit("a gnoll", "Alice", 2);  // source and target swapped
  again.Ability = "";
  CombatEvent third = Hit("Bob", "a gnoll", 3);
  third.Ability = "Alice";  // a name that is also an ability shares its id

  // Ids belong to texts, not to the field a text stands in. Only equality between ids is checked,
  // apart from 0 for the empty text, so the test does not depend on the numbers given.
  const LedgerIds a = l.Append(first, -1);
  const LedgerIds b = l.Append(again, -1);
  const LedgerIds c = l.Append(third, -1);
  EXPECT_NE(a.Source, 0u);
  EXPECT_NE(a.Target, 0u);
  EXPECT_NE(a.Ability, 0u);
  EXPECT_NE(a.Source, a.Target);
  EXPECT_NE(a.Source, a.Ability);
  EXPECT_NE(a.Target, a.Ability);
  EXPECT_EQ(b.Source, a.Target);
  EXPECT_EQ(b.Target, a.Source);
  EXPECT_EQ(b.Ability, 0u);  // the empty text
  EXPECT_NE(c.Source, a.Source);
  EXPECT_EQ(c.Target, a.Target);
  EXPECT_EQ(c.Ability, a.Source);
}

TEST(Ledger, BleedThroughSideTable) {
  Ledger l;
  for (int i = 0; i < 5; ++i) {
    CombatEvent e = Hit("Alice", "a gnoll", i);
    // Only the event at index 2 has an amount, so its neighbours must read 0 rather than pick up
    // its entry.
    if (i == 2) e.BleedThrough = 1500;
    l.Append(e, i);
  }
  // NaN is neither zero nor above zero, so it shows whether an unusual amount is still kept. It
  // needs isnan, which is why the loop below stops before index 5.
  CombatEvent nan = Hit("Alice", "a gnoll", 0);
  nan.BleedThrough = std::numeric_limits<double>::quiet_NaN();
  l.Append(nan, 5);
  const double want[] = {0, 0, 1500, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(l.At(i).BleedThrough, want[i]) << i;
  EXPECT_TRUE(std::isnan(l.At(5).BleedThrough));
}

TEST(Ledger, LineNumbers) {
  struct Case {
    int64_t given;
    // Zero is a real line number and must stay apart from none. 4294967295, the largest unsigned
    // 32-bit value, reads back as none just as -1 does.
    std::optional<int64_t> read_back;
  } cases[] = {{-1, std::nullopt}, {0, 0}, {41, 41}, {4294967295, std::nullopt}};
  Ledger l;
  for (const Case& c : cases) l.Append(Hit("Alice", "a gnoll", 1), c.given);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(l.LineNo(static_cast<int64_t>(i)), cases[i].read_back) << i;
}

// Three events with a note and a bleed entry, a second after each other.
Ledger ThreeEvents(core::Time start) {
  // Line numbers are 10 to 12 and differ from the indexes, so a test can tell when one is returned
  // in place of the other.
  Ledger l;
  for (int i = 0; i < 3; ++i) {
    CombatEvent e = Hit(i == 1 ? "Bob" : "Alice", "a gnoll", 100 + i, start + std::chrono::seconds(i));
    if (i == 0) e.Special = "3 left";
    if (i == 1) e.BleedThrough = 77;
    l.Append(e, 10 + i);
  }
  return l;
}

TEST(Ledger, MoveFromIntoEmptyLedger) {
  Ledger src = ThreeEvents(kNoon);
  // Collected before the move, since MoveFrom leaves src empty.
  std::vector<Event> want = Collect(src);
  Ledger dst;
  dst.MoveFrom(src, core::Duration(0));
  EXPECT_EQ(src.Len(), 0);
  ASSERT_EQ(dst.Len(), 3);
  for (int i = 0; i < 3; ++i) {
    Event got = dst.At(i);
    EXPECT_EQ(got.Index, i);
    EXPECT_EQ(got.Timestamp, want[i].Timestamp);
    EXPECT_EQ(got.Source, want[i].Source);
    EXPECT_EQ(got.Special, want[i].Special);
    EXPECT_EQ(got.BleedThrough, want[i].BleedThrough);
    EXPECT_EQ(dst.LineNo(i), 10 + i);
  }
}

TEST(Ledger, MoveFromIntoLedgerWithEventsShiftsTimesAndRepointsBleeds) {
  Ledger dst;
  CombatEvent first = Hit("Carol", "a rat", 1, kNoon + std::chrono::minutes(5));
  // The destination already has a bleed-through entry, so the one arriving from src must follow
  // its event from index 1 to index 3.
  first.BleedThrough = 5;
  dst.Append(first, 0);
  dst.Append(Hit("Alice", "a rat", 2, kNoon + std::chrono::minutes(5)), 1);

  Ledger src = ThreeEvents(kNoon);
  dst.MoveFrom(src, std::chrono::milliseconds(250));
  ASSERT_EQ(dst.Len(), 5);
  // Indexes 0 and 1 are the destination's own events and 2 to 4 come from src, in their old order.
  const double bleed[] = {5, 0, 0, 77, 0};
  for (int i = 0; i < 5; ++i) {
    Event got = dst.At(i);
    EXPECT_EQ(got.Index, i);
    EXPECT_EQ(got.BleedThrough, bleed[i]) << i;
  }
  // The base stays at five minutes past kNoon, so this event lies 299,750 ms before it and needs a
  // negative offset.
  EXPECT_EQ(dst.At(2).Timestamp, kNoon + std::chrono::milliseconds(250));  // before the new base
  // The third source event is 2000 ms after kNoon, and the shift adds 250.
  EXPECT_EQ(dst.At(4).Timestamp, kNoon + std::chrono::milliseconds(2250));
  EXPECT_EQ(dst.At(3).Source, "Bob");
  EXPECT_EQ(dst.At(2).Special, "3 left");
  EXPECT_EQ(dst.At(4).Source, "Alice");
  EXPECT_EQ(dst.View(1).Source.data(), dst.View(4).Source.data());  // re-interned, not duplicated
  EXPECT_EQ(dst.LineNo(2), 10);
}

TEST(Ledger, MoveFromEmptyOrSelfChangesNothing) {
  Ledger dst = ThreeEvents(kNoon);
  Ledger empty;
  // The nine-second shift is there to be noticed: if either call applied it, the first timestamp
  // would change.
  dst.MoveFrom(empty, std::chrono::seconds(9));
  dst.MoveFrom(dst, std::chrono::seconds(9));
  ASSERT_EQ(dst.Len(), 3);
  EXPECT_EQ(dst.At(0).Timestamp, kNoon);
}

TEST(Ledger, CopiesAreSnapshots) {
  Ledger live = ThreeEvents(kNoon);
  Ledger snap = live;
  // Taken before the next append, so both the copy and the range must keep showing three events
  // while live grows to four.
  EventSeq range = live.All();
  live.Append(Hit("Dave", "a rat", 9), 3);
  EXPECT_EQ(live.Len(), 4);
  EXPECT_EQ(snap.Len(), 3);
  EXPECT_EQ(range.size(), 3);

  // Appending to the snapshot leaves the original alone, and vice versa.
  snap.Append(Hit("Eve", "a rat", 8), 99);
  // Both ledgers now have a fourth event at index 3, and each must show its own.
  ASSERT_EQ(snap.Len(), 4);
  EXPECT_EQ(snap.At(3).Source, "Eve");
  EXPECT_EQ(live.At(3).Source, "Dave");
  // The storage that the copy took for itself must also carry the side tables of amounts and
  // notes, not just the records.
  EXPECT_EQ(snap.At(1).BleedThrough, 77);
  EXPECT_EQ(snap.At(0).Special, "3 left");
  EXPECT_EQ(snap.View(0).Source.data(), snap.View(2).Source.data());  // still one copy per text

  // A range outlives its ledger.
  ViewSeq views = Ledger(ThreeEvents(kNoon)).Views();
  std::vector<std::string> sources;
  // The temporary ledger is gone by now, and the views read storage that the range keeps alive.
  // The texts are copied into strings for the comparison.
  for (EventView v : views) sources.emplace_back(v.Source);
  EXPECT_EQ(sources, (std::vector<std::string>{"Alice", "Bob", "Alice"}));

  Ledger moved = std::move(live);
  EXPECT_EQ(moved.Len(), 4);
  EXPECT_EQ(live.Len(), 0);  // NOLINT(bugprone-use-after-move): a moved-from ledger is empty
}

TEST(Ledger, AllStopsWhenTheConsumerStops) {
  Ledger l = ThreeEvents(kNoon);
  int seen = 0;
  for (const Event& e : l.All()) {
    ++seen;
    if (e.Source == "Bob") break;
  }
  // The events are Alice, Bob, Alice, so leaving at Bob means the third is not visited.
  EXPECT_EQ(seen, 2);
}

// The event the writer stores at index i, so a reader can check what it
// sees.
CombatEvent Numbered(int i) {
  // The remainders give 37 sources and 11 targets, so texts repeat while notes and amounts turn up
  // on different records. Index 35 has both: "src35", "tgt2", "note 35" and a bleed-through of 35.
  CombatEvent e = Hit("src" + std::to_string(i % 37), "tgt" + std::to_string(i % 11), i,
                      kNoon + std::chrono::milliseconds(i));
  e.Special = i % 5 == 0 ? "note " + std::to_string(i) : "";
  e.BleedThrough = i % 7 == 0 ? i : 0;
  return e;
}

// One thread appends while another reads the length and every event below
// it, and takes snapshots. Run under ThreadSanitizer to check the
// publication.
TEST(LedgerConcurrency, ReadersSeeOnlyWholeRecordsWhileTheWriterAppends) {
  constexpr int kEvents = 100000;
  Ledger l;
  std::atomic<bool> done{false};
  // A failed ASSERT returns from this lambda only, so the reader ends early while the writer
  // finishes and join still returns.
  std::thread reader([&] {
    int passes = 0;
    while (true) {
      // Read before the length. The writer sets done after its last append, so a pass that saw it
      // true also sees every event. Reading it at the end of the pass could let the reader leave
      // without having checked the last records.
      const bool last = done.load();
      const int64_t n = l.Len();
      for (int64_t i = 0; i < n; ++i) {
        EventView v = l.View(i);
        const CombatEvent want = Numbered(static_cast<int>(i));
        ASSERT_EQ(v.Amount, want.Amount);
        ASSERT_EQ(v.Timestamp, want.Timestamp);
        ASSERT_EQ(v.Source, want.Source);
        ASSERT_EQ(v.Target, want.Target);
        ASSERT_EQ(v.Special, want.Special);
        ASSERT_EQ(v.BleedThrough, want.BleedThrough);
        ASSERT_EQ(l.LineNo(i), i);
      }
      // Copied while the writer may be appending. The copy is made after n was read, so it can
      // show more events than n but not fewer.
      Ledger snap = l;
      int64_t counted = 0;
      for (EventView v : snap.Views()) {
        ASSERT_EQ(v.Index, counted);
        ++counted;
      }
      ASSERT_GE(counted, n);
      ++passes;
      if (last) break;
    }
    EXPECT_GE(passes, 1);
  });
  for (int i = 0; i < kEvents; ++i) l.Append(Numbered(i), i);
  done = true;
  // Joins before l and done go out of scope, as the reader uses both by reference.
  reader.join();
  EXPECT_EQ(l.Len(), kEvents);
}

}  // namespace
}  // namespace vantorel::models
