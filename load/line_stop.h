// The searches the line splitters make for the end of a line's text: sixteen bytes at a time, or the
// stops of 64 bytes at once, with the processor's vector instructions where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Bit i set where data[i], of the 64 bytes at data, is an LF, a CR or Third: the stops of several
// short lines found at once, so that each line costs a bit search rather than a search loop whose
// end the processor cannot foresee.
template <char Third>
inline uint64_t LineStopsOf64(const char* data) {
    uint64_t stops = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), third = _mm_set1_epi8(Third);
    for (int part = 0; part < 4; ++part) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
        __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chars, lf), _mm_cmpeq_epi8(chars, cr)),
                                     _mm_cmpeq_epi8(chars, third));
        stops |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(found))) << (16 * part);
    }
#else
    for (int i = 0; i < 64; ++i)
        stops |= static_cast<uint64_t>(data[i] == '\n' || data[i] == '\r' || data[i] == Third) << i;
#endif
    return stops;
}
