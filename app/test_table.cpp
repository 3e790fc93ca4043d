/*
 * Reads a test table: it splits lines into tokens, binds the header's names to input and output
 * indexes of the net, and then hands on the rows in order. The constructor reads the header and
 * fills columns_ and lowestBit_, which the row reading relies on from then on. ReadRows tries each
 * line with PlainRow, which writes bits directly, and gives the lines it declines to HandleLine.
 * RowBytes and ResumeAt let reading start at a later line; RowBytes finds the header's end by
 * lineNumber_, so it must come before rows are read.
 */
#include "app/test_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>

#include "app/test_table_parts.h"
#include "platform/file_system.h"
#include "platform/system_files.h"

using namespace table_parts;

namespace {

constexpr size_t kMostWidth = 4096;

// Values are separated by blanks; a parenthesised expression may hold blanks; # starts a comment;
// a | stands between columns for the eye alone.
// The characters that neither end a value nor open or close an expression.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (auto& p : plain) p = true;
    for (char c : {' ', '\t', '#', '(', ')'}) plain[static_cast<unsigned char>(c)] = false;
    return plain;
}();

// Counts the fewest insertions, deletions and replacements that turn a into b, keeping one row of
// the usual table: "cin" and "cn" are 1 apart.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // row[j] still holds the value for the shorter prefix of a; it is saved before being
            // overwritten, as the next j needs it as its diagonal.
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
    // Starts one beyond the limit because the test below is strict: a name of 7 characters allows
    // 2 edits, so this is 3, and names under 6 still get 1. On a tie the earlier name stays,
    // inputs before outputs.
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

// Where a plain value ends: a blank, a comment or the line's end. Any other character there
// (an expression's parenthesis, a don't-care digit) leaves the value to the general reading.
bool EndsValue(const char* at, const char* end) { return at == end || *at == ' ' || *at == '\t' || *at == '#'; }

}  // namespace

namespace table_parts {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The tokens are views into line, so they hold only as long as its bytes do. An unclosed
// parenthesis takes the rest of the line into its token.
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
        // depth counts open parentheses, within which blanks and # belong to the value: "1 (a + 2)
        // # b" gives "1" at column 1 and "(a + 2)" at column 3. A closing one with none open is an
        // ordinary character.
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

}  // namespace table_parts

namespace {

// The table's file from begin on, for the lines to read: they close their bytes at the end, which
// leave the file open for the table's other readers.
class SharedBytes : public FileBytes {
public:
    SharedBytes(std::shared_ptr<FileBytes> file, uint64_t begin, uint64_t end = UINT64_MAX)
        : file_(std::move(file)), begin_(begin), end_(end) {}
    // offset counts from begin_, and the size is cut at end_ so that the reader meets an end of
    // file there: with begin_ 100 and end_ 130, 64 bytes at offset 20 become at most 10 from 120.
    size_t ReadAt(uint64_t offset, char* data, size_t size) override {
        uint64_t at = begin_ + offset;
        if (at >= end_) return 0;
        return file_->ReadAt(at, data, static_cast<size_t>(std::min<uint64_t>(size, end_ - at)));
    }

private:
    std::shared_ptr<FileBytes> file_;
    uint64_t begin_, end_;
};

}  // namespace

TestTable::TestTable(std::string told, FileHandle file, TableNames names)
    : told_(std::move(told)), size_(RegularFileSize(file)), file_(BytesOf(std::move(file))),
      lines_(std::make_unique<SharedBytes>(file_, 0), kReadBlockBytes), names_(std::move(names)) {
    ReadHeader();
}

std::optional<TableBytes> TestTable::RowBytes() const {
    if (!size_) return std::nullopt;
    // The header's lines found again by the splitter's rules, in the bytes they lie in.
    std::string head(static_cast<size_t>(std::min<uint64_t>(*size_, kReadBlockBytes)), '\0');
    size_t read = file_->ReadAt(0, head.data(), head.size());
    bool whole = read == *size_;
    size_t size = TextBeforeNul(head.data(), read);
    size_t pos = 0;
    // Right after the constructor, lineNumber_ counts the header and the blank or comment lines
    // before it, so pos ends at the start of the first line after the header.
    for (int line = 0; line < lineNumber_; ++line) {
        if (pos >= size) return std::nullopt;
        size_t stop = FindLineStop<'\0'>(head.data(), pos, size);
        // Where the bytes read end inside the line, or just after its CR, the rest is not seen.
        if (!whole && stop + 1 >= read) return std::nullopt;
        pos = PastLineEnd(head.data(), stop, size);
    }
    if (size < read && pos >= size) return std::nullopt;
    return TableBytes{file_.get(), std::min<uint64_t>(pos, *size_), *size_, lineNumber_};
}

