// Replaying a saved log through a runner of its own, and the statistics of
// what its entries took and ignored.

#include "timeline/replay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "regex/header.h"
#include "regex/parser.h"
#include "timeline/draft.h"

namespace vantorel::timeline {

namespace {

using namespace std::chrono_literals;

// Lines reads a text line by line through a buffer of 64 KiB. A line ends
// at a line feed, a carriage return before it is dropped, and the last
// line may lack one. A line is gathered only while it stays within the
// limit, so an overlong line is never held whole.
class Lines {
 public:
  explicit Lines(std::istream& in) : in_(in), buf_(64 << 10) {}

  // next gives the next line, none at the end of the text or on an error
  // (then err is set).
  std::optional<std::string_view> next() {
    line_.clear();
    bool any = false;
    for (;;) {
      if (pos_ == len_) {
        if (!fill()) break;
      }
      any = true;
      const char* start = buf_.data() + pos_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const size_t n = lf ? static_cast<size_t>(lf - start) : len_ - pos_;
      if (line_.size() + n > kMaxReplayLine) {
        err = core::Error("bufio.Scanner: token too long");
        return std::nullopt;
      }
      line_.append(start, n);
      pos_ += n;
      if (lf) {
        ++pos_;
        return cut();
      }
    }
    if (err || !any) return std::nullopt;
    return cut();
  }

  std::optional<core::Error> err;

 private:
  bool fill() {
    if (in_.eof()) return false;
    in_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    len_ = static_cast<size_t>(in_.gcount());
    pos_ = 0;
    if (in_.bad()) {
      err = core::Error("read error");
      return false;
    }
    return len_ > 0;
  }
  std::string_view cut() const {
    std::string_view s = line_;
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
  }

  std::istream& in_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  std::string line_;
};

}  // namespace

namespace {

// Replaying feeds lines to a runner of its own and gathers what it reported.
class Replaying {
 public:
  Replaying(const Timelines& timelines, std::string_view me) : runner_(NewRunner(timelines, std::string(me))) {}

  Runner& runner() { return *runner_; }

  void feed(core::Time at, std::string_view msg, const std::vector<models::CombatEvent>& events) {
    in_.At = at;
    in_.Msg = msg;
    in_.Events.clear();
    for (const models::CombatEvent& e : events) in_.Events.push_back(&e);
    runner_->Feed(in_, step_);
    r.Outputs.insert(r.Outputs.end(), std::make_move_iterator(step_.begin()), std::make_move_iterator(step_.end()));
    last_ = at;
  }

  // finish moves time on an hour past the last fed line and gives what
  // was reported.
  Replayed finish() {
    if (!last_.IsZero()) {
      static_assert(std::chrono::hours(1) % kWalkLimit == core::Duration{0});
      // The last hour is walked, not jumped: in pieces no longer than a
      // walk, sorted by time as one advance would have them.
      const auto tail = static_cast<std::ptrdiff_t>(r.Outputs.size());
      for (core::Time t = last_ + kWalkLimit; t <= last_ + 1h; t = t + kWalkLimit) {
        std::vector<Output> out = runner_->Advance(t);
        r.Outputs.insert(r.Outputs.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
      }
      std::stable_sort(r.Outputs.begin() + tail, r.Outputs.end(),
                       [](const Output& a, const Output& b) { return a.At < b.At; });
    }
    return std::move(r);
  }

  Replayed r;

 private:
  const std::unique_ptr<Runner> runner_;
  Input in_;
  std::vector<Output> step_;
  core::Time last_;
};

}  // namespace

Replayed ReplayWatch(const Timelines& timelines, std::string_view me, std::istream& log, const Watch& watch,
                     core::Time from, core::Time to) {
  Replaying replay(timelines, me);
  regex::LineParser parser = regex::NewLineParser(me);
  Lines lines(log);
  while (const std::optional<std::string_view> line = lines.next()) {
    const regex::Header head = regex::ParseHeader(*line);
    if (!head.Ok()) continue;
    const core::Time at = core::Time::FromUnix(head.Epoch);
    if (!from.IsZero() && at < from) continue;
    if (!to.IsZero() && at > to) break;
    replay.feed(at, head.Message, parser.Parse(head));
    if (watch) watch(replay.runner(), at);
  }
  if (lines.err) {
    replay.r.Err = std::move(lines.err);
    return std::move(replay.r);
  }
  return replay.finish();
}

std::vector<Output> ReplayParsed(const Timelines& timelines, std::string_view me,
                                 const std::vector<internal::DraftLine>& lines) {
  Replaying replay(timelines, me);
  for (const internal::DraftLine& l : lines) replay.feed(l.at, l.msg, l.events);
  return replay.finish().Outputs;
}

Replayed Replay(const Timelines& timelines, std::string_view me, std::istream& log) {
  return ReplayWatch(timelines, me, log, nullptr, core::Time(), core::Time());
}

ReplayStatsResult ReplayStats(const std::vector<Output>& outputs) {
  ReplayStatsResult res;
  std::map<std::pair<std::string, std::string>, EntryStat> byEntry;
  for (const Output& o : outputs) {
    if (o.Kind == OutputKind::kAlert) {
      if (o.Alert) ++res.Alerts;
      continue;
    }
    if (o.Kind == OutputKind::kStart) {
      ++res.Starts;
      continue;
    }
    const bool matched = o.Kind == OutputKind::kSync || o.Kind == OutputKind::kSeen;
    if (!matched && o.Kind != OutputKind::kIgnored) continue;
    EntryStat& s = byEntry[{o.Timeline, o.Entry}];
    s.Timeline = o.Timeline;
    s.Entry = o.Entry;
    if (!matched) {
      ++s.Ignored;
      continue;
    }
    ++s.Matched;
    const double drift = core::Seconds(o.Drift);
    s.AvgDrift += drift;
    if (std::abs(drift) > std::abs(s.MaxDrift)) s.MaxDrift = drift;
  }
  // The map's order is the byte order of timeline, then entry.
  for (auto& [key, s] : byEntry) {
    if (s.Matched > 0) s.AvgDrift /= static_cast<double>(s.Matched);
    res.Entries.push_back(std::move(s));
  }
  return res;
}

}  // namespace vantorel::timeline
