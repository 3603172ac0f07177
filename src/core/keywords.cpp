#include "core/keywords.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTOREL_KEYWORDS_WIDE 1
#endif

#include "core/byte_scan.h"

namespace vantorel::core {

uint64_t Keywords::Add(std::string_view text) {
  if (text.size() < 2) return 0;
  const size_t key = static_cast<uint8_t>(text[0]) << 8 | static_cast<uint8_t>(text[1]);
  uint8_t& b = first_[key];
  if (b != 0) {
    for (const Word& w : buckets_[b]) {
      if (w.text == text) return w.bit;
    }
  }
  if (count_ == 64 || (b == 0 && buckets_.size() == 256)) return 0;
  if (b == 0) {
    b = static_cast<uint8_t>(buckets_.size());
    buckets_.emplace_back();
  }
  const auto lead = static_cast<unsigned char>(text[0]);
  if (!lead_[lead]) {
    lead_[lead] = true;
    if (leadCount_ == leads_.size()) quick_ = false;
    if (quick_) leads_[leadCount_++] = lead;
  }
  const uint64_t bit = uint64_t{1} << count_++;
  Word w{std::string(text), bit};
  const size_t head_len = std::min<size_t>(text.size(), 8);
  std::memcpy(&w.head, text.data(), head_len);
  w.mask = head_len == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * head_len)) - 1;
  buckets_[b].push_back(w);

  if (text.size() < 4) quick_ = false;
  if (quick_) {
    uint32_t k;
    std::memcpy(&k, text.data(), 4);
    size_t slot = QuadSlot(k);
    while (quads_[slot].words != 0 && quads_[slot].key != k) slot = (slot + 1) % kQuads;
    if (quads_[slot].words == 0) {
      if (quadWords_.size() == 256) {
        quick_ = false;
      } else {
        quads_[slot] = {k, static_cast<uint8_t>(quadWords_.size())};
        quadWords_.emplace_back();
      }
    }
    if (quick_) {
      Quad& quad = quads_[slot];
      List& words = quadWords_[quad.words];
      words.push_back(std::move(w));
      quad.load = 0;
      if (words.size() == 1 && words[0].text.size() <= 16) {
        const std::string& t = words[0].text;
        quad.load = t.size() <= 8 ? 8 : 16;
        quad.bit = words[0].bit;
        for (size_t h = 0; 8 * h < t.size(); ++h) {
          const size_t len = std::min<size_t>(t.size() - 8 * h, 8);
          std::memcpy(&quad.head[h], t.data() + 8 * h, len);
          quad.mask[h] = len == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * len)) - 1;
        }
      }
    }
  }
#ifdef VANTOREL_KEYWORDS_WIDE
  __builtin_cpu_init();
  wide_ = quick_ && __builtin_cpu_supports("avx2");
#endif
  if (wide_) BuildFilter();
  return bit;
}

void Keywords::BuildFilter() {
  // A blank begins most words of a message, so places found by it alone
  // would be many: words that begin with one are told by four bytes (every
  // word has that many), as three let through most short words. Other
  // lead bytes are rarer, but capitals still begin every name ("YOU" among
  // them), so two bytes keep the places that reach the table few.
  filterBytes_ = lead_[' '] ? 4 : 2;
  // Each group keeps, for each byte looked at, its low halves and its high
  // halves (a bit each); it lets through every byte made of them. The first
  // bytes of each quad go to the group they widen least (by the count of
  // byte strings it lets through), or to a new group while there are fewer
  // than 8 and no group holds them already.
  using Halves = std::array<uint16_t, 8>;
  std::vector<Halves> groups;
  auto passing = [this](const Halves& g) {
    size_t v = 1;
    for (size_t k = 0; k < filterBytes_; ++k) {
      v *= static_cast<size_t>(__builtin_popcount(g[2 * k]) * __builtin_popcount(g[2 * k + 1]));
    }
    return v;
  };
  for (size_t q = 1; q < quadWords_.size(); ++q) {
    const std::string& text = quadWords_[q].front().text;
    Halves one{};
    for (size_t k = 0; k < filterBytes_; ++k) {
      const auto b = static_cast<unsigned char>(text[k]);
      one[2 * k] = static_cast<uint16_t>(1u << (b & 15));
      one[2 * k + 1] = static_cast<uint16_t>(1u << (b >> 4));
    }
    size_t best = groups.size();
    size_t bestCost = groups.size() < 8 ? 1 : SIZE_MAX;
    for (size_t g = 0; g < groups.size(); ++g) {
      Halves merged = groups[g];
      for (size_t k = 0; k < merged.size(); ++k) merged[k] |= one[k];
      const size_t cost = passing(merged) - passing(groups[g]);
      if (cost < bestCost) {
        best = g;
        bestCost = cost;
      }
    }
    if (best == groups.size()) {
      groups.push_back(one);
    } else {
      for (size_t k = 0; k < one.size(); ++k) groups[best][k] |= one[k];
    }
  }
  for (auto& table : nibbles_) table.fill(0);
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t t = 0; t < 2 * filterBytes_; ++t) {
      for (size_t half = 0; half < 16; ++half) {
        if ((groups[g][t] >> half & 1) != 0) nibbles_[t][half] |= static_cast<uint8_t>(1u << g);
      }
    }
  }
}

