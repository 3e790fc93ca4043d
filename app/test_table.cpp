#include "app/test_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <map>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/system_files.h"

namespace {

// A * value spells out 2^bits rows; past this, a table is more likely wrong than meant.
constexpr size_t kMostStarBits = 24;
constexpr size_t kMostWidth = 4096;

using Token = TableToken;

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Values are separated by blanks; a parenthesised expression may hold blanks; # starts a comment;
// a | stands between columns for the eye alone.
// The characters that neither end a value nor open or close an expression.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (auto& p : plain) p = true;
    for (char c : {' ', '\t', '#', '(', ')'}) plain[static_cast<unsigned char>(c)] = false;
    return plain;
}();

void Tokens(std::string_view line, std::vector<Token>& tokens) {
    tokens.clear();
    size_t i = 0;
    const size_t size = line.size();
    while (i < size) {
        if (Blank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        size_t start = i;
        for (int depth = 0; i < size; ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            if (kPlain[c]) continue;
            if (depth == 0 && (c == ' ' || c == '\t' || c == '#')) break;
            if (c == '(') ++depth;
            else if (c == ')' && depth > 0) --depth;
        }
        std::string_view text = line.substr(start, i - start);
        if (text != "|") tokens.push_back({text, start + 1});
    }
}

std::vector<Token> Tokens(std::string_view line) {
    std::vector<Token> tokens;
    Tokens(line, tokens);
    return tokens;
}

unsigned HexDigit(char d) {
    if (d >= '0' && d <= '9') return static_cast<unsigned>(d - '0');
    return static_cast<unsigned>((d | 0x20) - 'a' + 10);
}

// Hexadecimal digits by character, 16 for any other.
constexpr std::array<uint8_t, 256> kHexDigits = [] {
    std::array<uint8_t, 256> digits{};
    for (auto& digit : digits) digit = 16;
    for (int c = 0; c < 10; ++c) digits['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) digits['a' + c] = digits['A' + c] = static_cast<uint8_t>(10 + c);
    return digits;
}();

// The common hexadecimal value, every digit given and none too wide, written straight to its bits
// by index; false for any other, which the general path then reads and tells.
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
        for (unsigned k = 0; k < 4; ++k, ++b) {
            bool set = (value >> k) & 1;
            if (b < width) target[index[width - 1 - b]] = set ? '1' : '0';
            else if (set) return false;
        }
    }
    for (; b < width; ++b) target[index[width - 1 - b]] = '0';
    return true;
}

// The eight digits of a byte's bits, lowest bit first.
struct ByteDigits {
    char digits[256][8];
    ByteDigits() {
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned b = 0; b < 8; ++b) digits[v][b] = static_cast<char>('0' + ((v >> b) & 1));
    }
};
const ByteDigits kByteDigits;

// Bits first to first + count - 1 of plane set from words, bit 0 of words first; those bits of
// plane were clear.
void PutBits(uint64_t* plane, size_t first, const uint64_t* words, size_t count) {
    const size_t shift = first % 64;
    uint64_t* at = plane + first / 64;
    for (size_t w = 0; w < PlaneWords(count); ++w) {
        uint64_t word = words[w];
        if (64 * w + 64 > count) word &= ~uint64_t{0} >> (64 * w + 64 - count);
        at[w] |= word << shift;
        if (shift != 0 && first + 64 * w + 64 - shift < first + count) at[w + 1] |= word >> (64 - shift);
    }
}

// Bits first to first + count - 1 of plane set.
void SetBits(uint64_t* plane, size_t first, size_t count) {
    for (size_t k = first; k < first + count;) {
        size_t run = std::min<size_t>(64 - k % 64, first + count - k);
        plane[k / 64] |= (run == 64 ? ~uint64_t{0} : ((uint64_t{1} << run) - 1)) << (k % 64);
        k += run;
    }
}

// Kept from row to row rather than made again: a row costs no allocation.
void ClearPlane(std::vector<uint64_t>& plane, size_t count) {
    plane.resize(PlaneWords(count));
    std::fill(plane.begin(), plane.end(), 0);
}