// Replaces the line source, dropping whatever the old one had read ahead. The next line is
// numbered linesBefore + 1, and the columns stay as the header set them.
void TestTable::ResumeAt(uint64_t offset, int linesBefore, std::optional<uint64_t> end) {
    lines_ = DescriptionLines(std::make_unique<SharedBytes>(file_, offset, end.value_or(UINT64_MAX)), kReadBlockBytes);
    lineNumber_ = linesBefore;
}

// Copies the text, so that a Line outlives the next read. The number moves on only when there was
// a line, hence the + 1 where ReadHeader reports a missing header.
bool TestTable::NextLine(Line& line) {
    std::string_view text;
    if (!lines_.Next(text)) return false;
    line.number = ++lineNumber_;
    line.text.assign(text);
    return true;
}

void TestTable::ReadHeader() {
    std::map<std::string, size_t> inputs, outputs;
    // Filled from the last name down so that of names differing only in case the first wins: for
    // "A" and "a" at 0 and 1 the key "a" ends as 0.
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
    // -1 means no column yet. After the loop an input still at -1 is a fault, while an output
    // without a column is simply not checked.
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
            // Comes here only if the net has no wire of this very name: d[3] is that single wire
            // where it exists, and otherwise a bus of 3 bits, 2 down to 0.
            column.label = std::string(text);
            std::string base(text.substr(0, open));
            std::optional<uint64_t> width = SmallNumber(text.substr(open + 1, text.size() - open - 2));
            if (!width || *width == 0 || *width > kMostWidth)
                fail(token, "the width of bus '" + column.label + "' must be a number from 1 to " + std::to_string(kMostWidth));
            for (size_t k = *width; k-- > 0;) {
                std::string bracketed = base + "[" + std::to_string(k) + "]";
                std::string glued = base + std::to_string(k);
                // The bracketed spelling goes first, bit by bit, so for d[4] bit 3 is looked for
                // as d[3] and then as d3.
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
        // Bits 7, 6, 5, 4 run up from 4, so lowest is kept; 4, 5, 6, 7 do not run up from 7, and
        // the column is scattered. A single bit always runs.
        for (size_t k = 0; k < width; ++k) runs = runs && bits[width - 1 - k] == lowest + k;
        lowestBit_.push_back(runs ? lowest : kScattered);
    }
}

// Changes only row and scratch. On false, row may be half filled and is of no use; on true, line
// and repeat are still the caller's to set.
bool TestTable::PlainRow(std::string_view text, TableRowBits& row, std::vector<uint64_t>& scratch) const {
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
    // The steps below only ever set bits, so the planes of the row before must be emptied first.
    ClearPlane(row.inputs, names_.inputs.size());
    for (std::vector<uint64_t>* plane : {&row.checked, &row.ones, &row.unknowns}) ClearPlane(*plane, names_.outputs.size());
    for (size_t c = 0; c < columns_.size(); ++c) {
        const TableColumn& column = columns_[c];
        const size_t width = column.bits.size(), lowest = lowestBit_[c];
        std::vector<uint64_t>& ones = column.input ? row.inputs : row.ones;
        skipBlanks();
        if (at == end || *at == '#') return false;
        const char* start = at;
        // Tested before binary, so 0x1 is hexadecimal even in an output column of three bits. A
        // final 0x with nothing after it falls through to binary, where it can be a 0 and a
        // don't-care.
        if (end - at > 2 && at[0] == '0' && (at[1] | 0x20) == 'x') {
            // Hexadecimal: its bits gathered into words, sixteen digits each from the last one up.
            // Leading zeros may go beyond the width; no set bit may.
            at += 2;
            const char* digits = at;
            at = HexDigitsEnd(at, end);
            if (at == digits || !EndsValue(at, end)) return false;
            size_t count = static_cast<size_t>(at - digits);
            size_t wordCount = PlaneWords(std::max(width, 4 * count));
            scratch.resize(wordCount);
            uint64_t* words = scratch.data();
            // With 20 digits word 0 takes the last 16 and word 1 the first 4; words past the
            // digits are set to 0, as scratch may still hold an earlier value.
            for (size_t w = 0; w < wordCount; ++w) words[w] = 16 * w < count ? HexWord(digits, at - 16 * w) : 0;
            // Every bit from width up must be 0. For 6 bits the mask leaves out the low six, so
            // 0x3F and 0x03F pass and 0x40 does not.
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
            // x and - leave the output unchecked; 2 is checked and unknown, with its bit in ones
            // left 0.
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
    // Reads lines_ directly rather than through NextLine, so a plain row's text is not copied; the
    // line number must then be counted here.
    while (lines_.Next(text)) {
        ++lineNumber_;
        if (PlainRow(text, bitsScratch_, words_)) {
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
        // text is only a view from lines_, and more may move that on, so the general reading gets
        // a copy.
        line.text.assign(text);
        HandleLine(line, variables, more);
    }
}
