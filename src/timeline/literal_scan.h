#ifndef VANTOREL_TIMELINE_LITERAL_SCAN_H_
#define VANTOREL_TIMELINE_LITERAL_SCAN_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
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
  // copy of it. With wide (and a processor that has them) the samples
  // below are looked up eight at a time in wide registers; both ways find
  // the same.
  void build(bool foldASCII = false, bool wide = true);

  size_t size() const { return literals_.size(); }

  // scan calls hit(id) for every literal the text holds, once for each
  // place it is found (so a literal found twice is reported twice); a
  // callback that takes two arguments gets hit(id, end), with end the
  // position just past the literal in the text.
  //
  // When every literal is 5 bytes or longer, the automaton reads only the
  // stretches of text where one may be: every `stride_` bytes a sample's
  // four bytes are looked up in a table of the literals' four-byte groups
  // (each literal's at every offset below the stride, so that every
  // occurrence holds a sample found there), and only around such a sample
  // does the automaton run, from a little before it to as far as the
  // longest literal reaches.
  template <typename F>
  void scan(std::string_view text, F&& hit) const {
    auto report = [&](uint32_t id, size_t end) {
      if constexpr (std::is_invocable_v<F&, uint32_t, size_t>) {
        hit(id, end);
      } else {
        hit(id);
      }
    };
    for (uint32_t id : empty_) report(id, 0);
    if (delta_.empty()) return;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    uint32_t s = 0;
    auto step = [&](size_t i) {
      s = delta_[s + cls_[t[i]]];
      if (s & kOut) {
        s &= ~kOut;
        const uint32_t state = s / classes_;
        for (uint32_t o = outFrom_[state]; o != outFrom_[state + 1]; ++o) report(out_[o], i + 1);
      }
    };
    if (stride_ == 0) {
      for (size_t i = 0; i < n; ++i) step(i);
      return;
    }
    size_t done = 0;  // the automaton has read the text up to here
    auto around = [&](size_t q) {
      // A literal found by this sample starts at most stride_ - 1 bytes
      // before it. Where the last stretch read ends before that, the
      // automaton starts afresh.
      const size_t from = q + 1 >= stride_ ? q + 1 - stride_ : 0;
      if (from > done) {
        s = 0;
        done = from;
      }
      const size_t to = std::min(n, q + longest_);
      for (; done < to; ++done) step(done);
    };
    size_t q = 0;
    if (wide_) {
      // Up to 64 samples a call, looked up eight at a time: most lines
      // take one call, which finds no sample in the table.
      while (q + 4 <= n) {
        const size_t count = std::min<size_t>(64, (n - 4 - q) / stride_ + 1);
        for (uint64_t m = sampleMany(t + q, stride_, count, starts_.data()); m != 0; m &= m - 1) {
          around(q + static_cast<size_t>(__builtin_ctzll(m)) * stride_);
        }
        q += count * stride_;
      }
      return;
    }
    // Two samples a round: most rounds find neither in the table.
    for (; q + stride_ + 4 <= n; q += 2 * stride_) {
      const bool a = sampled(t + q);
      const bool b = sampled(t + q + stride_);
      if (!(a | b)) continue;
      if (a) around(q);
      if (b) around(q + stride_);
    }
    if (q + 4 <= n && sampled(t + q)) around(q);
  }

 private:
  // gram hashes four bytes with case folded (loosely: the hash may mix up
  // other bytes too, which only costs a look).
  static uint32_t gram(const unsigned char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return ((w | 0x20202020u) * 0x9E3779B1u) >> (32 - kStartBits);
  }
  static constexpr int kStartBits = 17;
  bool sampled(const unsigned char* p) const {
    const uint32_t h = gram(p);
    return starts_[h >> 6] >> (h & 63) & 1;
  }

  // sampleMany tells, a bit for each, which of the `count` (1 to 64)
  // samples at p, p + stride, ... are in the table `bits`, reading the
  // processor's wide registers; only where wide_ says it has them.
  static uint64_t sampleMany(const unsigned char* p, size_t stride, size_t count, const uint64_t* bits);
  bool wide_ = false;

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
  // The sampling: 0 to read the whole text; the bits of the literals'
  // four-byte groups; the longest literal's length.
  size_t stride_ = 0;
  std::vector<uint64_t> starts_;
  size_t longest_ = 0;
};

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_LITERAL_SCAN_H_
