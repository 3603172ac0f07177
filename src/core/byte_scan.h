#ifndef VANTOREL_CORE_BYTE_SCAN_H_
#define VANTOREL_CORE_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// The one way the parser's hot loops look for a few given bytes in a text:
// 16 bytes at a time, as a mask of the places that hold one of them.
namespace vantorel::core {

// Block16 is 16 bytes read once, to be asked several questions: which of
// them are in a ByteSet, which are outside ASCII. Without SSE2 it keeps a
// copy.
class Block16 {
 public:
  // Load reads the 16 bytes from p; all must be readable.
  static Block16 Load(const char* p) {
    Block16 b;
#ifdef __SSE2__
    b.v_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
#else
    for (size_t i = 0; i < 16; ++i) b.c_[i] = p[i];
#endif
    return b;
  }
  // Store writes the 16 bytes to out.
  void Store(char* out) const {
#ifdef __SSE2__
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v_);
#else
    for (size_t i = 0; i < 16; ++i) out[i] = c_[i];
#endif
  }
  // High has bit i set where byte i is 0x80 or above.
  uint32_t High() const {
#ifdef __SSE2__
    return static_cast<uint32_t>(_mm_movemask_epi8(v_));
#else
    uint32_t mask = 0;
    for (size_t i = 0; i < 16; ++i) {
      if ((static_cast<unsigned char>(c_[i]) & 0x80) != 0) mask |= uint32_t{1} << i;
    }
    return mask;
#endif
  }

 private:
  template <size_t N>
  friend class ByteSet;
#ifdef __SSE2__
  __m128i v_;
#else
  char c_[16];
#endif
};

// ByteSet is a set of N bytes (N of 1 to 4) spread once into vector
// registers, so that a scan loop compares 16 bytes with one instruction a
// byte of the set. Without SSE2 it compares byte by byte, with the same
// answers.
template <size_t N>
class ByteSet {
  static_assert(N >= 1 && N <= 4, "a byte set holds 1 to 4 bytes");

 public:
  template <typename... C>
    requires(sizeof...(C) == N)
  explicit ByteSet(C... bytes) {
    size_t k = 0;
    ((b_[k++] = static_cast<char>(bytes)), ...);
#ifdef __SSE2__
    for (k = 0; k < N; ++k) v_[k] = _mm_set1_epi8(b_[k]);
#endif
  }

  // Mask has bit i set where byte i of the block is one of the set's.
  uint32_t Mask(const Block16& b) const {
#ifdef __SSE2__
    __m128i hit = _mm_cmpeq_epi8(b.v_, v_[0]);
    for (size_t k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(b.v_, v_[k]));
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
#else
    uint32_t mask = 0;
    for (size_t i = 0; i < 16; ++i) {
      if (Holds(b.c_[i])) mask |= uint32_t{1} << i;
    }
    return mask;
#endif
  }
  // Mask16 is the Mask of the 16 bytes from p; all must be readable.
  uint32_t Mask16(const char* p) const { return Mask(Block16::Load(p)); }

  // Find gives the first place from from on where s holds one of the
  // set's bytes, else s.size(). A text of 16 bytes or more is read 16 at a
  // time, its last look ending at its end (the places already looked at
  // dropped); a shorter one byte by byte.
  size_t Find(std::string_view s, size_t from = 0) const {
    const char* d = s.data();
    const size_t n = s.size();
    if (n >= 16) {
      for (; from + 16 <= n; from += 16) {
        if (const uint32_t m = Mask16(d + from); m != 0) return from + static_cast<size_t>(std::countr_zero(m));
      }
      if (from >= n) return n;
      const size_t last = n - 16;
      const uint32_t m = Mask16(d + last) >> (from - last);
      return m != 0 ? from + static_cast<size_t>(std::countr_zero(m)) : n;
    }
    for (; from < n; ++from) {
      if (Holds(d[from])) return from;
    }
    return n;
  }

 private:
  bool Holds(char c) const {
    for (size_t k = 0; k < N; ++k) {
      if (c == b_[k]) return true;
    }
    return false;
  }

  char b_[N];
#ifdef __SSE2__
  __m128i v_[N];
#endif
};

template <typename... C>
ByteSet(C...) -> ByteSet<sizeof...(C)>;

#if defined(__x86_64__) && defined(__GNUC__)
// WideByteSet is a ByteSet for 32 bytes at a time, for code built for
// AVX2 (functions marked target("avx2"), called once the processor was
// found to have it): it is made and asked only there.
template <size_t N>
class WideByteSet {
  static_assert(N >= 1 && N <= 4, "a byte set holds 1 to 4 bytes");

 public:
  template <typename... C>
    requires(sizeof...(C) == N)
  __attribute__((target("avx2"))) explicit WideByteSet(C... bytes) {
    size_t k = 0;
    ((v_[k++] = _mm256_set1_epi8(static_cast<char>(bytes))), ...);
  }

  // Mask32 has bit i set where p[i], of the 32 bytes from p, is one of the
  // set's. All 32 must be readable.
  __attribute__((target("avx2"))) uint32_t Mask32(const char* p) const {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hit = _mm256_cmpeq_epi8(chunk, v_[0]);
    for (size_t k = 1; k < N; ++k) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(chunk, v_[k]));
    return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
  }

 private:
  __m256i v_[N];
};

template <typename... C>
WideByteSet(C...) -> WideByteSet<sizeof...(C)>;
#endif

}  // namespace vantorel::core

#endif  // VANTOREL_CORE_BYTE_SCAN_H_