// MatchAt adds the words of a list that begin at position i, whose first
// `from` bytes are known to be there.
inline uint64_t Keywords::MatchAt(const List& words, const unsigned char* d, size_t i, size_t n, size_t from,
                                  uint64_t found) {
  const bool wide = n - i >= 8;
  uint64_t head = 0;
  if (wide) std::memcpy(&head, d + i, 8);
  for (const Word& w : words) {
    const size_t len = w.text.size();
    if ((found & w.bit) != 0 || n - i < len) continue;
    size_t j = from;
    if (wide) {
      // The first 8 bytes at once (compared as loaded, so byte order does
      // not matter); longer texts then compare their rest.
      if ((head & w.mask) != w.head) continue;
      j = 8;
    }
    while (j < len && d[i + j] == static_cast<unsigned char>(w.text[j])) ++j;
    if (j >= len) found |= w.bit;
  }
  return found;
}

inline uint64_t Keywords::QuadAt(const unsigned char* d, size_t i, size_t n, uint64_t found) const {
  if (n - i < 4) return found;
  uint32_t k;
  std::memcpy(&k, d + i, 4);
  for (size_t slot = QuadSlot(k); quads_[slot].words != 0; slot = (slot + 1) % kQuads) {
    const Quad& quad = quads_[slot];
    if (quad.key != k) continue;
    const size_t left = n - i;
    if (quad.load == 0 || left < quad.load) return MatchAt(quadWords_[quad.words], d, i, n, 4, found);
    // Compared as loaded, so byte order does not matter; a word of 8 bytes
    // or fewer has no second mask, so what the second load holds is moot.
    uint64_t head[2] = {0, 0};
    std::memcpy(&head[0], d + i, 8);
    if (left >= 16) std::memcpy(&head[1], d + i + 8, 8);
    const uint64_t differ = ((head[0] & quad.mask[0]) ^ quad.head[0]) | ((head[1] & quad.mask[1]) ^ quad.head[1]);
    return found | (differ == 0 ? quad.bit : 0);
  }
  return found;
}

uint64_t Keywords::FindQuick(const unsigned char* d, size_t n) const {
  uint64_t found = 0;
  size_t i = 0;
  auto leadAt = [this](size_t k) { return leads_[k < leadCount_ ? k : 0]; };
  const ByteSet lead(leadAt(0), leadAt(1), leadAt(2), leadAt(3));
  const char* chars = reinterpret_cast<const char*>(d);
  // 64 bytes at a time: the places of the lead bytes as one mask, walked
  // bit by bit (one loop per 64 bytes rather than per 16 keeps the branches
  // predictable).
  for (; i + 4 <= n; i += 64) {
    uint64_t mask = 0;
    const size_t whole = n - i >= 64 ? 4 : (n - i) / 16;
    for (size_t c = 0; c < whole; ++c) {
      mask |= static_cast<uint64_t>(lead.Mask16(chars + i + 16 * c)) << (16 * c);
    }
    // The last bytes (fewer than 16): a word of 4 bytes or more cannot
    // begin in the last 3. When the text has 16 bytes they are read as the
    // text's last 16, dropping the places already looked at.
    const size_t done = i + 16 * whole;
    if (whole < 4 && done + 4 <= n) {
      if (n >= 16) {
        const size_t tail = n - done;
        uint64_t bits = lead.Mask16(chars + n - 16) >> (16 - tail);
        bits &= (uint64_t{1} << (tail - 3)) - 1;
        mask |= bits << (done - i);
      } else {
        for (size_t j = done; j + 4 <= n; ++j) {
          if (lead_[d[j]]) mask |= uint64_t{1} << (j - i);
        }
      }
    }
    for (; mask != 0; mask &= mask - 1) {
      found = QuadAt(d, i + static_cast<size_t>(__builtin_ctzll(mask)), n, found);
    }
  }
  return found;
}

