#include "timeline/parser.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/strings.h"
#include "timeline/matches.h"

namespace vantorel::timeline {

namespace internal {

namespace {

// guarded runs one parser step and turns anything it throws (memory
// running out on a huge text) into an error at the line being read.
template <typename F>
auto guarded(int64_t n, F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& e) {
    return std::unexpected(Error{n, e.what()});
  }
}

}  // namespace

Expected<void> Parser::begin(Timeline block) {
  return guarded(block.Line, [&]() -> Expected<void> {
    if (auto closed = finish(); !closed) return closed;
    open_ = std::move(block);
    return {};
  });
}

Expected<void> Parser::line(std::string_view text, int64_t n) {
  lastLine_ = n;
  return guarded(n, [&] { return readLine(text, n); });
}

Expected<void> Parser::readLine(std::string_view text, int64_t n) {
  auto tokens = tokenize(text, n);
  if (!tokens) return std::unexpected(tokens.error());
  if (tokens->empty()) return {};  // a blank or comment line keeps an open group open
  const bool indented = text[0] == ' ' || text[0] == '\t';
  tags_ = Tags();
  tagsTaken_ = false;
  std::vector<Token> rest;
  for (Token& t : *tokens) {
    if (t.kind != Token::kTag) {
      rest.push_back(std::move(t));
      continue;
    }
    if (auto added = tags_.add(t.text); !added) return std::unexpected(Error{n, added.error().message()});
  }
  if (rest.empty()) return std::unexpected(Error{n, "a tag goes on a line with something in it"});
  if (guide_ && rest[0].kind == Token::kWord && core::EqualFold(rest[0].text, "timeline")) {
    return std::unexpected(Error{n, "in a guide, the ## heading names the block: no timeline \"name\" line"});
  }
  const bool tagged = !tags_.Zones.empty() || !tags_.Classes.empty();
  Cursor cur(std::move(rest), n);
  if (auto read = statement(cur, indented); !read) return read;
  if (tagged && !tagsTaken_) {
    return std::unexpected(
        Error{n, "tags go on the timeline line, or on an entry, cycle, show, alert, when or reset"});
  }
  return {};
}

// statement reads the entries of the open block. The block's other
// statements are not read yet: they answer "unknown statement".
Expected<void> Parser::statement(Cursor& cur, bool /*indented*/) {
  const Token& first = *cur.peek();
  const bool isWord = first.kind == Token::kWord;
  const std::string lower = isWord ? core::ToLowerText(first.text) : std::string();
  if (isWord && (lower == "timeline" || lower == "off")) return cur.fail("unknown statement " + core::Quote(lower));
  if (!open_) return cur.fail("a file starts with timeline \"name\"");
  if (!isWord) return cur.fail("unexpected " + core::Quote(first.text));
  if (!looksLikeTime(first.text)) return cur.fail("unknown statement " + core::Quote(lower));
  auto e = entry(cur);
  if (!e) return std::unexpected(e.error());
  e->Tags = tags_;
  tagsTaken_ = true;
  open_->Entries.push_back(*std::move(e));
  return {};
}

Expected<void> Parser::finish() {
  if (!open_) return {};
  Timeline& block = result_->emplace_back(*std::move(open_));
  open_.reset();
  for (Timeline& t : openTimers_) {
    t.Zone = block.Zone;
    t.Class = block.Class;
    t.Tags = block.Tags;
    t.Off = block.Off;
    block.timers.push_back(&result_->emplace_back(std::move(t)));
  }
  openTimers_.clear();
  for (const Entry& e : block.Entries) block.all.push_back(&e);
  for (Loop& l : block.Loops) {
    for (Entry& e : l.Entries) {
      e.Loop = &l;
      block.all.push_back(&e);
    }
  }
  return {};
}

Expected<Timelines> Parser::done() {
  return guarded(std::max<int64_t>(lastLine_, 1), [&]() -> Expected<Timelines> {
    if (auto closed = finish(); !closed) return std::unexpected(closed.error());
    Timelines out;
    out.reserve(result_->size());
    for (Timeline& t : *result_) {
      if (fileOff_) t.Off = true;
      // Each handle shares ownership of the whole result.
      out.emplace_back(result_, &t);
    }
    result_ = std::make_shared<std::deque<Timeline>>();
    return out;
  });
}

}  // namespace internal

Expected<Timelines> Parse(std::string_view text) {
  internal::Parser p;
  int64_t n = 0;
  while (true) {
    ++n;
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (auto read = p.line(line, n); !read) return std::unexpected(read.error());
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return p.done();
}

}  // namespace vantorel::timeline
