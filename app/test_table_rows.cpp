/*
 * Turns the lines of a test table into rows of input and expected characters, handed one by one to
 * row_. HandleLine splits a line and passes it to Loop, which collects the body up to its 'end'
 * and replays it through HandleLine for each value, or to Row. Row lets ParseCell write each
 * column into the row, then hands out one row for each combination of its * columns. The tokens,
 * the row and the work lists are members refilled for each line, so their contents last only until
 * the next one.
 */
#include "app/test_table.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "app/test_table_parts.h"

using namespace table_parts;

namespace {

// A * value spells out 2^bits rows; past this, a table is more likely wrong than meant.
constexpr size_t kMostStarBits = 24;

// Setting bit 0x20 folds ASCII capitals, so lowerWord has to be lower-case letters. No string is
// made, which matters as this runs for each line.
bool SameWord(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t k = 0; k < text.size(); ++k)
        if ((text[k] | 0x20) != lowerWord[k]) return false;
    return true;
}

// A number's bits, most significant first, in width bits; false when it needs more.
bool BitsOfNumber(std::string_view digits, unsigned base, size_t width, std::string& bits) {
    // Each digit multiplies the whole number by base and adds itself, the carry moving up the
    // limbs. For 4294967296 the last step makes 429496729 * 10 + 6, which leaves 0 in the first
    // limb and pushes a second limb of 1.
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
        // Only set bits count against the width, so leading zeros do no harm: 007 fits in three
        // bits, 8 does not.
        if (bit >= width) return false;
        bits[width - 1 - bit] = '1';
    }
    return true;
}

bool AllOf(std::string_view text, const char* allowed) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return std::strchr(allowed, c) != nullptr; });
}

}  // namespace

void TestTable::HandleLine(const Line& line, std::vector<Variable>& variables, const std::function<bool(Line&)>& more) {
    std::vector<Token>& tokens = rowTokens_;
    Tokens(line.text, tokens);
    if (tokens.empty()) return;
    if (SameWord(tokens[0].text, "for")) {
        Loop(line, variables, more);
        return;
    }
    // Loop swallows the 'end' that closes it, and a nested loop takes its own out of the held
    // body, so an 'end' that arrives here closes nothing.
    if (SameWord(tokens[0].text, "end")) throw ETableError(told_, line.number, tokens[0].column, "'end' without its 'for'");
    try {
        Row(line, variables);
    } catch (const ETableError& error) {
        // With onRowError set, a faulty row is told and reading goes on, inside a loop with the
        // next line of its body. Faults of the loop itself are thrown past this, for without a
        // sound header or 'end' its body is not known.
        if (!reading_->onRowError) throw;
        reading_->onRowError(error);
    }
}

