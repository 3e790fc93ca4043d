#include "app/lanes.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/byte_digits.h"

namespace {

constexpr size_t kWords = CompiledNet::kWords;

// Below this many inputs or outputs in a chunk of 64, bits are moved one by one rather than by a
// whole transpose, whose cost does not shrink with the chunk. Measured per line packed and written,
// on nets of 4 to 18 inputs and outputs: one by one is 10 to 20% faster below 12, the two within 7%
// of each other from 12 to 15, the transpose faster from 16 on.
constexpr size_t kNarrowChunk = 12;

template <unsigned Distance, uint64_t Mask>
inline void TransposeStage(uint64_t rows[64]) {
    for (unsigned k = 0; k < 64; k += 2 * Distance)
        for (unsigned i = k; i < k + Distance; ++i) {
            uint64_t t = ((rows[i] >> Distance) ^ rows[i + Distance]) & Mask;
            rows[i] ^= t << Distance;
            rows[i + Distance] ^= t;
        }
}

// Bit i tells whether character i of the line (i < count <= 64) gives 1.
uint64_t OnesOf(const char* line, size_t count) {
    uint64_t bits = 0;
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zeros = _mm_set1_epi8('0');
    for (; i + 16 <= count; i += 16) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        auto isZero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, zeros)));
        bits |= static_cast<uint64_t>(~isZero & 0xFFFFu) << i;
    }
#endif
    // Without a branch per character: the bits of random vectors are not predictable.
    for (; i < count; ++i) bits |= static_cast<uint64_t>(line[i] != '0') << i;
    return bits;
}

}  // namespace

void Transpose64(uint64_t rows[64]) {
    TransposeStage<32, 0x00000000FFFFFFFFull>(rows);
    TransposeStage<16, 0x0000FFFF0000FFFFull>(rows);
    TransposeStage<8, 0x00FF00FF00FF00FFull>(rows);
    TransposeStage<4, 0x0F0F0F0F0F0F0F0Full>(rows);
    TransposeStage<2, 0x3333333333333333ull>(rows);
    TransposeStage<1, 0x5555555555555555ull>(rows);
}

void PackedLines::Clear(size_t inputs) {
    inputs_ = inputs;
    count_ = 0;
    words_.assign(inputs * kWords, 0);
    rows_.resize((inputs + 63) / 64 * 64);
}

// Each group of 64 lines: a row per line with a bit per input, turned into a word per input.
void PackedLines::Add(std::string_view line) {
    // In locals: a store to a word could otherwise be the members' own, and they would be read again.
    const size_t inputs = inputs_, lane = count_ % 64, group = count_ / 64;
    assert(count_ < CompiledNet::kBatch && line.size() >= inputs);
    uint64_t* words = words_.data();
    uint64_t* rows = rows_.data();
    for (size_t first = 0; first < inputs; first += 64) {
        size_t width = std::min<size_t>(64, inputs - first);
        if (width < kNarrowChunk) {
            for (size_t i = 0; i < width; ++i)
                words[(first + i) * kWords + group] |= static_cast<uint64_t>(line[first + i] != '0') << lane;
        } else {
            rows[first + lane] = OnesOf(line.data() + first, width);
        }
    }
    if (++count_ % 64 == 0) TurnGroup(group, 64);
}

void PackedLines::AddBits(const uint64_t* ones) {
    const size_t inputs = inputs_, lane = count_ % 64, group = count_ / 64;
    assert(count_ < CompiledNet::kBatch);
    uint64_t* words = words_.data();
    uint64_t* rows = rows_.data();
    for (size_t first = 0; first < inputs; first += 64) {
        size_t width = std::min<size_t>(64, inputs - first);
        uint64_t bits = ones[first / 64];
        if (width < kNarrowChunk) {
            for (size_t i = 0; i < width; ++i) words[(first + i) * kWords + group] |= ((bits >> i) & 1) << lane;
        } else {
            rows[first + lane] = bits;
        }
    }
    if (++count_ % 64 == 0) TurnGroup(group, 64);
}

void PackedLines::Finish() {
    if (size_t lanes = count_ % 64; lanes > 0) TurnGroup(count_ / 64, lanes);
}

void PackedLines::TurnGroup(size_t group, size_t lanes) {
    const size_t inputs = inputs_;
    uint64_t* words = words_.data();
    for (size_t first = 0; first < inputs; first += 64) {
        size_t width = std::min<size_t>(64, inputs - first);
        if (width < kNarrowChunk) continue;
        uint64_t* block = rows_.data() + first;
        std::fill(block + lanes, block + 64, 0);
        Transpose64(block);
        for (size_t i = 0; i < width; ++i) words[(first + i) * kWords + group] = block[i];
    }
}

template <typename Engine>
void ResultLines::Append(const Engine& program, size_t count, std::string& out) {
    auto outputs = static_cast<size_t>(program.OutputCount());
    std::string_view end = LineEndText(end_);
    size_t width = outputs + end.size();
    size_t chunks = (outputs + 63) / 64;
    size_t groups = (count + 63) / 64;
    size_t start = out.size();
    rows_.resize(chunks * 64);
    uint64_t* rows = rows_.data();
    // Digits go out eight at a time; the last ones of a line spill into what is written after them.
    out.resize(start + width * count + 8);
    for (size_t group = 0; group < groups; ++group) {
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            uint64_t* row = rows + chunk * 64;
            for (size_t j = 0; j < 64; ++j) {
                size_t output = chunk * 64 + j;
                row[j] = output < outputs ? program.OutputWords(output)[group] : 0;
            }
            // A narrow last chunk keeps its rows a word per output; the digits are picked out below.
            if (outputs - chunk * 64 >= kNarrowChunk) Transpose64(row);
        }
        size_t lanes = std::min<size_t>(64, count - group * 64);
        for (size_t lane = 0; lane < lanes; ++lane) {
            char* text = out.data() + start + (group * 64 + lane) * width;
            for (size_t chunk = 0; chunk < chunks; ++chunk) {
                size_t digits = std::min<size_t>(64, outputs - chunk * 64);
                const uint64_t* row = rows + chunk * 64;
                if (digits < kNarrowChunk) {
                    for (size_t j = 0; j < digits; ++j)
                        text[chunk * 64 + j] = static_cast<char>('0' + ((row[j] >> lane) & 1));
                    continue;
                }
                uint64_t bits = row[lane];
                for (size_t b = 0; b < digits; b += 8)
                    std::memcpy(text + chunk * 64 + b, kByteDigits.digits[(bits >> b) & 0xFF], 8);
            }
            for (size_t j : program.UnknownOutputs()) text[j] = '2';
            std::memcpy(text + outputs, end.data(), end.size());
        }
    }
    out.resize(start + width * count);
}

template void ResultLines::Append(const CompiledNet&, size_t, std::string&);
template void ResultLines::Append(const OnePassNet&, size_t, std::string&);
template void ResultLines::Append(const OnePassNet::BatchResults&, size_t, std::string&);

void LineBatches::Evaluate(const std::string_view* lines, size_t count, std::string& out) {
    assert(count <= CompiledNet::kBatch);
    packed_.Clear(static_cast<size_t>(program_.KnownInputs()));
    for (size_t i = 0; i < count; ++i) packed_.Add(lines[i]);
    packed_.Finish();
    program_.Run(packed_.Words());
    results_.Append(program_, count, out);
}
