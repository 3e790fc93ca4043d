/*
 * Converts a table's values between their forms: hexadecimal text, bit planes packed in 64-bit
 * words, one character per input or output, and text for people. Planes go by index from the
 * lowest bit up, while value strings and TableColumn::bits start with the most significant bit, so
 * conversions index the latter from the end. The plane writers only set bits and never grow a
 * plane, so ClearPlane comes first. HexWord does not check its digits; HexDigitsEnd has to have
 * passed them. With SSE2 both take sixteen characters at once, with the same results.
 */
#include "app/test_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/byte_digits.h"
#include "app/test_table_parts.h"

using namespace table_parts;

namespace {

// Hexadecimal digits by character, 16 for any other.
constexpr std::array<uint8_t, 256> kHexDigits = [] {
    std::array<uint8_t, 256> digits{};
    for (auto& digit : digits) digit = 16;
    for (int c = 0; c < 10; ++c) digits['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) digits['a' + c] = digits['A' + c] = static_cast<uint8_t>(10 + c);
    return digits;
}();

#ifdef __SSE2__
// Per byte of chars: whether it is a hexadecimal digit, and its value where it is.
inline __m128i HexValues(__m128i chars, int& digitMask) {
    // Setting 0x20 turns A to F into a to f, so one range test covers both cases.
    const __m128i lower = _mm_or_si128(chars, _mm_set1_epi8(0x20));
    // Bytes from 0x80 up are negative here, and so below every bound.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chars, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(chars, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    digitMask = _mm_movemask_epi8(_mm_or_si128(digit, letter));
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(chars, _mm_set1_epi8('0'))),
                        _mm_andnot_si128(digit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}
#endif

}  // namespace

namespace table_parts {

unsigned HexDigit(char d) {
    if (d >= '0' && d <= '9') return static_cast<unsigned>(d - '0');
    return static_cast<unsigned>((d | 0x20) - 'a' + 10);
}

// Works from the last digit up, b counting the bits already placed. On false, target may already
// hold some of the value.
bool FastHex(std::string_view digits, const TableColumn& column, char* target) {
    size_t width = column.bits.size();
    const size_t* index = column.bits.data();
    size_t b = 0;
    for (size_t d = digits.size(); d-- > 0;) {
        unsigned value = kHexDigits[static_cast<unsigned char>(digits[d])];
        if (value == 16) return false;
        if (b + 4 <= width) {
            const size_t* at = index + (width - 4 - b);
            target[at[3]] = static_cast<char>('0' + (value & 1));
            target[at[2]] = static_cast<char>('0' + ((value >> 1) & 1));
            target[at[1]] = static_cast<char>('0' + ((value >> 2) & 1));
            target[at[0]] = static_cast<char>('0' + (value >> 3));
            b += 4;
            continue;
        }
        // The digit reaches past the column's top: with 6 bits, the 3 of 3f fills the last two,
        // while the 7 of 7f fails on its third bit.
        for (unsigned k = 0; k < 4; ++k, ++b) {
            bool set = (value >> k) & 1;
            if (b < width) target[index[width - 1 - b]] = set ? '1' : '0';
            else if (set) return false;
        }
    }
    for (; b < width; ++b) target[index[width - 1 - b]] = '0';
    return true;
}

// ORs count bits in from index first on. With first 60 and count 8, the value 0xAB puts B in the
// top of word 0 and A in the bottom of word 1.
void PutBits(uint64_t* plane, size_t first, const uint64_t* words, size_t count) {
    const size_t shift = first % 64;
    uint64_t* at = plane + first / 64;
    for (size_t w = 0; w < PlaneWords(count); ++w) {
        uint64_t word = words[w];
        if (64 * w + 64 > count) word &= ~uint64_t{0} >> (64 * w + 64 - count);
        at[w] |= word << shift;
        // A shift by 64 is undefined, so shift 0 is left out; the second test avoids touching a
        // word the bits do not reach, which may lie past the plane.
        if (shift != 0 && first + 64 * w + 64 - shift < first + count) at[w + 1] |= word >> (64 - shift);
    }
}

void SetBits(uint64_t* plane, size_t first, size_t count) {
    for (size_t k = first; k < first + count;) {
        size_t run = std::min<size_t>(64 - k % 64, first + count - k);
        // A full word is a case of its own because shifting a 64-bit 1 by 64 is undefined.
        plane[k / 64] |= (run == 64 ? ~uint64_t{0} : ((uint64_t{1} << run) - 1)) << (k % 64);
        k += run;
    }
}

void ClearPlane(std::vector<uint64_t>& plane, size_t count) {
    plane.resize(PlaneWords(count));
    std::fill(plane.begin(), plane.end(), 0);
}

void SetBit(std::vector<uint64_t>& plane, size_t k) { plane[k / 64] |= uint64_t{1} << (k % 64); }
bool BitOf(const std::vector<uint64_t>& plane, size_t k) { return (plane[k / 64] >> (k % 64)) & 1; }

const char* HexDigitsEnd(const char* at, const char* end) {
#ifdef __SSE2__
    for (; end - at >= 16; at += 16) {
        int mask = 0;
        HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), mask);
        // The lowest clear bit of mask is the first character that is no digit; mask is not full,
        // so it lies among the sixteen.
        if (mask != 0xFFFF) return at + __builtin_ctz(static_cast<unsigned>(~mask));
    }
#endif
    while (at != end && kHexDigits[static_cast<unsigned char>(*at)] < 16) ++at;
    return at;
}

