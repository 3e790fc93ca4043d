/*
 * Reads the whole test table with a row handler that does nothing, so that the reading itself
 * yields just the faults, which become findings in sink. Row faults arrive through the callback
 * and reading goes on; a thrown fault ends it.
 */
#include "tools/check/table_check.h"

#include <optional>

#include "app/test_table.h"
#include "platform/file_system.h"

bool CheckTestTable(const std::string& table, const DescriptionCheck& description, std::vector<CheckedFile>& files,
                    FindingSink& sink) {
    files.push_back({table, table, false, std::nullopt});
    // Taken after the push, so that the findings point at the entry just added.
    size_t file = files.size() - 1;
    auto add = [&](const ETableError& error) {
        sink.Add({Severity::Error, "test-table", {file, error.line, error.column, error.length}, error.text, {}, {}, {}});
    };
    try {
        TestTable reader(table, OpenInputFile(table), TableNames{description.inputNames, description.outputNames});
        TableReading reading;
        reading.expand = false;
        reading.onRowError = add;
        reader.Read([](const TableRow&) {}, reading);
    } catch (const ETableError& error) {
        add(error);
    } catch (const EInOutError& error) {
        sink.Add({Severity::Error, "", {file, 0, 0, 0}, "cannot read: " + error.Message(), {}, {}, {}});
        return false;
    }
    return true;
}
