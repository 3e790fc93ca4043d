// The plain rows of a large test table read, settled and checked on every thread: the table's bytes
// cut into stretches at line starts, as a vector file's are, each thread reading the rows of its
// own stretches straight into the program's input words and checking its outputs against them.
// The rows are told in the table's order, one stretch after another.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "app/test_table.h"
#include "app/vector_run.h"
#include "sim/compiled_net.h"

// A row in order: failed null where it passed, else the row and its result line.
using TableRowTeller = std::function<void(int line, const TableRow* failed, std::string_view result)>;

// Where the stretches stopped: the first line that is neither a plain row (TestTable::PlainRow) nor
// blank nor a comment, or that could not be read so, for the table's own reading to go on from.
// Where that line is a row, or opens a loop whose end lies in the same stretch, the piece of those
// lines ends at pieceEnd, after pieceLines lines, and the stretches may go on after it.
struct TableStretchesEnd {
    uint64_t offset;
    int linesBefore;
    std::optional<uint64_t> pieceEnd;
    int pieceLines = 0;
};

// Tells every row of bytes up to the first such line; nothing when there was none. What tell throws
// ends the run, after the rows before. The report's threads are those started, the caller's not
// counted.
std::optional<TableStretchesEnd> RunTableStretches(CompiledNet& program, const TestTable& table, const TableBytes& bytes,
                                                   const TableRowTeller& tell, const RunSettings& settings,
                                                   size_t threads, RunReport& report);
