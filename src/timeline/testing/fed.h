#ifndef VANTOREL_TIMELINE_TESTING_FED_H_
#define VANTOREL_TIMELINE_TESTING_FED_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testsupport/events.h"
#include "timeline/model.h"
#include "timeline/parser.h"
#include "timeline/runner.h"
#include "timeline/runs.h"

// Helpers of the runner's tests: the runs of a runner over a parsed text
// (internal::Runs, the runner's insides with their own public face), fed
// lines at seconds after testsupport::kT0, and its outputs written as
// short texts.
namespace vantorel::timeline::runtest {

using testsupport::At;
using testsupport::CombatEvent;

// describe writes an output as "<seconds> <kind> <timeline>", then
// "[<key>]" for a keyed clock, the entry, list and row where set, and
// for an alert ": <words>" and " | <bar>" where set.
inline std::string describe(const Output& o) {
  std::string s = fmt::format("{:g} {} {}", core::Seconds(o.At - At(0)), OutputKindName(o.Kind), o.Timeline);
  if (!o.Key.empty()) s += "[" + o.Key + "]";
  for (const std::string* part : {&o.Entry, &o.Track, &o.Row}) {
    if (!part->empty()) s += " " + *part;
  }
  if (o.Alert) {
    s += ": " + o.Alert->TTS;
    if (!o.Alert->Bar.empty()) s += " | " + o.Alert->Bar;
  }
  return s;
}

inline std::vector<std::string> described(const std::vector<Output>& outs) {
  std::vector<std::string> s;
  for (const Output& o : outs) s.push_back(describe(o));
  return s;
}

// Fed is the runs of a runner made for Aeralyn over the timelines of a
// text.
class Fed {
 public:
  explicit Fed(Timelines tls, std::string me = "Aeralyn")
      : tls_(std::move(tls)), r_(std::make_unique<internal::Runs>(tls_, std::move(me))) {}
  explicit Fed(std::string_view text, std::string me = "Aeralyn") : Fed(parsed(text), std::move(me)) {}

  static Timelines parsed(std::string_view text) {
    auto r = Parse(text);
    EXPECT_TRUE(r) << r.error().String();
    return r ? *r : Timelines{};
  }

  // line feeds a line at `sec` and describes what it gave; `outs` keeps
  // the outputs themselves.
  std::vector<std::string> line(double sec, std::string_view msg, const std::vector<CombatEvent>& events = {},
                                std::string_view zone = "") {
    Input in{At(sec), msg, {}, std::string(zone)};
    for (const CombatEvent& e : events) in.Events.push_back(&e);
    r_->Feed(in, outs);
    return described(outs);
  }
  std::vector<std::string> advance(double sec) {
    outs = r_->Advance(At(sec));
    return described(outs);
  }

  internal::Runs* operator->() { return r_.get(); }
  const Timelines& timelines() const { return tls_; }
  const Timeline& block(std::string_view name) const {
    for (const auto& t : tls_) {
      if (t->Name == name) return *t;
    }
    throw std::logic_error("no block " + std::string(name));
  }
  internal::Run& run(std::string_view name) {
    for (const auto& run : r_->runs()) {
      if (run->tl->Name == name) return *run;
    }
    throw std::logic_error("no run " + std::string(name));
  }
  // clock gives the clock of the named block under the key.
  internal::Clock& clock(std::string_view name, std::string_view key = "") {
    auto& clocks = run(name).clocks;
    const auto it = clocks.find(key);
    if (it == clocks.end()) throw std::logic_error("no clock " + std::string(name));
    return *it->second;
  }

  std::vector<Output> outs;

 private:
  Timelines tls_;
  std::unique_ptr<internal::Runs> r_;
};

}  // namespace vantorel::timeline::runtest

#endif  // VANTOREL_TIMELINE_TESTING_FED_H_
