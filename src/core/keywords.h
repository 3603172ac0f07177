#ifndef VANTOREL_CORE_KEYWORDS_H_
#define VANTOREL_CORE_KEYWORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::core {

// Keywords finds in one pass over a text which of a fixed list of texts
// (at most 64, each at least 2 bytes) it holds, as a bit per text.
class Keywords {
 public:
  // Add gives the bit of a text, adding it when new; 0 when the list is
  // full or the text too short.
  uint64_t Add(std::string_view word);
  uint64_t Find(std::string_view text) const;

 private:
  struct Word {
    std::string text;
    uint64_t bit;
    // The first bytes of the text (up to 8) as read by an 8-byte load, and
    // the mask that keeps just those bytes.
    uint64_t head = 0, mask = 0;
  };
  using List = std::vector<Word>;

  // Whether a word begins with a byte.
  std::array<bool, 256> lead_{};
  // Words by their first two bytes: an index into buckets_, 0 for none.
  std::vector<uint8_t> first_ = std::vector<uint8_t>(65536, 0);
  std::vector<List> buckets_ = std::vector<List>(1);
  size_t count_ = 0;

  // The quick search, while every word has 4 bytes or more and they begin
  // with at most 4 distinct bytes: only places holding such a byte are
  // looked at (found 64 bytes at a time), and each is looked up by its
  // first 4 bytes in a small open-addressed table.
  struct Quad {
    uint32_t key = 0;
    uint8_t words = 0;  // index into quadWords_; 0 for an empty slot
    // A quad of one word of at most 16 bytes is settled here at once, when
    // `load` bytes (8 or 16) are left: its first bytes as two 8-byte loads
    // read them and their masks. 0 for other quads.
    uint8_t load = 0;
    uint64_t bit = 0;
    std::array<uint64_t, 2> head{}, mask{};
  };
  static constexpr size_t kQuads = 256;
  static size_t QuadSlot(uint32_t key) { return (key * 0x9E3779B1u) >> 24; }
  bool quick_ = true;
  std::array<unsigned char, 4> leads_{};
  size_t leadCount_ = 0;
  std::array<Quad, kQuads> quads_{};
  std::vector<List> quadWords_ = std::vector<List>(1);

  // The wide search (AVX2, when the processor has it) narrows the places
  // first by their first `filterBytes_` bytes (2 or 4), 32 at a time: the
  // bytes are sorted into at most 8 groups of the words' first bytes, and a
  // place is kept when, for some group, each of those bytes has both its low
  // and high half among the group's. That lets through every place where a
  // word begins and few others, which the quad table then settles.
  bool wide_ = false;
  size_t filterBytes_ = 0;
  // nibbles_[2 * k] by low half and nibbles_[2 * k + 1] by high half: the
  // groups (one bit each) that allow such a half at byte k of a place.
  alignas(16) std::array<std::array<uint8_t, 16>, 8> nibbles_{};
  void BuildFilter();

  static uint64_t MatchAt(const List& words, const unsigned char* d, size_t i, size_t n, size_t from,
                          uint64_t found);
  uint64_t QuadAt(const unsigned char* d, size_t i, size_t n, uint64_t found) const;
  uint64_t FindQuick(const unsigned char* d, size_t n) const;
  template <size_t K>
  uint64_t FindWide(const unsigned char* d, size_t n) const;
};

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_KEYWORDS_H_
