// Reading the saved lines of a boss's pulls into the drafter's record.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>

#include "regex/header.h"
#include "regex/parser.h"
#include "timeline/draft.h"
#include "timeline/draft_write.h"
#include "timeline/guide.h"
#include "timeline/replay.h"

namespace vantorel::timeline {

namespace internal {

namespace {

// LineReader splits a byte stream into lines at line feeds, a carriage
// return before one dropped; the last line may lack one. Its buffer starts
// small and grows only as far as the longest line it may hold, so that one
// overlong line ends the reading instead of taking all memory.
class LineReader {
 public:
  explicit LineReader(core::Reader& in) : in_(in) { buf_.resize(kDraftLineBuffer); }

  // next gives the next line, or none at the end of the input or on an
  // error (then err is set). The view holds until the next call.
  std::optional<std::string_view> next() {
    for (;;) {
      if (const char* lf = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', len_ - pos_))) {
        std::string_view line(buf_.data() + pos_, static_cast<size_t>(lf - (buf_.data() + pos_)));
        pos_ += line.size() + 1;
        longest = std::max(longest, line.size());
        return trimmed(line);
      }
      if (len_ - pos_ > kMaxDraftLine) return fail(core::Error("line too long"));
      if (eof_) {
        if (pos_ == len_) return std::nullopt;
        std::string_view line(buf_.data() + pos_, len_ - pos_);
        pos_ = len_;
        longest = std::max(longest, line.size());
        return trimmed(line);
      }
      fill();
      if (err) return std::nullopt;
    }
  }

  std::optional<core::Error> err;
  size_t longest = 0;  // the longest line given, before trimming

 private:
  void fill() {
    // Move the started line to the front, then grow when it fills the
    // buffer, up to one byte more than the longest line (to tell that a
    // line is too long) and its line feed.
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    if (len_ == buf_.size()) buf_.resize(std::min(buf_.size() * 2, kMaxDraftLine + 2));
    if (len_ == buf_.size()) {
      fail(core::Error("line too long"));
      return;
    }
    core::Result<size_t> n = in_.Read(buf_.data() + len_, buf_.size() - len_);
    if (!n) {
      fail(std::move(n.error()));
      return;
    }
    if (*n == 0) eof_ = true;
    len_ += *n;
  }
  std::nullopt_t fail(core::Error e) {
    err = std::move(e);
    return std::nullopt;
  }
  static std::string_view trimmed(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  core::Reader& in_;
  std::string buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
};

}  // namespace

ParsedLines parseDraftLines(core::Reader& in, std::string_view player) {
  // One parser per call: it carries ward and intercept state from line to
  // line, so it reads one stream in order and is never shared.
  regex::LineParser parser = regex::NewLineParser(player);
  ParsedLines out;
  LineReader reader(in);
  while (const std::optional<std::string_view> line = reader.next()) {
    const regex::Header head = regex::ParseHeader(*line);
    if (!head.Ok()) continue;
    DraftLine l;
    l.at = core::Time::FromUnix(head.Epoch);
    l.msg = std::string(head.Message);
    const std::span<models::CombatEvent> events = parser.ParseInto(head, regex::Match(head));
    l.events.reserve(events.size());
    for (models::CombatEvent& e : events) {
      // Nothing here reads an event's copy of the raw line: the parser
      // keeps it, and its room for the next line.
      std::string raw;
      raw.swap(e.RawLine);
      l.events.push_back(std::move(e));
      e.RawLine.swap(raw);
    }
    out.lines.push_back(std::move(l));
  }
  out.err = std::move(reader.err);
  out.longest = reader.longest;
  return out;
}

DraftInput newDraftInput() {
  DraftInput in;
  in.sides = sides::New();
  return in;
}

core::Status DraftInput::read(core::Reader& in, std::string_view player) {
  ParsedLines parsed = parseDraftLines(in, player);
  if (parsed.err) return core::Fail(std::move(*parsed.err));
  add(std::move(parsed.lines), player);
  return {};
}

void DraftInput::add(std::vector<DraftLine> added, std::string_view player) {
  sides.Prove({std::string(player)});
  for (const DraftLine& l : added) {
    for (std::string& n : sides.Line(l.msg)) names.insert(std::move(n));
    for (const models::CombatEvent& e : l.events) {
      const auto type = static_cast<int>(e.Type);
      if (e.Type == models::EventType::Zone) {
        zones.push_back({l.at, e.Zone});
      } else if (type >= static_cast<int>(models::EventType::WhoGroupStart) &&
                 type <= static_cast<int>(models::EventType::GroupJoin)) {
        sides.Roster(e, player);
      } else if (e.Swing != models::SwingType::None) {
        sides.Observe(e);
      }
      names.insert(e.Source);
      names.insert(e.Target);
    }
  }
  // The first lines added are taken whole, without moving them one by one,
  // unless room for more was made beforehand.
  if (lines.empty() && lines.capacity() < added.size()) {
    lines = std::move(added);
    return;
  }
  lines.reserve(lines.size() + added.size());
  std::move(added.begin(), added.end(), std::back_inserter(lines));
}

}  // namespace internal

namespace {

// draftFrom drafts from lines already read into `in`.
core::Result<Draft> draftFrom(internal::DraftInput& in, std::string_view player, std::string_view boss) {
  core::Result<internal::Drafted> drafted = in.draft(player, boss);
  if (!drafted) return core::Fail(std::move(drafted.error()));
  drafted->d.Text = internal::writeDraft(drafted->d, drafted->a);
  return std::move(drafted->d);
}

}  // namespace

core::Result<Draft> DraftTimeline(core::Reader& lines, std::string_view player, std::string_view boss) {
  internal::DraftInput in = internal::newDraftInput();
  if (core::Status st = in.read(lines, player); !st) return core::Fail(std::move(st.error()));
  return draftFrom(in, player, boss);
}

core::Result<ReplayedDraft> DraftAndReplay(core::Reader& lines, std::string_view player, std::string_view boss) {
  internal::ParsedLines parsed = internal::parseDraftLines(lines, player);
  if (parsed.err) return core::Fail(std::move(*parsed.err));
  internal::DraftInput in = internal::newDraftInput();
  in.add(std::move(parsed.lines), player);
  core::Result<Draft> draft = draftFrom(in, player, boss);
  if (!draft) return core::Fail(std::move(draft.error()));
  ReplayedDraft out{.Drafted = std::move(*draft), .Stats = {}};
  // A replay reading the text stops at a line it cannot hold, and reports
  // nothing then.
  if (parsed.longest > kMaxReplayLine) return out;
  auto read = ReadFile("draft.md", out.Drafted.Text);
  if (!read) return out;
  out.Stats = ReplayStats(ReplayParsed(read->Timelines, player, in.lines)).Entries;
  return out;
}

}  // namespace vantorel::timeline
