/*
 * Reads a netlist text made of INPUT(...), OUTPUT(...) and "target = GATE(...)" lines into a
 * Design with one module. ReadBench numbers the lines and feeds them to BenchReader::Line, which
 * adds nets and cells as it goes, then calls Finish for the checks that need the whole text. A
 * signal gets its net at its first mention, so it may be used above the line that defines it, and
 * defined_ records which nets have a definition. The first mistake found ends the reading with
 * EBadInput.
 */
#include "tools/import/bench_reader.h"

#include <map>
#include <sstream>

#include "tools/common/tool_error.h"

namespace {

// "\r" is among the blanks because std::getline leaves it at the end of lines from files with CRLF
// endings.
std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Changes ASCII letters only, whatever the locale. It is applied to keywords alone, so "nand"
// equals "NAND" while signals "a" and "A" stay apart.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

struct KindName {
    const char* name;
    CellKind kind;
};
// Names must be in upper case here, as KindOf compares them with what Upper returned.
const KindName kKinds[] = {
    {"AND", CellKind::And},   {"NAND", CellKind::Nand},  {"OR", CellKind::Or},     {"NOR", CellKind::Nor},
    {"XOR", CellKind::Xor},   {"XNOR", CellKind::Xnor},  {"NOT", CellKind::Not},   {"INV", CellKind::Not},
    {"BUF", CellKind::Buffer}, {"BUFF", CellKind::Buffer},
};

class BenchReader {
public:
    BenchReader(std::string fileName, std::string moduleName) : file_(std::move(fileName)) {
        module_.name = std::move(moduleName);
        // Taken from file_, because fileName has already been moved from.
        module_.sourceFile = file_;
    }

    void Line(const std::string& raw, int line) {
        // Without a '#', find gives npos and substr keeps the whole line.
        std::string text = Trim(raw.substr(0, raw.find('#')));
        if (text.empty()) return;
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            auto [keyword, arguments] = Call(text, line);
            if (arguments.size() != 1) Fail(line, keyword + " takes one signal");
            if (keyword == "INPUT") {
                int net = NetOf(arguments[0], line);
                // An input counts as defined, so a second INPUT or a gate driving the same signal
                // is refused, whichever line comes first.
                if (defined_.count(net)) Fail(line, "'" + arguments[0] + "' is defined twice");
                defined_[net] = line;
                module_.inputs.push_back(net);
            } else if (keyword == "OUTPUT") {
                // Held back until Finish, since an OUTPUT may stand above the gate that defines
                // its signal.
                outputs_.push_back({NetOf(arguments[0], line), line});
            } else {
                Fail(line, "expected INPUT(...), OUTPUT(...) or a gate, not '" + keyword + "'");
            }
            return;
        }
        std::string target = Trim(text.substr(0, equals));
        if (target.empty() || target.find_first_of(" \t(),") != std::string::npos)
            Fail(line, "'" + target + "' is not a signal name");
        auto [keyword, arguments] = Call(Trim(text.substr(equals + 1)), line);
        CellKind kind = KindOf(keyword, line);
        // These take exactly one input; the other kinds accept one or more.
        bool single = kind == CellKind::Not || kind == CellKind::Buffer;
        if (single && arguments.size() != 1) Fail(line, keyword + " takes one input");
        if (arguments.empty()) Fail(line, keyword + " needs at least one input");
        std::vector<int> inputs;
        // Inputs are looked up before the target, so in a fresh text "y = AND(a, b)" adds the nets
        // in the order a, b, y.
        for (const std::string& argument : arguments) inputs.push_back(NetOf(argument, line));
        int output = NetOf(target, line);
        if (defined_.count(output)) Fail(line, "'" + target + "' is defined twice");
        defined_[output] = line;
        module_.AddCell(kind, std::move(inputs), {output}, line);
    }

    // To be called once, after the last line: only then is a missing definition certain, and
    // module_ is moved out at the end. Gate inputs are checked before outputs, so they are
    // reported first.
    Design Finish() {
        for (const Cell& cell : module_.cells)
            for (int net : cell.inputs)
                if (!defined_.count(net))
                    Fail(cell.line, "'" + module_.nets[static_cast<size_t>(net)].name + "' is never defined");
        for (auto [net, line] : outputs_) {
            if (!defined_.count(net))
                Fail(line, "output '" + module_.nets[static_cast<size_t>(net)].name + "' is never defined");
            module_.outputs.push_back(net);
        }
        Design design;
        design.modules.push_back(std::move(module_));
        return design;
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) const { throw EBadInput(file_, line, message); }

    // "NAME(a, b, ...)" as the upper-cased name and the trimmed arguments.
    std::pair<std::string, std::vector<std::string>> Call(const std::string& text, int line) const {
        // For "AND(a, b)" open is 3 and the size 9, so inside takes 9 - 3 - 2 = 4 characters from
        // position 4: "a, b". The test below ensures a ')' after the '(', which keeps that length
        // from going below zero.
        size_t open = text.find('(');
        if (open == std::string::npos || text.back() != ')') Fail(line, "expected NAME(...) in '" + text + "'");
        std::string keyword = Upper(Trim(text.substr(0, open)));
        std::vector<std::string> arguments;
        std::string inside = text.substr(open + 1, text.size() - open - 2);
        // Empty parentheses give no arguments rather than an error; Line rejects them with a
        // message that fits the keyword.
        if (Trim(inside).empty()) return {keyword, arguments};
        std::stringstream parts(inside);
        std::string part;
        while (std::getline(parts, part, ',')) {
            std::string name = Trim(part);
            // A blank or parenthesis inside a name also catches nested calls such as "AND(NOT(a),
            // b)".
            if (name.empty() || name.find_first_of(" \t()") != std::string::npos)
                Fail(line, "'" + name + "' is not a signal name");
            arguments.push_back(name);
        }
        // std::getline yields no empty part after a final comma, so "a," would otherwise pass as
        // one argument.
        if (inside.back() == ',') Fail(line, "a signal name is missing after the last comma");
        return {keyword, arguments};
    }

    CellKind KindOf(const std::string& keyword, int line) const {
        for (const KindName& known : kKinds)
            if (keyword == known.name) return known.kind;
        if (keyword == "DFF" || keyword == "LATCH")
            Fail(line, "sequential element " + keyword + " is not supported; only combinational circuits are");
        Fail(line, "unknown gate type '" + keyword + "'");
    }

    int NetOf(const std::string& name, int) {
        // The 0 only holds the place until AddNet supplies the net's number; a known name returns
        // its existing net.
        auto [it, added] = netIndex_.try_emplace(name, 0);
        if (added) it->second = module_.AddNet(name);
        return it->second;
    }

    std::string file_;
    Module module_;
    std::map<std::string, int> netIndex_;
    std::map<int, int> defined_;  // net -> line that defines it
    // Net and line of each OUTPUT, in the order read; the line serves the error message in Finish.
    std::vector<std::pair<int, int>> outputs_;
};

}  // namespace

Design ReadBench(const std::string& text, const std::string& fileName, const std::string& moduleName) {
    BenchReader reader(fileName, moduleName);
    std::stringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) reader.Line(line, number);
    return reader.Finish();
}