void SetBit(std::vector<uint64_t>& plane, size_t k) { plane[k / 64] |= uint64_t{1} << (k % 64); }
bool BitOf(const std::vector<uint64_t>& plane, size_t k) { return (plane[k / 64] >> (k % 64)) & 1; }

// Where a plain value ends: a blank, a comment or the line's end. Any other character there
// (an expression's parenthesis, a don't-care digit) leaves the value to the general reading.
bool EndsValue(const char* at, const char* end) { return at == end || *at == ' ' || *at == '\t' || *at == '#'; }

#ifdef __SSE2__
// Per byte of chars: whether it is a hexadecimal digit, and its value where it is.
inline __m128i HexValues(__m128i chars, int& digitMask) {
    const __m128i lower = _mm_or_si128(chars, _mm_set1_epi8(0x20));
    // Bytes from 0x80 up are negative here, and so below every bound.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chars, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(chars, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    digitMask = _mm_movemask_epi8(_mm_or_si128(digit, letter));
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(chars, _mm_set1_epi8('0'))),
                        _mm_andnot_si128(digit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}
#endif

// The first character from at that is not a hexadecimal digit, or end.
const char* HexDigitsEnd(const char* at, const char* end) {
#ifdef __SSE2__
    for (; end - at >= 16; at += 16) {
        int mask = 0;
        HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), mask);
        if (mask != 0xFFFF) return at + __builtin_ctz(static_cast<unsigned>(~mask));
    }
#endif
    while (at != end && kHexDigits[static_cast<unsigned char>(*at)] < 16) ++at;
    return at;
}

// The value of the up to sixteen hexadecimal digits that end at last and begin no earlier than
// first, all of them digits.
uint64_t HexWord(const char* first, const char* last) {
#ifdef __SSE2__
    if (last - first >= 16) {
        int mask = 0;
        __m128i values = HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 16)), mask);
        // Each pair of digits into a byte, the earlier one high, then the bytes most significant first.
        __m128i pairs = _mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8));
        __m128i bytes = _mm_packus_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
        return __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(bytes)));
    }
#endif
    uint64_t word = 0;
    const char* from = last - std::min<ptrdiff_t>(16, last - first);
    for (const char* d = from; d != last; ++d) word = word << 4 | kHexDigits[static_cast<unsigned char>(*d)];
    return word;
}

bool SameWord(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t k = 0; k < text.size(); ++k)
        if ((text[k] | 0x20) != lowerWord[k]) return false;
    return true;
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The nearest of the net's names within a third of the name's length, for a did-you-mean.
std::string Nearest(const std::string& name, const TableNames& names) {
    std::string best;
    size_t bestDistance = std::max<size_t>(1, name.size() / 3) + 1;
    for (const auto* list : {&names.inputs, &names.outputs})
        for (const std::string& known : *list) {
            size_t distance = EditDistance(Lower(name), Lower(known));
            if (distance < bestDistance) {
                bestDistance = distance;
                best = known;
            }
        }
    return best;
}

std::optional<uint64_t> SmallNumber(std::string_view text) {
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    return std::stoull(std::string(text));
}

