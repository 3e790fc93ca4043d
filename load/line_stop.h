// The search both line splitters make for the end of a line's text, sixteen bytes at a time where
// the processor allows.
#pragma once

#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The first LF, CR or Third at or after from in data, or size: description lines stop at a NUL as
// well, vector lines at a Ctrl-Z.
template <char Third>
inline size_t FindLineStop(const char* data, size_t from, size_t size) {
    size_t i = from;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), third = _mm_set1_epi8(Third);
    for (; i + 16 <= size; i += 16) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chars, lf), _mm_cmpeq_epi8(chars, cr)),
                                     _mm_cmpeq_epi8(chars, third));
        if (int mask = _mm_movemask_epi8(stops); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < size && data[i] != '\n' && data[i] != '\r' && data[i] != Third) ++i;
    return i;
}
