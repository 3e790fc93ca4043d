// Test tables: a header naming inputs and outputs of the top net (alone or as buses), then rows
// of values, each row a vector and what its outputs must be. The format is described in
// docs/test-tables.md; this reader turns a table into rows, one vector each, in order, holding
// no more than the lines of the loop it is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load/description_lines.h"
#include "platform/error.h"
#include "platform/text_files.h"

// A fault of a table at its place; the message reads "TABLE:LINE:COLUMN: text".
class ETableError : public EError {
public:
    ETableError(const std::string& file, int line, size_t column, std::string text, size_t length = 0)
        : EError("ETableError", file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + text),
          line(line), column(column), length(length), text(std::move(text)) {}
    int line;
    size_t column;  // from 1, in bytes
    size_t length;  // of the value or name at fault; 0 for a point
    std::string text;
};

// The names of the top net's inputs and outputs, as the description spells them, by index.
struct TableNames {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

struct TableColumn {
    std::string label;          // as the header writes it
    bool input = false;
    std::vector<size_t> bits;   // input or output index of each bit, most significant first
    size_t headerColumn = 0;    // where the header writes it, from 1
};

// A value or a name of a line, and its column from 1.
struct TableToken {
    std::string_view text;
    size_t column;
};

struct TableRow {
    int line = 0;
    // 0 where the line gives this one row; otherwise which of the rows of its line this is, from 1
    // (a line in a loop, or one with a * value).
    size_t repeat = 0;
    std::string inputs;    // by input index: '0', '1', or '2' for unknown
    std::string expected;  // by output index: '0', '1', '2' (must be unknown), or 'x' (not checked)
};

// A row as bit planes, bit k % 64 of word k / 64 standing for input or output k: the form in which
// a run hands many rows on.
struct TableRowBits {
    int line = 0;
    size_t repeat = 0;
    size_t given = 0;                // the first inputs, which are given; those after are unknown
    std::vector<uint64_t> inputs;    // the given inputs that are 1
    std::vector<uint64_t> checked;   // the outputs that are checked
    std::vector<uint64_t> ones;      // of those, the ones expected to be 1
    std::vector<uint64_t> unknowns;  // and the ones expected to be unknown
};

// Words enough for a plane of count bits.
constexpr size_t PlaneWords(size_t count) { return (count + 63) / 64; }
void BitsOfRow(const TableRow& row, TableRowBits& bits);
void RowOfBits(const TableRowBits& bits, size_t inputs, size_t outputs, TableRow& row);
// Bits 0 to count - 1 of words as the digits 0 and 1, bit k the character k.
void DigitsOfBits(const uint64_t* words, size_t count, char* digits);

struct TableReading {
    // false: every row line once, loops once with their first values and * as 0, to check the text
    // without running it.
    bool expand = true;
    // Where set, a row's fault is handed here and the reading goes on with the next line; the
    // header's faults and those of loops still end it.
    std::function<void(const ETableError&)> onRowError;
};

// The bytes of a table that is a regular file from a line start on, for reading its rows on
// several threads, each its own stretch of whole lines.
struct TableBytes {
    FileBytes* file;       // read by position from any thread; valid while the table is
    uint64_t begin, end;
    int linesBefore;       // the lines before begin
};

class TestTable {
public:
    // told: the table's name in messages. Reads the header; throws ETableError for its faults and
    // EInOutError when the file cannot be read.
    TestTable(std::string told, FileHandle file, TableNames names);
    const std::vector<TableColumn>& Columns() const { return columns_; }
    const TableNames& Names() const { return names_; }
    // Calls row for every row in order; throws ETableError at the first fault (see TableReading).
    void Read(const std::function<void(const TableRow&)>& row, const TableReading& reading = {});
    // The same rows as bit planes. The one given stays valid until the next.
    void ReadBits(const std::function<void(const TableRowBits&)>& row, const TableReading& reading = {});

    // Once the header is read, before any row: the bytes of the rows, where the table is a regular
    // file whose header lies in its first MiB.
    std::optional<TableBytes> RowBytes() const;
    // The rows are read from here on, a line start of RowBytes(), as if linesBefore lines came
    // before, up to end where given (a line start too) as if the table ended there.
    void ResumeAt(uint64_t offset, int linesBefore, std::optional<uint64_t> end = std::nullopt);
    // A row of plain values alone, outside any loop, read straight into its bits: a hexadecimal
    // value with all its digits given, or the column's binary digits. False for any other line,
    // having told nothing: the general reading then reads it, and tells its faults. words is
    // scratch, so that threads may read rows at once.
    bool PlainRow(std::string_view text, TableRowBits& row, std::vector<uint64_t>& words) const;

private:
    struct Line {
        int number;
        std::string text;
    };
    struct Variable {
        std::string name;
        uint64_t value;
    };
    bool NextLine(Line& line);
    void HandleLine(const Line& line, std::vector<Variable>& variables, const std::function<bool(Line&)>& more);
    void Loop(const Line& line, std::vector<Variable>& variables, const std::function<bool(Line&)>& more);
    void Row(const Line& line, const std::vector<Variable>& variables);
    enum class Cell { Done, Star, Deferred };
    // Writes a value's bits to target by index; a * and an output's expression are left to the caller.
    Cell ParseCell(int number, const TableToken& token, const TableColumn& column,
                   const std::vector<std::pair<std::string, uint64_t>>& known, std::string& bits, char* target) const;
    void ReadHeader();
    void ReadRows(const std::function<void(const TableRow&)>& row, const std::function<void(const TableRowBits&)>* bitsRow,
                  const TableReading& reading);

    std::string told_;
    std::optional<uint64_t> size_;  // of a regular file
    std::shared_ptr<FileBytes> file_;
    DescriptionLines lines_;
    int lineNumber_ = 0;
    TableNames names_;
    std::vector<TableColumn> columns_;
    // By column: where the indexes of its bits run up from the least significant one, that index,
    // so that its bits are moved a word at a time; else kScattered.
    static constexpr size_t kScattered = SIZE_MAX;
    std::vector<size_t> lowestBit_;
    const std::function<void(const TableRow&)>* row_ = nullptr;
    const TableReading* reading_ = nullptr;
    std::vector<std::pair<int, size_t>> repeats_;  // rows so far of the lines of loops, by line
    // Kept from row to row, so that a row costs no allocation.
    std::vector<TableToken> rowTokens_;
    TableRow rowScratch_;
    std::vector<size_t> starColumns_, deferred_;
    std::string bits_;
    std::vector<uint64_t> words_;  // a plain hexadecimal value, least significant bit first
    TableRowBits bitsScratch_;
};

// A column's bits from values by index ('0', '1', '2', ...), most significant first.
std::string ColumnBits(const TableColumn& column, std::string_view byIndex);
// Known bits (most significant first) as a decimal number.
std::string DecimalOfBits(std::string_view bits);
// Known bits as 0x and hexadecimal digits, as many as the width needs.
std::string HexOfBits(std::string_view bits);
// How a table writes a column's value where a person reads it: a bit as its digit, a known bus in
// decimal (in hexadecimal when wider than kMostDecimalBits), a bus with unknown bits in binary.
constexpr size_t kMostDecimalBits = 16;
std::string ValueText(std::string_view bits);
