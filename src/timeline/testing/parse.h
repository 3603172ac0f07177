#ifndef VANTOREL_TIMELINE_TESTING_PARSE_H_
#define VANTOREL_TIMELINE_TESTING_PARSE_H_

#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "timeline/model.h"
#include "timeline/parser.h"

// Helpers of the parser's tests: whole texts, and lines read into a block
// opened as a guide opens one. Every result they give has passed the
// model's own check.
namespace vantorel::timeline::parsetest {

// checked passes a result on after the model's check.
inline Expected<Timelines> checked(Expected<Timelines> r) {
  if (r) {
    EXPECT_EQ(internal::modelFault(*r), "");
  }
  return r;
}

// parse reads a whole .timeline text.
inline Expected<Timelines> parse(std::string_view text) { return checked(Parse(text)); }

// afterBegin reads text line by line (numbered from 1) into a block named
// Boss that starts always, as for a guide's section; from line fenceFrom
// on (when above 0) as a ### trigger's fence.
inline Expected<Timelines> afterBegin(std::string_view text, bool guide = false, int64_t fenceFrom = 0) {
  internal::Parser p;
  p.setGuideMode(guide);
  Timeline block;
  block.Name = "Boss";
  block.Line = 1;
  block.Always = true;
  if (auto b = p.begin(std::move(block)); !b) return std::unexpected(b.error());
  int64_t n = 0;
  for (;;) {
    const size_t lf = text.find('\n');
    ++n;
    p.setTriggerFence(fenceFrom > 0 && n >= fenceFrom);
    if (auto r = p.line(text.substr(0, lf), n); !r) return std::unexpected(r.error());
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  p.setTriggerFence(false);
  return checked(p.done());
}

// failure is the error text of a parse that must fail, or a note that it
// did not.
inline std::string failure(const Expected<Timelines>& r) { return r ? "(parsed)" : r.error().String(); }

// atLastLine is the error text of msg at the last line of text.
inline std::string atLastLine(std::string_view text, std::string_view msg) {
  const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
  return "line " + std::to_string(lines) + ": " + std::string(msg);
}

}  // namespace vantorel::timeline::parsetest

#endif  // VANTOREL_TIMELINE_TESTING_PARSE_H_
