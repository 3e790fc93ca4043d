#include "app/table_run.h"

#include <cstring>

#include "app/fed_run.h"

namespace {

// A row as it travels beside its vector line: its line and repeat, then its inputs and expected
// outputs by index.
void Record(const TableRow& row, std::string& record) {
    record.assign(2 * sizeof(uint32_t), '\0');
    auto line = static_cast<uint32_t>(row.line);
    auto repeat = static_cast<uint32_t>(row.repeat);
    std::memcpy(record.data(), &line, sizeof line);
    std::memcpy(record.data() + sizeof line, &repeat, sizeof repeat);
    record += row.inputs;
    record += row.expected;
}

// Whether any checked output differs, looked at in place: the common row passes.
bool AnyDiffers(std::string_view expected, std::string_view result) {
    for (size_t k = 0; k < expected.size(); ++k)
        if (expected[k] != 'x' && expected[k] != result[k]) return true;
    return false;
}

TableRow FromRecord(std::string_view record, size_t inputs) {
    TableRow row;
    uint32_t line = 0, repeat = 0;
    std::memcpy(&line, record.data(), sizeof line);
    std::memcpy(&repeat, record.data() + sizeof line, sizeof repeat);
    row.line = static_cast<int>(line);
    row.repeat = repeat;
    record.remove_prefix(2 * sizeof(uint32_t));
    row.inputs.assign(record.substr(0, inputs));
    row.expected.assign(record.substr(inputs));
    return row;
}

bool Differs(std::string_view actual, std::string_view expected) {
    for (size_t b = 0; b < expected.size(); ++b)
        if (expected[b] != 'x' && expected[b] != actual[b]) return true;
    return false;
}

// Both as numbers where both are known, else both in binary, so that they line up.
std::pair<std::string, std::string> Shown(const std::string& actual, const std::string& expected) {
    bool binary = actual.size() > 1 && (actual.find_first_not_of("01") != std::string::npos ||
                                        expected.find_first_not_of("01") != std::string::npos);
    if (binary || actual.size() == 1) return {actual, expected};
    return {ValueText(actual), ValueText(expected)};
}

std::string Differences(const TestTable& table, const TableRow& row, std::string_view result) {
    std::string text;
    for (const TableColumn& column : table.Columns()) {
        if (column.input) continue;
        std::string actual = ColumnBits(column, result), expected = ColumnBits(column, row.expected);
        if (!Differs(actual, expected)) continue;
        auto [actualText, expectedText] = Shown(actual, expected);
        text += (text.empty() ? "output '" : "; output '") + column.label + "' is " + actualText + ", expected " + expectedText;
    }
    return text;
}

std::string InputsText(const TestTable& table, const TableRow& row) {
    std::string text = "inputs";
    for (const TableColumn& column : table.Columns())
        if (column.input) text += " " + column.label + "=" + ValueText(ColumnBits(column, row.inputs));
    return text;
}

std::string CaseName(const std::string& tableTold, const TableRow& row) {
    std::string name = tableTold + ":" + std::to_string(row.line);
    if (row.repeat > 0) name += " #" + std::to_string(row.repeat);
    return name;
}

}  // namespace

TableResults RunTestTable(TNet& net, TestTable& table, const std::string& tableTold, ConsoleOutput& output,
                          JUnitReport* junit, const RunSettings& settings) {
    TableResults results;
    size_t inputs = table.Names().inputs.size();
    std::string record;
    auto produce = [&](FeedWriter& feed) {
        table.Read([&](const TableRow& row) {
            // The vector line ends before the unknown inputs, which the reader keeps last.
            Record(row, record);
            feed.Add(std::string_view(row.inputs).substr(0, row.inputs.find('2')), record);
        });
    };
    std::string_view lineEnd = LineEndText(settings.lineEnd);
    auto consume = [&](std::string_view record, std::string_view result) {
        if (!AnyDiffers(record.substr(2 * sizeof(uint32_t) + inputs), result)) {
            ++results.passed;
            if (junit) junit->Passed(CaseName(tableTold, FromRecord(record, inputs)));
            return;
        }
        TableRow row = FromRecord(record, inputs);
        std::string differences = Differences(table, row, result);
        ++results.failed;
        std::string text = tableTold + ":" + std::to_string(row.line) + ": " + differences + " (" + InputsText(table, row) + ")";
        if (junit) junit->Failed(CaseName(tableTold, row), differences, text);
        text += lineEnd;
        output.Write(text);
    };
    try {
        results.report = RunFed(net, settings, produce, consume);
    } catch (...) {
        // What was found before the fault stays told.
        output.FlushQuietly();
        throw;
    }
    output.Write(std::to_string(results.passed) + " passed, " + std::to_string(results.failed) + " failed" + std::string(lineEnd));
    return results;
}
