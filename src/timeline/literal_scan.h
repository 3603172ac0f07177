#ifndef VANTOREL_TIMELINE_LITERAL_SCAN_H_
#define VANTOREL_TIMELINE_LITERAL_SCAN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One pass over a text that finds every occurrence of any of many literal
// texts (an Aho-Corasick automaton over bytes). The runner asks it which
// of the literals of all its loaded patterns a line holds, so that the cost
// of a line does not grow with the patterns that cannot fit it.
namespace vantorel::timeline::internal {

class LiteralScan {
 public:
  // add gives the id of a literal (the same id for the same text), from 0
  // on. An empty literal is in every text and is reported at every scan.
  uint32_t add(std::string_view literal);

  // build makes the automaton; add after build needs another build. With
  // foldASCII the scan reads ASCII capitals as small letters, so that
  // lower-case literals are found in ASCII text without a lower-cased
  // copy of it.
  void build(bool foldASCII = false);

  size_t size() const { return literals_.size(); }

  // scan calls hit(id) for every literal the text holds, at each place it
  // ends in the text (so a literal found twice is reported twice).
  template <typename F>
  void scan(std::string_view text, F&& hit) const {
    for (uint32_t id : empty_) hit(id);
    if (delta_.empty()) return;
    uint32_t s = 0;
    for (char c : text) {
      s = delta_[s + cls_[static_cast<unsigned char>(c)]];
      if (s & kOut) {
        s &= ~kOut;
        const uint32_t state = s / classes_;
        for (uint32_t o = outFrom_[state]; o != outFrom_[state + 1]; ++o) hit(out_[o]);
      }
    }
  }

 private:
  std::vector<std::string> literals_;
  std::vector<uint32_t> empty_;
  // Bytes that occur in no literal share class 0.
  std::array<uint8_t, 256> cls_{};
  uint32_t classes_ = 0;
  // Full transition table, at state * classes_ + class: the next state
  // times classes_, with kOut set when literals end there.
  static constexpr uint32_t kOut = 1u << 31;
  std::vector<uint32_t> delta_;
  // The literals ending at each state, its own and those of its suffixes:
  // out_[outFrom_[s] .. outFrom_[s+1]).
  std::vector<uint32_t> outFrom_;
  std::vector<uint32_t> out_;
};

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_LITERAL_SCAN_H_
