#include "timeline/literal_scan.h"

#include <algorithm>
#include <cstdint>
#include <deque>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTOREL_WIDE_SAMPLES 1
#endif

namespace vantorel::timeline::internal {

#ifdef VANTOREL_WIDE_SAMPLES
// The same hash as gram, eight lanes at once: read the samples' four bytes
// (one load when they lie back to back, else a gather), fold, multiply,
// and gather the table's 32-bit word of each hash.
__attribute__((target("avx2"))) uint64_t LiteralScan::sampleMany(const unsigned char* p, size_t stride,
                                                                  size_t count, const uint64_t* bits) {
  const __m256i step = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                          _mm256_set1_epi32(static_cast<int>(stride)));
  const __m256i lower = _mm256_set1_epi32(0x20202020);
  const __m256i golden = _mm256_set1_epi32(static_cast<int>(0x9E3779B1u));
  const __m256i low5 = _mm256_set1_epi32(31);
  const __m256i one = _mm256_set1_epi32(1);
  uint64_t found = 0;
  for (size_t k = 0; k < count; k += 8, p += 8 * stride) {
    const size_t here = std::min<size_t>(8, count - k);
    __m256i w;
    if (here == 8 && stride == 4) {
      // The eight samples are the 32 bytes from p, the last one's end.
      w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else if (here == 8) {
      w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(p), step, 1);
    } else {
      // Lanes past the last sample read it again: never past the text.
      const __m256i lanes = _mm256_min_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(static_cast<int>(here) - 1));
      w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(p),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(stride))), 1);
    }
    w = _mm256_mullo_epi32(_mm256_or_si256(w, lower), golden);
    const __m256i h = _mm256_srli_epi32(w, 32 - kStartBits);
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bits), _mm256_srli_epi32(h, 5), 4);
    const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_and_si256(h, low5)), one);
    const auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(bit, one))));
    found |= static_cast<uint64_t>(mask & ((1u << here) - 1)) << k;
  }
  return found;
}
#else
uint64_t LiteralScan::sampleMany(const unsigned char*, size_t, size_t, const uint64_t*) { return 0; }
#endif

uint32_t LiteralScan::add(std::string_view literal) {
  for (uint32_t i = 0; i < literals_.size(); ++i) {
    if (literals_[i] == literal) return i;
  }
  literals_.emplace_back(literal);
  return static_cast<uint32_t>(literals_.size() - 1);
}

void LiteralScan::build(bool foldASCII, bool wide) {
  empty_.clear();
  stride_ = 0;
  starts_.clear();
  cls_.fill(0);
  classes_ = 1;
  for (const std::string& lit : literals_) {
    for (char c : lit) {
      uint8_t& k = cls_[static_cast<unsigned char>(c)];
      if (k == 0) k = static_cast<uint8_t>(classes_++);
    }
  }
  // classes_ is at most 256: class 0 and one per byte value in use.
  if (foldASCII) {
    for (int c = 'A'; c <= 'Z'; ++c) cls_[c] = cls_[c + ('a' - 'A')];
  }

  // The trie: goto_[state * classes_ + class], 0 for no edge (the root is
  // never a child).
  std::vector<uint32_t> go(classes_, 0);
  std::vector<std::vector<uint32_t>> own(1);
  for (uint32_t id = 0; id < literals_.size(); ++id) {
    const std::string& lit = literals_[id];
    if (lit.empty()) {
      empty_.push_back(id);
      continue;
    }
    uint32_t s = 0;
    for (char c : lit) {
      const uint32_t k = cls_[static_cast<unsigned char>(c)];
      if (go[s * classes_ + k] == 0) {
        const auto next = static_cast<uint32_t>(own.size());
        own.emplace_back();
        go.resize(go.size() + classes_, 0);
        go[s * classes_ + k] = next;
      }
      s = go[s * classes_ + k];
    }
    own[s].push_back(id);
  }
  const auto states = static_cast<uint32_t>(own.size());
  if (states == 1) {
    delta_.clear();
    outFrom_.clear();
    out_.clear();
    return;
  }

  // Breadth first: each state's failure link and full transitions, its
  // output being its own literals and its failure state's.
  std::vector<uint32_t> fail(states, 0);
  std::vector<std::vector<uint32_t>> outs(states);
  delta_.assign(static_cast<size_t>(states) * classes_, 0);
  std::deque<uint32_t> queue;
  for (uint32_t k = 0; k < classes_; ++k) {
    const uint32_t t = go[k];
    delta_[k] = t;
    if (t != 0) queue.push_back(t);
  }
  outs[0] = own[0];
  while (!queue.empty()) {
    const uint32_t s = queue.front();
    queue.pop_front();
    outs[s] = own[s];
    outs[s].insert(outs[s].end(), outs[fail[s]].begin(), outs[fail[s]].end());
    for (uint32_t k = 0; k < classes_; ++k) {
      const uint32_t t = go[s * classes_ + k];
      if (t != 0) {
        fail[t] = delta_[fail[s] * classes_ + k];
        delta_[s * classes_ + k] = t;
        queue.push_back(t);
      } else {
        delta_[s * classes_ + k] = delta_[fail[s] * classes_ + k];
      }
    }
  }
  outFrom_.assign(states + 1, 0);
  out_.clear();
  for (uint32_t s = 0; s < states; ++s) {
    outFrom_[s] = static_cast<uint32_t>(out_.size());
    out_.insert(out_.end(), outs[s].begin(), outs[s].end());
  }
  outFrom_[states] = static_cast<uint32_t>(out_.size());
  // The scan reads the row of the next state and whether to report at once.
  for (uint32_t& d : delta_) d = d * classes_ | (outs[d].empty() ? 0 : kOut);

  // Sample only where every literal spans five bytes or more (else the
  // samples would come so close that reading every byte is quicker), and
  // never more sparsely than every 8 bytes, which keeps the table thin.
  size_t shortest = SIZE_MAX;
  longest_ = 0;
  for (const std::string& lit : literals_) {
    if (lit.empty()) continue;
    shortest = std::min(shortest, lit.size());
    longest_ = std::max(longest_, lit.size());
  }
  stride_ = shortest >= 5 ? std::min<size_t>(shortest - 3, 8) : 0;
  wide_ = false;
  if (stride_ == 0) return;
#ifdef VANTOREL_WIDE_SAMPLES
  wide_ = wide && __builtin_cpu_supports("avx2");
#else
  (void)wide;
#endif
  starts_.assign(size_t{1} << (kStartBits - 6), 0);
  for (const std::string& lit : literals_) {
    const auto* b = reinterpret_cast<const unsigned char*>(lit.data());
    for (size_t o = 0; o < stride_ && o + 4 <= lit.size(); ++o) {
      const uint32_t h = gram(b + o);
      starts_[h >> 6] |= uint64_t{1} << (h & 63);
    }
  }
}

}  // namespace vantorel::timeline::internal
