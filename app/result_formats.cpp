/*
 * Turns vector lines and their results into labelled records. The names are first gathered into
 * columns, each holding positions in the input or output string, and the header and every record
 * are written from that one list, so they agree in order. RunFormatted then hands RunFed two
 * callbacks, one feeding input lines and one writing a record per result. Both the header and the
 * records are built in a single line buffer that is emptied after each write.
 */
#include "app/result_formats.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "app/fed_run.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// NAME[K] as its base and K; nothing for another name.
std::optional<std::pair<std::string, size_t>> BusBit(const std::string& name) {
    size_t open = name.rfind('[');
    // An empty name has no bracket, so back() is not reached for it. For "a[12]" open is 1 and the
    // digits are the two characters from 2 on; "a[]" is refused because 1 + 2 reaches its size of
    // 3.
    if (open == std::string::npos || open == 0 || name.back() != ']' || open + 2 >= name.size()) return std::nullopt;
    std::string digits = name.substr(open + 1, name.size() - open - 2);
    // At most six digits keep stoul from throwing for a number out of range.
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return std::nullopt;
    return std::make_pair(name.substr(0, open), static_cast<size_t>(std::stoul(digits)));
}

// Appends the columns of one side. Wires are grouped into buses before any column is made, since
// the first wire of a bus must already know whether all the others exist.
void AddSide(const std::vector<std::string>& names, bool input, bool buses, std::vector<TableColumn>& columns) {
    std::map<std::string, std::vector<std::pair<size_t, size_t>>> bits;  // base → (bit, index)
    // The key is in lower case, so A[0] and a[1] belong to one bus; its label takes the spelling
    // of the wire met first.
    if (buses)
        for (size_t k = 0; k < names.size(); ++k)
            if (auto bit = BusBit(names[k])) bits[Lower(bit->first)].emplace_back(bit->second, k);
    std::vector<bool> taken(names.size(), false);
    for (size_t k = 0; k < names.size(); ++k) {
        if (taken[k]) continue;
        TableColumn column;
        column.input = input;
        auto bit = buses ? BusBit(names[k]) : std::nullopt;
        if (bit) {
            auto group = bits[Lower(bit->first)];
            std::sort(group.begin(), group.end());
            bool whole = group.size() >= 2;
            // Once sorted, bit b must stand at position b, which refuses gaps and duplicates
            // alike: bits 0 and 2 fail at position 1, bits 0, 0 and 1 too. Such wires stay single
            // columns.
            for (size_t b = 0; whole && b < group.size(); ++b) whole = group[b].first == b;
            if (whole) {
                column.label = bit->first + "[" + std::to_string(group.size()) + "]";
                // Highest bit first, so the value reads as a binary number: a[0] at index 3 and
                // a[1] at index 4 give the positions 4, 3.
                for (size_t b = group.size(); b-- > 0;) {
                    column.bits.push_back(group[b].second);
                    taken[group[b].second] = true;
                }
                columns.push_back(std::move(column));
                continue;
            }
        }
        column.label = names[k];
        column.bits.push_back(k);
        taken[k] = true;
        columns.push_back(std::move(column));
    }
}

// Quotes only where a comma, quote or line break needs it, doubling inner quotes: a"b becomes
// "a""b".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// A person's and a test table's form: a bit as its digit, a bus in hexadecimal, in binary where
// some bit is unknown.
std::string TableValue(const std::string& bits) {
    if (bits.size() == 1 || bits.find('2') != std::string::npos) return bits;
    return HexOfBits(bits);
}

size_t TableWidth(const TableColumn& column) {
    // A bus takes one digit per four bits, rounded up, and two characters more: 5 bits give 2 + 8
    // / 4 = 4. A longer label widens the column.
    size_t value = column.bits.size() == 1 ? 1 : 2 + (column.bits.size() + 3) / 4;
    return std::max(value, column.label.size());
}

void Pad(std::string& line, const std::string& text, size_t width) {
    line += text;
    if (text.size() < width) line.append(width - text.size(), ' ');
}

}  // namespace

std::optional<ResultFormat> ResultFormatNamed(const std::string& name) {
    if (name == "lines") return ResultFormat::Lines;
    if (name == "table") return ResultFormat::Table;
    if (name == "csv") return ResultFormat::Csv;
    if (name == "jsonl") return ResultFormat::Jsonl;
    if (name == "test") return ResultFormat::Test;
    return std::nullopt;
}