// Integer expressions of loop variables, for values in loops: C's operators on 64-bit unsigned
// numbers.
class Expression {
public:
    Expression(std::string_view text, const std::vector<std::pair<std::string, uint64_t>>& variables)
        : text_(text), variables_(variables) {}
    // Throws the fault's text and its offset in the expression.
    uint64_t Value() {
        uint64_t value = Parse(0);
        SkipBlanks();
        if (pos_ < text_.size()) Fail("unexpected '" + std::string(1, text_[pos_]) + "'");
        return value;
    }
    struct Fault {
        std::string text;
        size_t offset;
    };

private:
    [[noreturn]] void Fail(std::string text) { throw Fault{std::move(text), pos_}; }
    void SkipBlanks() {
        while (pos_ < text_.size() && Blank(text_[pos_])) ++pos_;
    }
    // Binary operators by precedence, loosest first.
    static int Precedence(std::string_view op) {
        if (op == "|") return 1;
        if (op == "^") return 2;
        if (op == "&") return 3;
        if (op == "<<" || op == ">>") return 4;
        if (op == "+" || op == "-") return 5;
        if (op == "*" || op == "/" || op == "%") return 6;
        return 0;
    }
    std::string_view PeekOperator() {
        SkipBlanks();
        if (pos_ >= text_.size()) return {};
        std::string_view two = text_.substr(pos_, 2);
        if (two == "<<" || two == ">>") return two;
        std::string_view one = text_.substr(pos_, 1);
        return Precedence(one) ? one : std::string_view();
    }
    uint64_t Parse(int least) {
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
    uint64_t Unary() {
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
        for (auto it = variables_.rbegin(); it != variables_.rend(); ++it)
            if (Lower(it->first) == Lower(word)) return it->second;
        pos_ = start;
        Fail("'" + std::string(word) + "' is neither a loop variable nor a known input here");
    }

    std::string_view text_;
    const std::vector<std::pair<std::string, uint64_t>>& variables_;
    size_t pos_ = 0;
};

// A number's bits, most significant first, in width bits; false when it needs more.
bool BitsOfNumber(std::string_view digits, unsigned base, size_t width, std::string& bits) {
    std::vector<uint32_t> limbs{0};  // least significant first
    for (char d : digits) {
        uint64_t carry = static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
        for (uint32_t& limb : limbs) {
            uint64_t value = static_cast<uint64_t>(limb) * base + carry;
            limb = static_cast<uint32_t>(value);
            carry = value >> 32;
        }
        if (carry) limbs.push_back(static_cast<uint32_t>(carry));
    }
    bits.assign(width, '0');
    for (size_t bit = 0; bit < limbs.size() * 32; ++bit) {
        bool set = (limbs[bit / 32] >> (bit % 32)) & 1;
        if (!set) continue;
        if (bit >= width) return false;
        bits[width - 1 - bit] = '1';
    }
    return true;
}

bool AllOf(std::string_view text, const char* allowed) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return std::strchr(allowed, c) != nullptr; });
}

}  // namespace

std::string ColumnBits(const TableColumn& column, std::string_view byIndex) {
    std::string bits;
    bits.reserve(column.bits.size());
    for (size_t index : column.bits) bits += byIndex[index];
    return bits;
}

std::string DecimalOfBits(std::string_view bits) {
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
    row.expected.resize(outputs);
    for (size_t k = 0; k < outputs; ++k)
        row.expected[k] = !BitOf(bits.checked, k) ? 'x' : BitOf(bits.unknowns, k) ? '2' : BitOf(bits.ones, k) ? '1' : '0';
}

void DigitsOfBits(const uint64_t* words, size_t count, char* digits) {
    size_t whole = count / 8 * 8;
    for (size_t bit = 0; bit < whole; bit += 8) std::memcpy(digits + bit, kByteDigits.digits[(words[bit / 64] >> (bit % 64)) & 0xFF], 8);
    for (size_t bit = whole; bit < count; ++bit) digits[bit] = static_cast<char>('0' + ((words[bit / 64] >> (bit % 64)) & 1));
}

TestTable::TestTable(std::string told, FileHandle file, TableNames names)
    : told_(std::move(told)), lines_(BytesOf(std::move(file)), kReadBlockBytes), names_(std::move(names)) {
    ReadHeader();
}

bool TestTable::NextLine(Line& line) {
    std::string_view text;
    if (!lines_.Next(text)) return false;
    line.number = ++lineNumber_;
    line.text.assign(text);
    return true;
}

