/*
 * Evaluates an integer expression straight from its text, with no tree in between. Value parses
 * the whole text; Parse folds binary operators into a running result and asks Unary for each
 * operand, which comes back to Parse for parentheses. They share pos_, the next character to read,
 * which is also the offset a fault reports, so code that blames an earlier place moves pos_ back
 * before it calls Fail.
 */
#include "app/test_table_parts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace table_parts {

// At most 18 digits, for the largest such number is below 2^64 and stoull cannot go out of range.
std::optional<uint64_t> SmallNumber(std::string_view text) {
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    return std::stoull(std::string(text));
}

// Parse stops at the first thing that is no binary operator, so what is left after it is an error:
// "1 2" fails at offset 2.
uint64_t Expression::Value() {
    uint64_t value = Parse(0);
    SkipBlanks();
    if (pos_ < text_.size()) Fail("unexpected '" + std::string(1, text_[pos_]) + "'");
    return value;
}

void Expression::Fail(std::string text) { throw Fault{std::move(text), pos_}; }

void Expression::SkipBlanks() {
    while (pos_ < text_.size() && Blank(text_[pos_])) ++pos_;
}

// 0 means no binary operator; the real ones start at 1 because Parse(0) must accept them all.
int Expression::Precedence(std::string_view op) {
    if (op == "|") return 1;
    if (op == "^") return 2;
    if (op == "&") return 3;
    if (op == "<<" || op == ">>") return 4;
    if (op == "+" || op == "-") return 5;
    if (op == "*" || op == "/" || op == "%") return 6;
    return 0;
}

std::string_view Expression::PeekOperator() {
    SkipBlanks();
    if (pos_ >= text_.size()) return {};
    std::string_view two = text_.substr(pos_, 2);
    if (two == "<<" || two == ">>") return two;
    std::string_view one = text_.substr(pos_, 1);
    return Precedence(one) ? one : std::string_view();
}

// Takes only operators that bind tighter than least. An equal one goes back to the caller, which
// groups from the left: in 10-4-3 the inner call returns 4 at the second minus, so left becomes 6
// and then 3.
uint64_t Expression::Parse(int least) {
    uint64_t left = Unary();
    for (;;) {
        std::string_view op = PeekOperator();
        int precedence = Precedence(op);
        if (precedence == 0 || precedence <= least) return left;
        size_t at = pos_;
        pos_ += op.size();
        uint64_t right = Parse(precedence);
        if ((op == "/" || op == "%") && right == 0) {
            pos_ = at;
            Fail("division by zero");
        }
        // C++ leaves shifts by 64 or more undefined, so they are given as 0 here; sums,
        // differences and products wrap at 2^64.
        if (op == "|") left |= right;
        else if (op == "^") left ^= right;
        else if (op == "&") left &= right;
        else if (op == "<<") left = right >= 64 ? 0 : left << right;
        else if (op == ">>") left = right >= 64 ? 0 : left >> right;
        else if (op == "+") left += right;
        else if (op == "-") left -= right;
        else if (op == "*") left *= right;
        else if (op == "/") left /= right;
        else left %= right;
    }
}

uint64_t Expression::Unary() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("a value is missing");
    char c = text_[pos_];
    if (c == '-' || c == '~') {
        ++pos_;
        uint64_t value = Unary();
        return c == '-' ? 0 - value : ~value;
    }
    if (c == '(') {
        ++pos_;
        uint64_t value = Parse(0);
        SkipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != ')') Fail("')' is missing");
        ++pos_;
        return value;
    }
    // Letters and digits are taken as one word, so "12ab" is refused whole rather than read as 12
    // with something after it.
    size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
    std::string_view word = text_.substr(start, pos_ - start);
    if (word.empty()) Fail("unexpected '" + std::string(1, c) + "'");
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
        unsigned base = 10;
        std::string_view digits = word;
        if (word.size() > 2 && word[0] == '0' && std::strchr("xXoObB", word[1])) {
            base = std::tolower(word[1]) == 'x' ? 16 : std::tolower(word[1]) == 'o' ? 8 : 2;
            digits = word.substr(2);
        }
        uint64_t value = 0;
        for (char d : digits) {
            int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                        : std::isalpha(static_cast<unsigned char>(d)) ? std::tolower(d) - 'a' + 10 : 99;
            if (digit >= static_cast<int>(base)) {
                pos_ = start;
                Fail("'" + std::string(word) + "' is not a number");
            }
            value = value * base + static_cast<uint64_t>(digit);
        }
        return value;
    }
    // Searched from the back, so an inner loop's variable hides an outer one of the same name.
    for (auto it = variables_.rbegin(); it != variables_.rend(); ++it)
        if (Lower(it->first) == Lower(word)) return it->second;
    pos_ = start;
    Fail("'" + std::string(word) + "' is neither a loop variable nor a known input here");
}

}  // namespace table_parts
