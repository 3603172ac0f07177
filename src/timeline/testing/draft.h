#ifndef VANTOREL_TIMELINE_TESTING_DRAFT_H_
#define VANTOREL_TIMELINE_TESTING_DRAFT_H_

// What the drafter's tests share: fixture pulls written as log lines, and
// reading an analysis back as the list each signal went to.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/log_writer.h"
#include "testsupport/text_reader.h"
#include "timeline/draft.h"

namespace vantorel::timeline::drafttest {

// kMar5 is 5 March 2025, 21:07:00 UTC (the tests run in UTC).
inline constexpr int64_t kMar5 = 1741208820;

inline constexpr std::string_view kBoss = "Lord Test";
inline constexpr std::string_view kPlayer = "Tester";

// meleePull writes a pull of `length` seconds from `at`: the raid (the
// player, Bob and Ann) hits the boss every 5 s and the boss hits back.
inline void meleePull(testsupport::LogWriter& w, int64_t at, int64_t length, std::string_view boss = kBoss) {
  for (int64_t t = 0; t <= length; t += 5) {
    w.Hit(at + t, "YOU", "", boss);
    w.Hit(at + t, "Bob", "", boss);
    w.Hit(at + t, "Ann", "", boss);
  }
  w.Hit(at + length, boss, "", "Bob");
}

// readInput reads the writer's lines into a new drafting record.
inline internal::DraftInput readInput(const testsupport::LogWriter& w, std::string_view player = kPlayer) {
  internal::DraftInput in = internal::newDraftInput();
  testsupport::TextReader r(w.Text());
  EXPECT_TRUE(in.read(r, player).has_value());
  return in;
}

// listOf names the analysis list the signal went to, "dropped" for none.
inline std::string listOf(const internal::Analysis& a, const internal::Signal* s) {
  auto hasFit = [s](const std::vector<internal::Fit*>& fits) {
    for (const internal::Fit* f : fits) {
      if (f->s == s) return true;
      for (const internal::Member& m : f->members) {
        if (m.f->s == s) return true;
      }
    }
    return false;
  };
  auto hasSignal = [s](const std::vector<internal::Signal*>& list) {
    for (const internal::Signal* x : list) {
      if (x == s) return true;
    }
    return false;
  };
  if (hasFit(a.cycles)) return "cycles";
  if (hasFit(a.looseCalls)) return "looseCalls";
  for (const internal::OneShot& o : a.oneShots) {
    if (o.s == s) return "oneShots";
  }
  if (hasSignal(a.allTheTime)) return "allTheTime";
  if (hasFit(a.noPeriod)) return "noPeriod";
  if (hasSignal(a.tooFew)) return "tooFew";
  return "dropped";
}

// signalOf finds a signal of the analysis by key; null when there is none.
inline const internal::Signal* signalOf(const internal::Analysis& a, std::string_view key) {
  for (const auto& s : a.signals) {
    if (s->key == key) return s.get();
  }
  return nullptr;
}

// makeSignal builds a signal with the given casts per pull, each a burst
// of its own (length 0).
inline std::unique_ptr<internal::Signal> makeSignal(std::string key, std::vector<std::vector<double>> casts) {
  auto s = std::make_unique<internal::Signal>();
  s->key = std::move(key);
  s->name = s->key;
  s->match = "hit \"" + s->key + "\" by boss";
  s->ability = true;
  s->ts = casts;
  for (const auto& c : casts) s->runs.emplace_back(c.size(), 0.0);
  s->occ = std::move(casts);
  return s;
}

// every gives `n` times from `first`, `period` apart.
inline std::vector<double> every(double first, double period, int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(first + period * i);
  return out;
}

}  // namespace vantorel::timeline::drafttest

#endif  // VANTOREL_TIMELINE_TESTING_DRAFT_H_