void TestTable::ReadHeader() {
    std::map<std::string, size_t> inputs, outputs;
    for (size_t k = names_.inputs.size(); k-- > 0;) inputs[Lower(names_.inputs[k])] = k;
    for (size_t k = names_.outputs.size(); k-- > 0;) outputs[Lower(names_.outputs[k])] = k;
    Line line;
    std::vector<Token> tokens;
    while (tokens.empty()) {
        if (!NextLine(line)) throw ETableError(told_, lineNumber_ + 1, 1, "the table has no header line of names");
        tokens = Tokens(line.text);
    }
    auto fail = [&](const Token& token, const std::string& text) -> void {
        throw ETableError(told_, line.number, token.column, text, token.text.size());
    };
    std::vector<int> inputColumn(names_.inputs.size(), -1), outputColumn(names_.outputs.size(), -1);
    for (const Token& token : tokens) {
        TableColumn column;
        column.headerColumn = token.column;
        std::vector<std::string> bitNames;
        std::string_view text = token.text;
        size_t equals = text.find('=');
        size_t open = text.find('[');
        if (equals != std::string_view::npos) {
            column.label = std::string(text.substr(0, equals));
            std::string_view list = text.substr(equals + 1);
            if (column.label.empty() || list.empty()) fail(token, "a bus written NAME=WIRE,WIRE,... needs its name and its wires");
            for (size_t start = 0;;) {
                size_t comma = list.find(',', start);
                bitNames.emplace_back(list.substr(start, comma - start));
                if (bitNames.back().empty()) fail(token, "an empty wire name in bus '" + column.label + "'");
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
        } else if (open != std::string_view::npos && text.back() == ']' && open > 0 &&
                   !inputs.count(Lower(text)) && !outputs.count(Lower(text))) {
            column.label = std::string(text);
            std::string base(text.substr(0, open));
            std::optional<uint64_t> width = SmallNumber(text.substr(open + 1, text.size() - open - 2));
            if (!width || *width == 0 || *width > kMostWidth)
                fail(token, "the width of bus '" + column.label + "' must be a number from 1 to " + std::to_string(kMostWidth));
            for (size_t k = *width; k-- > 0;) {
                std::string bracketed = base + "[" + std::to_string(k) + "]";
                std::string glued = base + std::to_string(k);
                std::string key = Lower(bracketed);
                if (!inputs.count(key) && !outputs.count(key)) key = Lower(glued);
                if (!inputs.count(key) && !outputs.count(key))
                    fail(token, "bus '" + column.label + "' has no bit " + std::to_string(k) + ": the net has no input or output '" +
                                    bracketed + "' or '" + glued + "'");
                bitNames.push_back(key);
            }
        } else {
            column.label = std::string(text);
            bitNames.push_back(column.label);
        }
        for (size_t b = 0; b < bitNames.size(); ++b) {
            std::string key = Lower(bitNames[b]);
            bool input = inputs.count(key) > 0;
            if (!input && !outputs.count(key)) {
                std::string near = Nearest(bitNames[b], names_);
                fail(token, "'" + bitNames[b] + "' is neither an input nor an output of the net" +
                                (near.empty() ? "" : "; did you mean '" + near + "'?"));
            }
            if (b > 0 && input != column.input) fail(token, "bus '" + column.label + "' mixes inputs and outputs");
            column.input = input;
            size_t index = input ? inputs[key] : outputs[key];
            int& owner = (input ? inputColumn : outputColumn)[index];
            if (owner >= 0)
                fail(token, std::string(input ? "input '" : "output '") + (input ? names_.inputs : names_.outputs)[index] +
                                "' already has a column: '" + columns_[static_cast<size_t>(owner)].label + "'");
            owner = static_cast<int>(columns_.size());
            column.bits.push_back(index);
        }
        columns_.push_back(std::move(column));
    }
    for (size_t k = 0; k < names_.inputs.size(); ++k)
        if (inputColumn[k] < 0)
            throw ETableError(told_, line.number, 1, "input '" + names_.inputs[k] + "' has no column: every input of the net needs one");
    for (const TableColumn& column : columns_) {
        const std::vector<size_t>& bits = column.bits;
        size_t width = bits.size(), lowest = bits[width - 1];
        bool runs = true;
        for (size_t k = 0; k < width; ++k) runs = runs && bits[width - 1 - k] == lowest + k;
        lowestBit_.push_back(runs ? lowest : kScattered);
    }
}

bool TestTable::PlainRow(std::string_view text, TableRowBits& row) {
    const char* at = text.data();
    const char* const end = at + text.size();
    auto skipBlanks = [&] {
        for (;;) {
            while (at != end && (*at == ' ' || *at == '\t')) ++at;
            // A | standing alone is for the eye.
            if (at == end || *at != '|' || !EndsValue(at + 1, end)) return;
            ++at;
        }
    };
    row.given = names_.inputs.size();
    ClearPlane(row.inputs, names_.inputs.size());
    for (std::vector<uint64_t>* plane : {&row.checked, &row.ones, &row.unknowns}) ClearPlane(*plane, names_.outputs.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
        const TableColumn& column = columns_[c];
        const size_t width = column.bits.size(), lowest = lowestBit_[c];
        std::vector<uint64_t>& ones = column.input ? row.inputs : row.ones;
        skipBlanks();
        if (at == end || *at == '#') return false;
        const char* start = at;
        if (end - at > 2 && at[0] == '0' && (at[1] | 0x20) == 'x') {
            // Hexadecimal: its bits gathered into words, sixteen digits each from the last one up.
            // Leading zeros may go beyond the width; no set bit may.
            at += 2;
            const char* digits = at;
            at = HexDigitsEnd(at, end);
            if (at == digits || !EndsValue(at, end)) return false;
            size_t count = static_cast<size_t>(at - digits);
            size_t wordCount = PlaneWords(std::max(width, 4 * count));
            words_.resize(wordCount);
            uint64_t* words = words_.data();
            for (size_t w = 0; w < wordCount; ++w) words[w] = 16 * w < count ? HexWord(digits, at - 16 * w) : 0;
            for (size_t w = width / 64; w < wordCount; ++w) {
                uint64_t beyond = w == width / 64 ? ~uint64_t{0} << (width % 64) : ~uint64_t{0};
                if (words[w] & beyond) return false;
            }
            if (lowest != kScattered) {
                PutBits(ones.data(), lowest, words, width);
            } else {
                for (size_t bit = 0; bit < width; ++bit)
                    if ((words[bit / 64] >> (bit % 64)) & 1) SetBit(ones, column.bits[width - 1 - bit]);
            }
            if (!column.input) {
                if (lowest != kScattered) {
                    SetBits(row.checked.data(), lowest, width);
                } else {
                    for (size_t index : column.bits) SetBit(row.checked, index);
                }
            }
            continue;
        }
        // Binary: exactly the column's digits, most significant first; an input given in full.
        while (at != end && (*at == '0' || *at == '1' || (!column.input && (*at == '2' || (*at | 0x20) == 'x' || *at == '-')))) ++at;
        if (static_cast<size_t>(at - start) != width || !EndsValue(at, end)) return false;
        for (size_t k = 0; k < width; ++k) {
            size_t index = column.bits[k];
            char digit = start[k];
            if (digit == '1') SetBit(ones, index);
            if (column.input) continue;
            if (digit == '0' || digit == '1' || digit == '2') SetBit(row.checked, index);
            if (digit == '2') SetBit(row.unknowns, index);
        }
    }
    skipBlanks();
    return at == end || *at == '#';
}

void TestTable::Read(const std::function<void(const TableRow&)>& row, const TableReading& reading) {
    ReadRows(row, nullptr, reading);
}

void TestTable::ReadBits(const std::function<void(const TableRowBits&)>& row, const TableReading& reading) {
    TableRowBits bits;
    ReadRows([&](const TableRow& general) {
        BitsOfRow(general, bits);
        row(bits);
    }, &row, reading);
}

void TestTable::ReadRows(const std::function<void(const TableRow&)>& row, const std::function<void(const TableRowBits&)>* bitsRow,
                         const TableReading& reading) {
    row_ = &row;
    reading_ = &reading;
    std::vector<Variable> variables;
    auto more = [this](Line& line) { return NextLine(line); };
    Line line;
    std::string_view text;
    while (lines_.Next(text)) {
        ++lineNumber_;
        if (PlainRow(text, bitsScratch_)) {
            bitsScratch_.line = lineNumber_;
            bitsScratch_.repeat = 0;
            if (bitsRow) {
                (*bitsRow)(bitsScratch_);
            } else {
                RowOfBits(bitsScratch_, names_.inputs.size(), names_.outputs.size(), rowScratch_);
                row(rowScratch_);
            }
            continue;
        }
        line.number = lineNumber_;
        line.text.assign(text);
        HandleLine(line, variables, more);
    }
}

void TestTable::HandleLine(const Line& line, std::vector<Variable>& variables, const std::function<bool(Line&)>& more) {
    std::vector<Token>& tokens = rowTokens_;
    Tokens(line.text, tokens);
    if (tokens.empty()) return;
    if (SameWord(tokens[0].text, "for")) {
        Loop(line, variables, more);
        return;
    }
    if (SameWord(tokens[0].text, "end")) throw ETableError(told_, line.number, tokens[0].column, "'end' without its 'for'");
    try {
        Row(line, variables);
    } catch (const ETableError& error) {
        if (!reading_->onRowError) throw;
        reading_->onRowError(error);
    }
}

void TestTable::Loop(const Line& line, std::vector<Variable>& variables, const std::function<bool(Line&)>& more) {
    std::vector<Token> tokens = Tokens(line.text);
    auto fail = [&](size_t column, const std::string& text) { throw ETableError(told_, line.number, column, text); };
    const char* form = "a loop is written 'for NAME in FIRST..LAST'";
    if (tokens.size() != 4 || Lower(tokens[2].text) != "in") fail(tokens[0].column, form);
    std::string name(tokens[1].text);
    if (!std::isalpha(static_cast<unsigned char>(name[0])) ||
        !std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
        fail(tokens[1].column, "a loop variable is a name of letters, digits and _, starting with a letter");
    std::string_view range = tokens[3].text;
    size_t dots = range.find("..");
    if (dots == std::string_view::npos) fail(tokens[3].column, form);
    std::vector<std::pair<std::string, uint64_t>> known;
    for (const Variable& v : variables) known.emplace_back(v.name, v.value);
    auto bound = [&](std::string_view text, size_t column) {
        try {
            return Expression(text, known).Value();
        } catch (const Expression::Fault& fault) {
            fail(column + fault.offset, fault.text);
        }
        return uint64_t{0};
    };
    uint64_t firstValue = bound(range.substr(0, dots), tokens[3].column);
    uint64_t lastValue = bound(range.substr(dots + 2), tokens[3].column + dots + 2);
    if (lastValue < firstValue) fail(tokens[3].column, "the loop's last value is below its first");

    // The body is held while the loop runs: it is the only part of a table kept in memory.
    std::vector<Line> body;
    int depth = 1;
    Line next;
    while (depth > 0) {
        if (!more(next)) fail(tokens[0].column, "'for' without its 'end'");
        std::vector<Token> inner = Tokens(next.text);
        if (!inner.empty() && Lower(inner[0].text) == "for") ++depth;
        if (!inner.empty() && Lower(inner[0].text) == "end" && --depth == 0) break;
        body.push_back(next);
    }
    uint64_t last = reading_->expand ? lastValue : firstValue;
    variables.push_back({name, firstValue});
    for (uint64_t value = firstValue;; ++value) {
        variables.back().value = value;
        size_t k = 0;
        auto fromBody = [&](Line& taken) {
            if (k == body.size()) return false;
            taken = body[k++];
            return true;
        };
        while (k < body.size()) {
            Line taken = body[k++];
            HandleLine(taken, variables, fromBody);
        }
        if (value == last) break;
    }
    variables.pop_back();
}

TestTable::Cell TestTable::ParseCell(int number, const TableToken& token, const TableColumn& column,
                                     const std::vector<std::pair<std::string, uint64_t>>& known, std::string& bits,
                                     char* target) const {
    auto failCell = [&](const std::string& message) { throw ETableError(told_, number, token.column, message, token.text.size()); };
    std::string_view text = token.text;
    size_t width = column.bits.size();
    auto what = [&] { return std::string(column.input ? "input" : "output") + (width > 1 ? " bus '" : " '") + column.label + "'"; };
    auto widthText = [&] { return std::to_string(width) + (width == 1 ? " bit" : " bits"); };
    auto tooWide = [&] { failCell("'" + std::string(text) + "' is too wide for " + what() + " of " + widthText()); };
    char prefix = text.size() > 2 && text[0] == '0' ? static_cast<char>(text[1] | 0x20) : 0;
    if (prefix == 'x' && FastHex(text.substr(2), column, target)) return Cell::Done;
    if (text.size() == width && AllOf(text, "012xX-")) {
        bits.assign(text);
    } else if (!column.input && (text == "x" || text == "X" || text == "-")) {
        bits.assign(width, 'x');
    } else if (text == "*") {
        if (!column.input) failCell("* stands for every value of an input; an output that is not checked is x");
        return Cell::Star;
    } else if (text.front() == '(' && text.back() == ')' && !column.input) {
        // Worked out once the row's inputs are known: it may name them.
        return Cell::Deferred;
    } else if (text.front() == '(' && text.back() == ')') {
        uint64_t value = 0;
        try {
            value = Expression(text, known).Value();
        } catch (const Expression::Fault& fault) {
            throw ETableError(told_, number, token.column + fault.offset, fault.text);
        }
        // An expression's value wraps to its column, as a counter of that width does.
        bits.assign(width, '0');
        for (size_t b = 0; b < width && b < 64; ++b)
            if ((value >> b) & 1) bits[width - 1 - b] = '1';
    } else if (prefix == 'x' || prefix == 'b' || prefix == 'o') {
        std::string_view digits = text.substr(2);
        unsigned perDigit = prefix == 'x' ? 4 : prefix == 'o' ? 3 : 1;
        const char* allowed = perDigit == 4 ? "0123456789abcdefABCDEFxX-" : perDigit == 3 ? "01234567" : "012xX-";
        if (!AllOf(digits, allowed)) failCell("'" + std::string(text) + "' is not a value: " +
                                                            (perDigit == 4 ? "0x takes hexadecimal digits and x or - for four bits not checked"
                                                             : perDigit == 3 ? "0o takes octal digits"
                                                                             : "0b takes 0, 1, 2 and x or -"));
        // Bits from the least significant up; those beyond the width must be 0 or not checked.
        bits.assign(width, '0');
        size_t b = 0;
        for (size_t d = digits.size(); d-- > 0;) {
            char digit = digits[d];
            bool open = digit == 'x' || digit == 'X' || digit == '-';
            unsigned value = open || perDigit == 1 ? 0 : HexDigit(digit);
            if (!open && perDigit == 4 && b + 4 <= width) {
                char* at = &bits[width - 4 - b];
                at[0] = (value & 8) ? '1' : '0';
                at[1] = (value & 4) ? '1' : '0';
                at[2] = (value & 2) ? '1' : '0';
                at[3] = (value & 1) ? '1' : '0';
                b += 4;
                continue;
            }
            for (unsigned k = 0; k < perDigit; ++k, ++b) {
                char bit = open ? 'x' : perDigit == 1 ? digit : ((value >> k) & 1) ? '1' : '0';
                if (b < width) bits[width - 1 - b] = bit;
                else if (bit != '0' && bit != 'x') tooWide();
            }
        }
    } else if (AllOf(text, "0123456789")) {
        if (!BitsOfNumber(text, 10, width, bits)) tooWide();
    } else {
        failCell("'" + std::string(text) + "' is not a value of " + what() + " of " + widthText() +
                               ": write " + (width == 1 ? "0 or 1" : "its " + std::to_string(width) + " binary digits, 0x, 0o or decimal") +
                               (column.input ? ", 2 for unknown or * for every value" : ", 2 for unknown or x for not checked"));
    }
    for (size_t b = 0; b < width; ++b) {
        char bit = bits[b];
        if (bit == '-' || bit == 'X' || bit == 'x') {
            if (column.input)
                failCell("an input is given, not checked: write 2 to leave " + what() + " unknown, or * for every value");
            bit = 'x';
        }
        target[column.bits[b]] = bit;
    }
    return Cell::Done;
}

void TestTable::Row(const Line& line, const std::vector<Variable>& variables) {
    // Made by HandleLine, just before.
    const std::vector<Token>& tokens = rowTokens_;
    auto fail = [&](size_t column, const std::string& text, size_t length = 0) {
        throw ETableError(told_, line.number, column, text, length);
    };
    if (tokens.size() < columns_.size())
        fail(line.text.size() + 1, "the row has " + std::to_string(tokens.size()) + " value" + (tokens.size() == 1 ? "" : "s") +
                                       ", the header " + std::to_string(columns_.size()) + " columns");
    if (tokens.size() > columns_.size())
        fail(tokens[columns_.size()].column, "a value beyond the header's " + std::to_string(columns_.size()) + " columns");

    TableRow& result = rowScratch_;
    result.line = line.number;
    result.inputs.assign(names_.inputs.size(), '0');
    result.expected.assign(names_.outputs.size(), 'x');
    std::vector<size_t>& starColumns = starColumns_;
    starColumns.clear();
    size_t starBits = 0;
    std::vector<std::pair<std::string, uint64_t>> known;
    if (!variables.empty())
        for (const Variable& v : variables) known.emplace_back(v.name, v.value);
    std::string& bits = bits_;
    std::vector<size_t>& deferred = deferred_;
    deferred.clear();

    for (size_t c = 0; c < columns_.size(); ++c) {
        const TableColumn& column = columns_[c];
        const Token& token = tokens[c];
        switch (ParseCell(line.number, token, column, known, bits, (column.input ? result.inputs : result.expected).data())) {
            case Cell::Star:
                starColumns.push_back(c);
                starBits += column.bits.size();
                break;
            case Cell::Deferred:
                deferred.push_back(c);
                break;
            case Cell::Done:
                break;
        }
    }
    // A vector line can leave only its last inputs unknown, by ending before them.
    size_t unknown = result.inputs.find('2');
    if (unknown != std::string::npos) {
        size_t given = result.inputs.find_first_not_of('2', unknown);
        if (given != std::string::npos)
            fail(tokens[static_cast<size_t>(std::find_if(columns_.begin(), columns_.end(), [&](const TableColumn& column) {
                                               return column.input && std::count(column.bits.begin(), column.bits.end(), unknown);
                                           }) - columns_.begin())].column,
                 "input '" + names_.inputs[unknown] + "' is unknown while input '" + names_.inputs[given] +
                     "' after it in the description is given: only the last inputs of a vector can be unknown");
    }
    if (starBits > kMostStarBits)
        fail(tokens[starColumns.front()].column, "* on " + std::to_string(starBits) + " input bits would make 2^" +
                                                     std::to_string(starBits) + " rows; at most 2^" + std::to_string(kMostStarBits));

    bool several = !variables.empty() || !starColumns.empty();
    size_t* repeat = nullptr;
    size_t starRepeat = 0;
    if (!variables.empty()) {
        auto it = std::find_if(repeats_.begin(), repeats_.end(), [&](const auto& entry) { return entry.first == line.number; });
        if (it == repeats_.end()) it = repeats_.insert(repeats_.end(), {line.number, 0});
        repeat = &it->second;
    } else if (several) {
        repeat = &starRepeat;
    }
    uint64_t combinations = reading_->expand ? uint64_t{1} << starBits : 1;
    for (uint64_t combination = 0; combination < combinations; ++combination) {
        // The first * column counts slowest, as a truth table is written.
        uint64_t rest = combination;
        for (size_t s = starColumns.size(); s-- > 0;) {
            const TableColumn& column = columns_[starColumns[s]];
            for (size_t b = column.bits.size(); b-- > 0;) {
                result.inputs[column.bits[b]] = (rest & 1) ? '1' : '0';
                rest >>= 1;
            }
        }
        if (!deferred.empty()) {
            // An output's expression sees the loop variables and the row's inputs: a column by
            // its name, a bus NAME[N] by NAME, each as a number.
            std::vector<std::pair<std::string, uint64_t>> values = known;
            for (const TableColumn& column : columns_) {
                if (!column.input || column.bits.size() > 64) continue;
                std::string bitsOf = ColumnBits(column, result.inputs);
                if (bitsOf.find('2') != std::string::npos) continue;
                uint64_t value = 0;
                for (char bit : bitsOf) value = (value << 1) | (bit == '1');
                size_t open = column.label.find('[');
                values.emplace_back(open == std::string::npos ? column.label : column.label.substr(0, open), value);
            }
            for (size_t c : deferred) {
                const TableColumn& column = columns_[c];
                uint64_t value = 0;
                try {
                    value = Expression(tokens[c].text, values).Value();
                } catch (const Expression::Fault& fault) {
                    fail(tokens[c].column + fault.offset, fault.text);
                }
                // An expression's value wraps to its column, as a counter of that width does.
                size_t width = column.bits.size();
                for (size_t b = 0; b < width; ++b)
                    result.expected[column.bits[width - 1 - b]] = b < 64 && ((value >> b) & 1) ? '1' : '0';
            }
        }
        result.repeat = repeat ? ++*repeat : 0;
        (*row_)(result);
    }
}