#ifdef VANTOREL_KEYWORDS_WIDE
namespace {

using Tables = std::array<std::array<uint8_t, 16>, 8>;

// placesAt gives, a bit each, which of the 32 places from p pass the
// filter on their first K bytes; it reads 31 + K bytes.
template <size_t K>
__attribute__((target("avx2"))) inline uint32_t placesAt(const unsigned char* p, const __m256i* tables) {
  const __m256i low = _mm256_set1_epi8(0x0f);
  __m256i groups = _mm256_set1_epi8(-1);
  for (size_t k = 0; k < K; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    const __m256i byLow = _mm256_shuffle_epi8(tables[2 * k], _mm256_and_si256(v, low));
    const __m256i byHigh = _mm256_shuffle_epi8(tables[2 * k + 1], _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
    groups = _mm256_and_si256(groups, _mm256_and_si256(byLow, byHigh));
  }
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
}

// placesOfShort is placesAt for a text of fewer than 31 + K bytes, read
// from a copy padded with zeros; kept apart so that the long scan keeps
// its frame small.
template <size_t K>
__attribute__((target("avx2"), noinline)) uint32_t placesOfShort(const unsigned char* d, size_t n,
                                                                 const Tables& nibbles) {
  __m256i tables[2 * K];
  for (size_t t = 0; t < 2 * K; ++t) {
    tables[t] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles[t].data())));
  }
  unsigned char copy[64] = {};
  std::memcpy(copy, d, n);
  return placesAt<K>(copy, tables);
}

}  // namespace

// FindWide hands each place that passes the filter, in order, to the quad
// table; places where a word of 4 bytes cannot fit are left out.
template <size_t K>
__attribute__((target("avx2"))) uint64_t Keywords::FindWide(const unsigned char* d, size_t n) const {
  uint64_t found = 0;
  if (n < 4) return found;
  constexpr size_t kSpan = 31 + K;  // the bytes one look reads
  size_t i = 0;
  uint32_t m;
  if (n >= kSpan) {
    __m256i tables[2 * K];
    for (size_t t = 0; t < 2 * K; ++t) {
      tables[t] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles_[t].data())));
    }
    for (; i + kSpan <= n; i += 32) {
      for (m = placesAt<K>(d + i, tables); m != 0; m &= m - 1) {
        found = QuadAt(d, i + static_cast<size_t>(__builtin_ctz(m)), n, found);
      }
    }
    if (i + 4 > n) return found;
    // The places left: the last look, taken so that it ends at the text's
    // end, drops the places already looked at.
    const size_t from = n - kSpan;
    m = placesAt<K>(d + from, tables) & (~uint32_t{0} << (i - from));
    i = from;
  } else {
    // The padding's places are left out below, and bytes past the end are
    // never read from the text.
    m = placesOfShort<K>(d, n, nibbles_);
  }
  // (Up to all 32 places, with four bytes looked at.)
  m &= static_cast<uint32_t>((uint64_t{1} << (n - 3 - i)) - 1);
  for (; m != 0; m &= m - 1) found = QuadAt(d, i + static_cast<size_t>(__builtin_ctz(m)), n, found);
  return found;
}
#endif

uint64_t Keywords::Find(std::string_view text) const {
  const auto* d = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
#ifdef VANTOREL_KEYWORDS_WIDE
  if (wide_) return filterBytes_ == 4 ? FindWide<4>(d, n) : FindWide<2>(d, n);
#endif
  if (quick_) return count_ == 0 ? 0 : FindQuick(d, n);
  uint64_t found = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!lead_[d[i]]) continue;
    const uint8_t b = first_[static_cast<size_t>(d[i]) << 8 | d[i + 1]];
    if (b != 0) found = MatchAt(buckets_[b], d, i, n, 2, found);
  }
  return found;
}

}  // namespace vantorel::core
