/*
 * Converts text lines to value vectors and back, with the vector's size setting the length.
 */
#include "app/vectors.h"

void VectorFromLine(std::string_view line, TDynData& vector) {
    // With three inputs, "0x" gives 0, 1, ValueUnknown; a fourth character would be ignored.
    for (size_t k = 0; k < vector.size(); ++k) vector[k] = k < line.size() ? (line[k] == '0' ? 0 : 1) : ValueUnknown;
}

std::string LineFromVector(const TDynData& vector) {
    std::string line;
    line.reserve(vector.size());
    for (int32_t value : vector) line += std::to_string(value);
    return line;
}
