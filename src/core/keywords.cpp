#include "core/keywords.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    if (quick_) quadWords_[quads_[slot].words].push_back(std::move(w));
  }
  return bit;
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
    if (quads_[slot].key == k) return MatchAt(quadWords_[quads_[slot].words], d, i, n, 4, found);
  }
  return found;
}

uint64_t Keywords::FindQuick(const unsigned char* d, size_t n) const {
  uint64_t found = 0;
  size_t i = 0;
#ifdef __SSE2__
  __m128i lead[4];
  for (size_t k = 0; k < leads_.size(); ++k) {
    lead[k] = _mm_set1_epi8(static_cast<char>(leads_[k < leadCount_ ? k : 0]));
  }
  // 64 bytes at a time: the places of the lead bytes as one mask, walked
  // bit by bit (one loop per 64 bytes rather than per 16 keeps the branches
  // predictable).
  for (; i + 4 <= n; i += 64) {
    uint64_t mask = 0;
    const size_t whole = n - i >= 64 ? 4 : (n - i) / 16;
    for (size_t c = 0; c < whole; ++c) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 16 * c));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lead[0]), _mm_cmpeq_epi8(chunk, lead[1])),
                       _mm_or_si128(_mm_cmpeq_epi8(chunk, lead[2]), _mm_cmpeq_epi8(chunk, lead[3])));
      mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * c);
    }
    // The last bytes (fewer than 16): a word of 4 bytes or more cannot
    // begin in the last 3. When the text has 16 bytes they are read as the
    // text's last 16, dropping the places already looked at.
    const size_t done = i + 16 * whole;
    if (whole < 4 && done + 4 <= n) {
      if (n >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + n - 16));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lead[0]), _mm_cmpeq_epi8(chunk, lead[1])),
                         _mm_or_si128(_mm_cmpeq_epi8(chunk, lead[2]), _mm_cmpeq_epi8(chunk, lead[3])));
        const size_t tail = n - done;
        uint64_t bits = static_cast<unsigned>(_mm_movemask_epi8(hit)) >> (16 - tail);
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
#else
  for (; i + 4 <= n; ++i) {
    if (lead_[d[i]]) found = QuadAt(d, i, n, found);
  }
  return found;
#endif
}

uint64_t Keywords::Find(std::string_view text) const {
  const auto* d = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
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
