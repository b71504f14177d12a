// Sixteen bytes at a time, in the processor's vectors: SSE2's, or
// WebAssembly's SIMD128, the same few operations under one set of names.
// Only where MARVESK_VECTORS (tilde_base.h) is defined. Private to the
// library.
#ifndef MARVESK_BYTES16_H
#define MARVESK_BYTES16_H

#include "base/tilde_base.h"

#ifdef MARVESK_VECTORS
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#else
#include <wasm_simd128.h>
#endif

namespace marvesk::internal {

#ifdef __SSE2__
using bytes16 = __m128i;

inline bytes16 load16(const char *at)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}
inline void store16(char *at, bytes16 v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(at), v); }
inline bytes16 spread16(char c) { return _mm_set1_epi8(c); }
inline bytes16 spread16(std::uint64_t word) { return _mm_set1_epi64x(static_cast<long long>(word)); }
inline bytes16 equal16(bytes16 a, bytes16 b) { return _mm_cmpeq_epi8(a, b); }
inline bytes16 either16(bytes16 a, bytes16 b) { return _mm_or_si128(a, b); }
inline bytes16 both16(bytes16 a, bytes16 b) { return _mm_and_si128(a, b); }
// A bit a byte, the first byte's lowest: whether its high bit is set.
inline unsigned bits16(bytes16 v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
#else
using bytes16 = v128_t;

inline bytes16 load16(const char *at) { return wasm_v128_load(at); }
inline void store16(char *at, bytes16 v) { wasm_v128_store(at, v); }
inline bytes16 spread16(char c) { return wasm_i8x16_splat(c); }
inline bytes16 spread16(std::uint64_t word) { return wasm_i64x2_splat(static_cast<long long>(word)); }
inline bytes16 equal16(bytes16 a, bytes16 b) { return wasm_i8x16_eq(a, b); }
inline bytes16 either16(bytes16 a, bytes16 b) { return wasm_v128_or(a, b); }
inline bytes16 both16(bytes16 a, bytes16 b) { return wasm_v128_and(a, b); }
inline unsigned bits16(bytes16 v) { return static_cast<unsigned>(wasm_i8x16_bitmask(v)); }
#endif

}  // namespace marvesk::internal
#endif

#endif
