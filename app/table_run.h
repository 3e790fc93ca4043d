// gatesim NET --test TABLE: every row of a test table settled as a vector line is, its outputs
// compared with what the row expects, each failing row told as a compiler tells an error, and a
// summary "N passed, M failed".
#pragma once

#include <cstddef>

#include "app/junit_report.h"
#include "app/test_table.h"
#include "app/vector_run.h"
#include "platform/console.h"

struct TableResults {
    size_t passed = 0;
    size_t failed = 0;
    RunReport report;
};

// Writes the failure lines and the summary to output, and a test case per row to junit where
// given. Throws ETableError for a fault of the table, after the rows before it were told.
TableResults RunTestTable(TNet& net, TestTable& table, const std::string& tableTold, ConsoleOutput& output,
                          JUnitReport* junit, const RunSettings& settings);
