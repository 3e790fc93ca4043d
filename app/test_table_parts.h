// What the files of the test table reader share: its tokens, bit work and loop expressions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/test_table.h"

namespace table_parts {

using Token = TableToken;

std::string Lower(std::string_view text);
bool Blank(char c);
void Tokens(std::string_view line, std::vector<Token>& tokens);
std::vector<Token> Tokens(std::string_view line);

unsigned HexDigit(char d);
// The common hexadecimal value, every digit given and none too wide, written straight to its bits
// by index; false for any other, which the general path then reads and tells.
bool FastHex(std::string_view digits, const TableColumn& column, char* target);

// Bits first to first + count - 1 of plane set from words, bit 0 of words first; those bits of
// plane were clear.
void PutBits(uint64_t* plane, size_t first, const uint64_t* words, size_t count);
// Bits first to first + count - 1 of plane set.
void SetBits(uint64_t* plane, size_t first, size_t count);
// Kept from row to row rather than made again: a row costs no allocation.
void ClearPlane(std::vector<uint64_t>& plane, size_t count);
void SetBit(std::vector<uint64_t>& plane, size_t k);
bool BitOf(const std::vector<uint64_t>& plane, size_t k);

// The first character from at that is not a hexadecimal digit, or end.
const char* HexDigitsEnd(const char* at, const char* end);
// The value of the up to sixteen hexadecimal digits that end at last and begin no earlier than
// first, all of them digits.
uint64_t HexWord(const char* first, const char* last);

std::optional<uint64_t> SmallNumber(std::string_view text);

// Integer expressions of loop variables, for values in loops: C's operators on 64-bit unsigned
// numbers.
class Expression {
public:
    Expression(std::string_view text, const std::vector<std::pair<std::string, uint64_t>>& variables)
        : text_(text), variables_(variables) {}
    // Throws the fault's text and its offset in the expression.
    uint64_t Value();
    struct Fault {
        std::string text;
        size_t offset;
    };

private:
    [[noreturn]] void Fail(std::string text);
    void SkipBlanks();
    // Binary operators by precedence, loosest first.
    static int Precedence(std::string_view op);
    std::string_view PeekOperator();
    uint64_t Parse(int least);
    uint64_t Unary();

    std::string_view text_;
    const std::vector<std::pair<std::string, uint64_t>>& variables_;
    size_t pos_ = 0;
};

}  // namespace table_parts
