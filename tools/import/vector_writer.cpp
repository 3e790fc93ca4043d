/*
 * Builds the whole vector file in memory as one string, by counting through the input combinations
 * or by drawing bits from a seeded generator.
 */
#include "tools/import/vector_writer.h"

#include <random>

#include "tools/common/tool_error.h"

std::string VectorText(int inputCount, const VectorRequest& request) {
    auto width = static_cast<size_t>(inputCount);
    std::string text;
    if (request.exhaustive) {
        if (inputCount > MaxExhaustiveInputs)
            throw EBadInput("", 0, "exhaustive vectors need at most " + std::to_string(MaxExhaustiveInputs) +
                                       " inputs; the design has " + std::to_string(inputCount));
        uint64_t total = uint64_t{1} << width;
        text.reserve(static_cast<size_t>(total) * (width + 1));
        for (uint64_t v = 0; v < total; ++v) {
            // The shift takes the highest digit first: with three inputs, v = 1 gives "001", so
            // the last input changes fastest.
            for (size_t k = 0; k < width; ++k) text += (v >> (width - 1 - k)) & 1 ? '1' : '0';
            text += '\n';
        }
        return text;
    }
    std::mt19937_64 random(request.seed);
    text.reserve(static_cast<size_t>(request.count) * (width + 1));
    for (uint64_t v = 0; v < request.count; ++v) {
        uint64_t bits = 0;
        for (size_t k = 0; k < width; ++k) {
            // One draw serves up to 64 inputs, lowest bit first. Leftover bits are dropped at the
            // line end, so the output for a seed depends on this pattern.
            if (k % 64 == 0) bits = random();
            text += (bits >> (k % 64)) & 1 ? '1' : '0';
        }
        text += '\n';
    }
    return text;
}
