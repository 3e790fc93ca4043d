// The eight digits '0' and '1' of a byte's bits, lowest bit first, so that results and table rows
// are written a byte of bits at a time.
#pragma once

struct ByteDigitTable {
    char digits[256][8];
};

inline constexpr ByteDigitTable kByteDigits = [] {
    ByteDigitTable table{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned b = 0; b < 8; ++b) table.digits[v][b] = static_cast<char>('0' + ((v >> b) & 1));
    return table;
}();