// Inputs come before outputs; the writing of the bar and of the "outputs" object relies on that
// order.
std::vector<TableColumn> ResultColumns(const TableNames& names, bool buses) {
    std::vector<TableColumn> columns;
    AddSide(names.inputs, true, buses, columns);
    AddSide(names.outputs, false, buses, columns);
    return columns;
}

RunReport RunFormatted(TNet& net, VectorLines& vectors, const TableNames& names, ConsoleOutput& output,
                       const FormatSettings& format, const RunSettings& settings) {
    std::vector<TableColumn> columns = ResultColumns(names, format.buses);
    if (format.format == ResultFormat::Test) {
        // A table read back must name each input once and each output once, and outputs that are
        // inputs are given, not checked.
        std::map<std::string, bool> seen;
        for (const std::string& name : names.inputs) seen[Lower(name)] = true;
        std::erase_if(columns, [&](const TableColumn& column) {
            if (column.input) return false;
            std::string key = Lower(column.label);
            // emplace fails for a label already seen, so the first output of a name stays and
            // later ones go.
            return !seen.emplace(key, true).second;
        });
    }
    std::string_view end = LineEndText(settings.lineEnd);
    bool aligned = format.format == ResultFormat::Table || format.format == ResultFormat::Test;
    std::string line;
    auto finish = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += end;
        output.Write(line);
        line.clear();
    };
    if (format.format == ResultFormat::Test) {
        line = "# gatesim test table of " + format.netTold + ", from the vectors of " + format.vectorsTold;
        finish();
    }
    if (aligned || format.format == ResultFormat::Csv) {
        bool outputs = false;
        for (size_t c = 0; c < columns.size(); ++c) {
            if (aligned) {
                if (!columns[c].input && !outputs) {
                    line += c == 0 ? "| " : "| ";
                    outputs = true;
                }
                Pad(line, columns[c].label, TableWidth(columns[c]));
                line += ' ';
            } else {
                line += (c == 0 ? "" : ",") + CsvField(columns[c].label);
            }
        }
        finish();
    }

    size_t vector = 0;
    std::string record;
    auto produce = [&](FeedWriter& feed) {
        std::string_view text;
        vectors.KeepAtMost(names.inputs.size());
        while (vectors.Next(text)) {
            // Inputs that a short line does not reach stay '2', unknown: with three inputs, "10"
            // becomes "102".
            record.assign(names.inputs.size(), '2');
            for (size_t k = 0; k < text.size() && k < record.size(); ++k) record[k] = text[k] == '0' ? '0' : '1';
            feed.Add(text, record);
        }
    };
    auto consume = [&](std::string_view inputs, std::string_view result) {
        ++vector;
        bool outputs = false;
        if (format.format == ResultFormat::Jsonl) line = "{\"vector\":" + std::to_string(vector) + ",\"inputs\":{";
        for (size_t c = 0; c < columns.size(); ++c) {
            const TableColumn& column = columns[c];
            std::string bits = ColumnBits(column, column.input ? inputs : result);
            switch (format.format) {
                case ResultFormat::Table:
                case ResultFormat::Test:
                    if (!column.input && !outputs) {
                        line += "| ";
                        outputs = true;
                    }
                    Pad(line, TableValue(bits), TableWidth(column));
                    line += ' ';
                    break;
                case ResultFormat::Csv:
                    line += (c == 0 ? "" : ",") + bits;
                    break;
                default: {
                    // No comma before the first input or the first output, as each opens its own
                    // object.
                    bool first = c == 0 || (!column.input && columns[c - 1].input);
                    if (!column.input && !outputs) {
                        line += "},\"outputs\":{";
                        outputs = true;
                    }
                    // A single wire is written as a bare number, a bus as a string, which keeps
                    // its leading zeros: "a":1 but "b[3]":"011".
                    line += (first ? "" : ",") + JsonString(column.label) + ":" + (bits.size() == 1 ? bits : "\"" + bits + "\"");
                }
            }
        }
        // Without output columns the "outputs" object was not opened in the loop, so an empty one
        // is added to keep the record's shape.
        if (format.format == ResultFormat::Jsonl) line += outputs ? "}}" : "},\"outputs\":{}}";
        finish();
    };
    return RunFed(net, settings, produce, consume);
}
