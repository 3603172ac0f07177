#include "engine/read_ahead.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/sync.h"
#include "regex/header.h"
#include "regex/parser.h"

namespace vantorel::engine {

namespace {

// A block is filled with this many lines (or bytes, whichever comes first)
// before it is handed over, and so many blocks may wait: enough to keep
// both threads busy, little enough to stay small beside a fight.
constexpr size_t kBlockLines = 512;
constexpr size_t kBlockBytes = 256 * 1024;
constexpr size_t kBlocksAhead = 8;

// Block is a run of lines read ahead. Once sealed its text no longer
// moves, and the heads and matches view it.
struct Block {
  struct Span {
    size_t at = 0;
    size_t size = 0;
  };
  // A line's head, shape and clues, each made where it lies: a line's
  // record is several hundred bytes, too many to clear and then copy over
  // for every line of a night.
  struct Line {
    explicit Line(std::string_view text)
        : head(regex::ParseHeader(text)), match(regex::Match(head)), clues(ReadClues(head)) {}

    regex::Header head;
    regex::Matched match;
    LineClues clues;
  };

  std::string text;
  std::vector<Span> spans;
  std::vector<Line> lines;

  void Add(std::string_view line) {
    spans.push_back(Span{text.size(), line.size()});
    text.append(line);
  }
  bool Full() const { return spans.size() >= kBlockLines || text.size() >= kBlockBytes; }
  // Clear empties the block for its next lines, keeping its room.
  void Clear() {
    text.clear();
    spans.clear();
    lines.clear();
  }
  // Seal reads every line's head, shape and clues.
  void Seal() {
    lines.reserve(spans.size());
    for (const Span& s : spans) lines.emplace_back(std::string_view(text).substr(s.at, s.size));
  }
};

}  // namespace

core::Result<reader::ReadStats> ReadAhead(core::File& file, Parser& parser) {
  // Blocks are handed over by pointer, so that their text never moves, and
  // come back emptied to be filled again: their room is allocated once.
  core::BoundedQueue<std::unique_ptr<Block>> blocks(kBlocksAhead);
  core::BoundedQueue<std::unique_ptr<Block>> spare(kBlocksAhead + 2);
  std::optional<core::Result<reader::ReadStats>> read;
  std::jthread reading([&] {
    auto next = [&] {
      std::optional<std::unique_ptr<Block>> b = spare.TryPop();
      return b ? std::move(*b) : std::make_unique<Block>();
    };
    auto block = next();
    auto hand_on = [&] {
      block->Seal();
      blocks.Push(std::move(block));
      block = next();
    };
    read = reader::ParseFile(file, [&](std::string_view line) {
      block->Add(line);
      if (block->Full()) hand_on();
    });
    if (!block->spans.empty()) hand_on();
    blocks.Close();
  });
  while (std::optional<std::unique_ptr<Block>> block = blocks.Pop()) {
    for (Block::Line& l : (*block)->lines) parser.ProcessLine(l.head, l.match, l.clues);
    (*block)->Clear();
    spare.TryPush(std::move(*block));
  }
  reading.join();
  return std::move(*read);
}

}  // namespace vantorel::engine
