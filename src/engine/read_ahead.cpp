#include "engine/read_ahead.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
// A reader that found the blocks ahead full sleeps until the parser has
// taken this many of them: woken for every block taken, it cost the parser
// a wake-up call and a fight over the lock for each of them, on the thread
// that sets the pace of the whole run.
constexpr size_t kRefillBelow = kBlocksAhead / 2;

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

using BlockPtr = std::unique_ptr<Block>;

// Handoff passes sealed blocks from the reader to the parser in order, and
// the parser's used blocks back, so that their room is allocated once. Each
// side takes the lock once per block and wakes the other only when it
// sleeps, the reader in batches (kRefillBelow); a used block is emptied by
// the reader when it takes it up again, off the parser's thread.
class Handoff {
 public:
  // Put hands a sealed block on (waiting while the blocks ahead are full)
  // and gives the next block to fill.
  BlockPtr Put(BlockPtr full) {
    BlockPtr next;
    bool wake = false;
    {
      std::unique_lock lock(mu_);
      ready_.push_back(std::move(full));
      wake = parserWaits_;
      if (ready_.size() >= kBlocksAhead) {
        if (wake) filled_.notify_one();
        wake = false;
        readerWaits_ = true;
        room_.wait(lock, [&] { return ready_.size() <= kRefillBelow; });
        readerWaits_ = false;
      }
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (wake) filled_.notify_one();
    if (next == nullptr) return std::make_unique<Block>();
    next->Clear();
    return next;
  }
  // Close says no block follows.
  void Close() {
    std::unique_lock lock(mu_);
    closed_ = true;
    const bool wake = parserWaits_;
    lock.unlock();
    if (wake) filled_.notify_one();
  }
  // Take gives the parser its used block back and takes the next sealed
  // one; none once the reader closed and every block was taken.
  BlockPtr Take(BlockPtr used) {
    std::unique_lock lock(mu_);
    if (used != nullptr) spare_.push_back(std::move(used));
    if (ready_.empty() && !closed_) {
      parserWaits_ = true;
      filled_.wait(lock, [&] { return !ready_.empty() || closed_; });
      parserWaits_ = false;
    }
    if (ready_.empty()) return nullptr;
    BlockPtr next = std::move(ready_.front());
    ready_.pop_front();
    const bool wake = readerWaits_ && ready_.size() <= kRefillBelow;
    lock.unlock();
    if (wake) room_.notify_one();
    return next;
  }

 private:
  std::mutex mu_;
  std::condition_variable filled_;  // a block is ready, or the reader closed
  std::condition_variable room_;    // the blocks ahead fell to kRefillBelow
  std::deque<BlockPtr> ready_;
  std::vector<BlockPtr> spare_;
  bool closed_ = false;
  bool parserWaits_ = false;
  bool readerWaits_ = false;
};

}  // namespace

core::Result<reader::ReadStats> ReadAhead(core::File& file, Parser& parser) {
  Handoff handoff;
  std::optional<core::Result<reader::ReadStats>> read;
  std::jthread reading([&] {
    auto block = std::make_unique<Block>();
    read = reader::ParseFile(file, [&](std::string_view line) {
      block->Add(line);
      if (block->Full()) {
        block->Seal();
        block = handoff.Put(std::move(block));
      }
    });
    if (!block->spans.empty()) {
      block->Seal();
      handoff.Put(std::move(block));
    }
    handoff.Close();
  });
  BlockPtr block;
  while ((block = handoff.Take(std::move(block))) != nullptr) {
    for (Block::Line& l : block->lines) parser.ProcessLine(l.head, l.match, l.clues);
  }
  reading.join();
  return std::move(*read);
}

}  // namespace vantorel::engine