uint64_t HexWord(const char* first, const char* last) {
#ifdef __SSE2__
    if (last - first >= 16) {
        int mask = 0;
        __m128i values = HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 16)), mask);
        // Each pair of digits into a byte, the earlier one high, then the bytes most significant first.
        __m128i pairs = _mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8));
        // packus saturates, so the leftover high byte of each pair must be cleared first, or the
        // byte would come out as 255 or 0.
        __m128i bytes = _mm_packus_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
        return __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(bytes)));
    }
#endif
    uint64_t word = 0;
    const char* from = last - std::min<ptrdiff_t>(16, last - first);
    for (const char* d = from; d != last; ++d) word = word << 4 | kHexDigits[static_cast<unsigned char>(*d)];
    return word;
}

}  // namespace table_parts

std::string ColumnBits(const TableColumn& column, std::string_view byIndex) {
    std::string bits;
    bits.reserve(column.bits.size());
    for (size_t index : column.bits) bits += byIndex[index];
    return bits;
}

std::string DecimalOfBits(std::string_view bits) {
    // Limbs of 32 bits, least significant first. Each bit doubles the number and adds itself: 1101
    // gives 1, 3, 6, 13.
    std::vector<uint32_t> limbs{0};
    for (char bit : bits) {
        uint64_t carry = bit == '1';
        for (uint32_t& limb : limbs) {
            uint64_t value = (static_cast<uint64_t>(limb) << 1) | carry;
            limb = static_cast<uint32_t>(value);
            carry = value >> 32;
        }
        if (carry) limbs.push_back(static_cast<uint32_t>(carry));
    }
    std::string digits;
    for (;;) {
        uint64_t remainder = 0;
        bool zero = true;
        // One pass divides the whole number by ten, leaving the next digit as remainder: 13 gives
        // 3, then 1, reversed at the end. Zero still gets one pass and reads 0.
        for (size_t k = limbs.size(); k-- > 0;) {
            uint64_t value = (remainder << 32) | limbs[k];
            limbs[k] = static_cast<uint32_t>(value / 10);
            remainder = value % 10;
            zero = zero && limbs[k] == 0;
        }
        digits += static_cast<char>('0' + remainder);
        if (zero) break;
    }
    return std::string(digits.rbegin(), digits.rend());
}

std::string HexOfBits(std::string_view bits) {
    std::string hex = "0x";
    size_t digits = (bits.size() + 3) / 4;
    for (size_t d = 0; d < digits; ++d) {
        unsigned value = 0;
        for (size_t b = 0; b < 4; ++b) {
            // Counts places from the low end, so a short top digit is filled with zeros: 101101
            // becomes 0x2d.
            size_t fromLow = (digits - 1 - d) * 4 + (3 - b);
            value = value * 2 + (fromLow < bits.size() && bits[bits.size() - 1 - fromLow] == '1');
        }
        hex += "0123456789abcdef"[value];
    }
    return hex;
}

std::string ValueText(std::string_view bits) {
    if (bits.size() == 1 || bits.find_first_not_of("01") != std::string_view::npos) return std::string(bits);
    return bits.size() > kMostDecimalBits ? HexOfBits(bits) : DecimalOfBits(bits);
}

void BitsOfRow(const TableRow& row, TableRowBits& bits) {
    bits.line = row.line;
    bits.repeat = row.repeat;
    // find returns the largest size_t when there is no 2, so the minimum is then all the inputs;
    // 102 gives 2.
    bits.given = std::min(row.inputs.find('2'), row.inputs.size());
    bits.inputs.assign(PlaneWords(row.inputs.size()), 0);
    bits.checked.assign(PlaneWords(row.expected.size()), 0);
    bits.ones.assign(bits.checked.size(), 0);
    bits.unknowns.assign(bits.checked.size(), 0);
    for (size_t k = 0; k < bits.given; ++k)
        if (row.inputs[k] == '1') SetBit(bits.inputs, k);
    for (size_t k = 0; k < row.expected.size(); ++k) {
        char expected = row.expected[k];
        if (expected == 'x') continue;
        SetBit(bits.checked, k);
        if (expected == '1') SetBit(bits.ones, k);
        if (expected == '2') SetBit(bits.unknowns, k);
    }
}

void RowOfBits(const TableRowBits& bits, size_t inputs, size_t outputs, TableRow& row) {
    row.line = bits.line;
    row.repeat = bits.repeat;
    row.inputs.assign(inputs, '2');
    DigitsOfBits(bits.inputs.data(), bits.given, row.inputs.data());
    // checked is asked first and unknowns before ones, since a 0 in ones alone can also mean x or
    // 2.
    row.expected.resize(outputs);
    for (size_t k = 0; k < outputs; ++k)
        row.expected[k] = !BitOf(bits.checked, k) ? 'x' : BitOf(bits.unknowns, k) ? '2' : BitOf(bits.ones, k) ? '1' : '0';
}

void DigitsOfBits(const uint64_t* words, size_t count, char* digits) {
    // Steps of 8 from 0 never straddle a word: 20 bits take two groups of 8, then 4 singly.
    size_t whole = count / 8 * 8;
    for (size_t bit = 0; bit < whole; bit += 8) std::memcpy(digits + bit, kByteDigits.digits[(words[bit / 64] >> (bit % 64)) & 0xFF], 8);
    for (size_t bit = whole; bit < count; ++bit) digits[bit] = static_cast<char>('0' + ((words[bit / 64] >> (bit % 64)) & 1));
}
