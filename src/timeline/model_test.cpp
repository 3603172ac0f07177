/*
 * Checks that modelFault accepts a well-formed result and names the fault in broken ones. block
 * and timer build records that pass, each failing case damages one thing or leaves one link out,
 * and the loop looks for the expected part in the text modelFault gives. Records are held by
 * shared_ptr, so the addresses linked in a case stay right when the Timelines vector is built.
 */
#include "timeline/model.h"

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace vantorel::timeline {
namespace {

using namespace std::chrono_literals;

// block makes a block that starts always, with one entry in all.
std::shared_ptr<Timeline> block(std::string name) {
  auto t = std::make_shared<Timeline>();
  t->Name = std::move(name);
  t->Always = true;
  t->Entries.push_back(Entry{.Name = "X"});
  // Points into the Entries vector, so a case that adds an entry must set all again: push_back may
  // move the elements.
  t->all = {&t->Entries[0]};
  return t;
}

// Makes a timer clock that passes on its own: no start, one entry, and that entry in all.
std::shared_ptr<Timeline> timer(std::string name) {
  auto t = std::make_shared<Timeline>();
  t->Name = std::move(name);
  t->Timer = true;
  t->Entries.push_back(Entry{.Name = t->Name, .At = 30s});
  t->all = {&t->Entries[0]};
  return t;
}

TEST(ModelFault, NamesTheFirstBrokenPromise) {
  struct Case {
    std::string_view name;
    std::function<Timelines()> make;
    std::string_view want;  // a part of the fault; empty when all holds
  } cases[] = {
      {"a sound block", [] { return Timelines{block("A")}; }, ""},
      {"no start",
       [] {
         auto t = block("A");
         t->Always = false;
         return Timelines{t};
       },
       "no start"},
      {"all misses an entry",
       [] {
         auto t = block("A");
         t->all.clear();
         return Timelines{t};
       },
       "all is not"},
      {"two entries alike",
       [] {
         auto t = block("A");
         // This clashes with the "X" that block made, as names are compared without case; the
         // fault quotes the second spelling.
         t->Entries.push_back(Entry{.Name = "x"});
         t->all = {&t->Entries[0], &t->Entries[1]};
         return Timelines{t};
       },
       "two entries named \"x\""},
      {"an alert without its entry",
       [] {
         auto t = block("A");
         t->Alerts.push_back(Alert{.Kind = AlertKind::kAt, .Target = "X"});
         return Timelines{t};
       },
       "not linked to its entry"},
      {"an alert linked to another entry",
       [] {
         auto t = block("A");
         Entry other{.Name = "X"};
         // Target fits the linked entry's name, so only the address tells that the entry is not
         // the block's.
         t->Alerts.push_back(Alert{.Kind = AlertKind::kAt, .Target = "X", .entry = &other});
         return Timelines{t};
       },
       "not linked to its entry"},
      {"an add to a list",
       [] {
         auto t = block("A");
         t->Tracks.push_back(Track{.Name = "L", .Begin = {Matcher{.Kind = MatchKind::kHit}}});
         Alert a{.Kind = AlertKind::kOn, .On = Matcher{.Kind = MatchKind::kHit}};
         // The link itself is right; with kClear this action would pass.
         a.Actions.push_back(Action{.Kind = ActionKind::kAdd, .Target = "L", .track = &t->Tracks[0]});
         t->Alerts.push_back(std::move(a));
         return Timelines{t};
       },
       "not linked to its show"},
      {"a block's timer that does not follow it",
       [] {
         auto t = block("A");
         auto c = timer("T");
         t->timers = {c.get()};
         // A's timer is expected at index 1, where B stands.
         return Timelines{t, block("B"), c};
       },
       "do not follow it"},
      {"two timers alike",
       [] {
         auto t = block("A");
         auto c1 = timer("T");
         auto c2 = timer("t");
         t->timers = {c1.get(), c2.get()};
         return Timelines{t, c1, c2};
       },
       "two timers named \"t\""},
      {"a trigger without its timer",
       [] {
         auto t = block("A");
         t->Alerts.push_back(Alert{.Kind = AlertKind::kOn, .On = Matcher{.Kind = MatchKind::kHit}, .Timer = "T"});
         return Timelines{t};
       },
       "not linked to timer \"T\""},
  };
  for (const auto& c : cases) {
    const std::string fault = internal::modelFault(c.make());
    // An empty want asks for no fault at all; a search for an empty part would always succeed.
    if (c.want.empty()) {
      EXPECT_EQ(fault, "") << c.name;
    } else {
      EXPECT_NE(fault.find(c.want), std::string::npos) << c.name << ": " << fault;
    }
  }
}

}  // namespace
}  // namespace vantorel::timeline
