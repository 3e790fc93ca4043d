// Results by name: every vector's inputs and outputs under their names, as an aligned table for a
// person, as CSV or JSON lines for a script, or as a test table that later runs check against.
// The result lines stay the default and are not made here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/test_table.h"
#include "app/vector_run.h"

enum class ResultFormat { Lines, Table, Csv, Jsonl, Test };

// Nothing for a name that is no format.
std::optional<ResultFormat> ResultFormatNamed(const std::string& name);

// A column per input and per output, in their order; with buses, the wires named NAME[0] to
// NAME[N-1] of one side (N at least 2) as one column NAME[N] where the first of them stands.
std::vector<TableColumn> ResultColumns(const TableNames& names, bool buses);

struct FormatSettings {
    ResultFormat format = ResultFormat::Table;
    bool buses = false;
    std::string netTold;      // for the comment that opens a test table
    std::string vectorsTold;
};

// Runs the vector lines as RunVectors does and writes them in the format to output.
RunReport RunFormatted(TNet& net, VectorLines& vectors, const TableNames& names, ConsoleOutput& output,
                       const FormatSettings& format, const RunSettings& settings);