void TestTable::Loop(const Line& line, std::vector<Variable>& variables, const std::function<bool(Line&)>& more) {
    std::vector<Token> tokens = Tokens(line.text);
    // It always throws, but the compiler cannot tell that from its type, hence the return at the
    // end of bound that is not reached.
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
    // The bounds see the variables of the loops around this one, not its own, which is added only
    // after its body is read.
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
    // A fault's offset counts from the bound's own text, so the second bound starts past the dots:
    // with "0..7" at column 10, dots is 1 and the 7 stands at column 13.
    uint64_t lastValue = bound(range.substr(dots + 2), tokens[3].column + dots + 2);
    if (lastValue < firstValue) fail(tokens[3].column, "the loop's last value is below its first");

    // The body is held while the loop runs: it is the only part of a table kept in memory.
    std::vector<Line> body;
    // Counts the loops still open, this one included. The 'for' and 'end' of nested loops stay in
    // the body, since the replay needs them; only the 'end' that brings depth to 0 is dropped.
    int depth = 1;
    Line next;
    while (depth > 0) {
        if (!more(next)) fail(tokens[0].column, "'for' without its 'end'");
        std::vector<Token> inner = Tokens(next.text);
        if (!inner.empty() && Lower(inner[0].text) == "for") ++depth;
        if (!inner.empty() && Lower(inner[0].text) == "end" && --depth == 0) break;
        body.push_back(next);
    }
    // Without expand the body is gone through once, with the first value, which still checks its
    // lines.
    uint64_t last = reading_->expand ? lastValue : firstValue;
    variables.push_back({name, firstValue});
    // The test stands at the bottom because lastValue may be 2^64 - 1: a condition value <= last
    // would then hold for ever, as ++value wraps to 0.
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

// Reads one cell. Done means that its characters are in target, the whole input or output string
// of the row; Star and Deferred leave target alone for Row to fill in later. In bits the most
// significant bit comes first.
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
    // Tried before decimal, so the column's width decides what digits mean: 10 is binary two in a
    // column of two bits, but decimal ten, 1010, in one of four.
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
        // Only loop variables are known at this point, so one input's expression cannot name
        // another input. The parentheses are part of the text, which keeps the fault's offset in
        // step with the token's column.
        uint64_t value = 0;
        try {
            value = Expression(text, known).Value();
        } catch (const Expression::Fault& fault) {
            throw ETableError(told_, number, token.column + fault.offset, fault.text);
        }
        // An expression's value wraps to its column, as a counter of that width does.
        bits.assign(width, '0');
        // Stops at 64, the bits a value has; in a wider column the upper bits stay 0. In four
        // bits, (17) gives 0001.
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
        // Counts the bits placed so far, going on past the width so that a digit reaching over the
        // edge can be judged bit by bit.
        size_t b = 0;
        for (size_t d = digits.size(); d-- > 0;) {
            char digit = digits[d];
            bool open = digit == 'x' || digit == 'X' || digit == '-';
            unsigned value = open || perDigit == 1 ? 0 : HexDigit(digit);
            // A digit that fits whole is written at once. One that straddles the width takes the
            // loop below: for 0x1x in an output of five bits the x fills the low four, then the 1
            // lands on bit 4 and its three zeros fall away, giving 1xxxx. With 0x3x the bit beyond
            // is 1, so it is too wide.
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
                // A binary digit is copied as it stands, so a 2 stays unknown, and beyond the
                // width it is refused like a 1.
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
    // The one place where the general forms reach the row, so the ban on unchecked inputs and the
    // single spelling x for them are kept here.
    for (size_t b = 0; b < width; ++b) {
        char bit = bits[b];
        if (bit == '-' || bit == 'X' || bit == 'x') {
            if (column.input)
                failCell("an input is given, not checked: write 2 to leave " + what() + " unknown, or * for every value");
            bit = 'x';
        }
        // column.bits gives each bit's place in the row: with places 2, 1, 0 the bits 110 set
        // target[2] and target[1] to 1 and target[0] to 0.
        target[column.bits[b]] = bit;
    }
    return Cell::Done;
}

// Checks the count of values, parses the cells, checks the unknown inputs, and only then hands out
// rows, so a row with a bad cell gives none at all. An output's expression is the exception: it is
// worked out for each combination and can fail after earlier rows went out.
void TestTable::Row(const Line& line, const std::vector<Variable>& variables) {
    // Made by HandleLine, just before.
    const std::vector<Token>& tokens = rowTokens_;
    auto fail = [&](size_t column, const std::string& text, size_t length = 0) {
        throw ETableError(told_, line.number, column, text, length);
    };
    // Points just past the end of the line, where the missing value would stand.
    if (tokens.size() < columns_.size())
        fail(line.text.size() + 1, "the row has " + std::to_string(tokens.size()) + " value" + (tokens.size() == 1 ? "" : "s") +
                                       ", the header " + std::to_string(columns_.size()) + " columns");
    if (tokens.size() > columns_.size())
        fail(tokens[columns_.size()].column, "a value beyond the header's " + std::to_string(columns_.size()) + " columns");

    TableRow& result = rowScratch_;
    result.line = line.number;
    // What no cell sets keeps these: an input is 0, an output is x and so not checked. A * column
    // also stands at 0 until the combinations are written, and thus counts as given in the check
    // for unknown inputs.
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
    // The first 2 may be followed only by more of them: inputs 0122 pass, while in 0212 the input
    // at index 1 is unknown and the one at index 2 is given.
    if (unknown != std::string::npos) {
        size_t given = result.inputs.find_first_not_of('2', unknown);
        // The search for the column succeeds, since inputs start as 0 and only a cell can have put
        // a 2 there.
        if (given != std::string::npos)
            fail(tokens[static_cast<size_t>(std::find_if(columns_.begin(), columns_.end(), [&](const TableColumn& column) {
                                               return column.input && std::count(column.bits.begin(), column.bits.end(), unknown);
                                           }) - columns_.begin())].column,
                 "input '" + names_.inputs[unknown] + "' is unknown while input '" + names_.inputs[given] +
                     "' after it in the description is given: only the last inputs of a vector can be unknown");
    }
    // Comes before the shift that counts the combinations, which would be undefined from 64 bits
    // on, and applies without expand too.
    if (starBits > kMostStarBits)
        fail(tokens[starColumns.front()].column, "* on " + std::to_string(starBits) + " input bits would make 2^" +
                                                     std::to_string(starBits) + " rows; at most 2^" + std::to_string(kMostStarBits));

    bool several = !variables.empty() || !starColumns.empty();
    size_t* repeat = nullptr;
    size_t starRepeat = 0;
    if (!variables.empty()) {
        // Row is called anew for each pass of a loop, so the count is kept by line number between
        // calls. A line with a one-bit * in a loop of three values is numbered 1 to 6.
        auto it = std::find_if(repeats_.begin(), repeats_.end(), [&](const auto& entry) { return entry.first == line.number; });
        if (it == repeats_.end()) it = repeats_.insert(repeats_.end(), {line.number, 0});
        repeat = &it->second;
    } else if (several) {
        // All rows of a * line outside loops come from this one call, so a local count is enough;
        // a plain line has none and its repeat is 0.
        repeat = &starRepeat;
    }
    // With no * this is 2^0, the one row. Without expand only combination 0 is made, with each *
    // at 0.
    uint64_t combinations = reading_->expand ? uint64_t{1} << starBits : 1;
    for (uint64_t combination = 0; combination < combinations; ++combination) {
        // The first * column counts slowest, as a truth table is written.
        uint64_t rest = combination;
        // The lowest bit of the combination goes to the last bit of the last * column. Two columns
        // of one bit thus run 00, 01, 10, 11.
        for (size_t s = starColumns.size(); s-- > 0;) {
            const TableColumn& column = columns_[starColumns[s]];
            for (size_t b = column.bits.size(); b-- > 0;) {
                result.inputs[column.bits[b]] = (rest & 1) ? '1' : '0';
                rest >>= 1;
            }
        }
        // Inside the loop over combinations, because each one changes the inputs these expressions
        // may name.
        if (!deferred.empty()) {
            // An output's expression sees the loop variables and the row's inputs: a column by
            // its name, a bus NAME[N] by NAME, each as a number.
            std::vector<std::pair<std::string, uint64_t>> values = known;
            for (const TableColumn& column : columns_) {
                // An input that is partly unknown or wider than 64 bits has no number to offer, so
                // it is left out of the names. The others follow the loop variables and, as the
                // search runs from the back, win over one of the same name.
                if (!column.input || column.bits.size() > 64) continue;
                std::string bitsOf = ColumnBits(column, result.inputs);
                if (bitsOf.find('2') != std::string::npos) continue;
                uint64_t value = 0;
                // Most significant bit first: 110 goes through 1 and 3 to 6.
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
                // The test of b comes first, as a shift by 64 or more is undefined; higher bits
                // are 0. With A at 15, (A + 1) in four bits gives 0000.
                for (size_t b = 0; b < width; ++b)
                    result.expected[column.bits[width - 1 - b]] = b < 64 && ((value >> b) & 1) ? '1' : '0';
            }
        }
        // Counts from 1. The row handed on is the shared scratch, overwritten by the next
        // combination or line, so a receiver that needs it longer has to copy it.
        result.repeat = repeat ? ++*repeat : 0;
        (*row_)(result);
    }
}
