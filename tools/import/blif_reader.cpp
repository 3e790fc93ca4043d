/*
 * Turns BLIF text into a Design holding one module of gate cells. Statements folds the text into
 * logical lines, then Read walks them in order and hands each .names line, with the rows under it,
 * to Cover, which adds nets and cells to module_. Signals are net indices that NetOf gives out on
 * first mention, so a signal may be read before the line that defines it. For that reason the
 * search for undriven signals waits until the statements are done. Read moves the module out at
 * the end, so a reader serves one text.
 */
#include "tools/import/blif_reader.h"

#include <map>
#include <sstream>

#include "tools/common/tool_error.h"

namespace {

struct Statement {
    std::vector<std::string> words;
    int line;
};

// Joins lines continued with a backslash and drops comments; each statement keeps its first line.
std::vector<Statement> Statements(const std::string& text) {
    std::vector<Statement> statements;
    std::stringstream lines(text);
    std::string raw;
    bool continued = false;
    for (int number = 1; std::getline(lines, raw); ++number) {
        // The comment goes before the trailing blanks do, so a backslash followed by blanks, a
        // comment or a carriage return still ends the line.
        std::string line = raw.substr(0, raw.find('#'));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        bool continues = !line.empty() && line.back() == '\\';
        if (continues) line.pop_back();
        std::stringstream words(line);
        std::string word;
        // A continued line adds its words to the statement before it. The first line is never a
        // continuation, so back() always finds a statement.
        if (!continued) statements.push_back({{}, number});
        while (words >> word) statements.back().words.push_back(word);
        continued = continues;
    }
    // Read looks at words[0][0] without a test, so statements without words must go here.
    std::vector<Statement> nonEmpty;
    for (Statement& statement : statements)
        if (!statement.words.empty()) nonEmpty.push_back(std::move(statement));
    return nonEmpty;
}

class BlifReader {
public:
    explicit BlifReader(std::string fileName) : file_(std::move(fileName)) { module_.sourceFile = file_; }

    Design Read(const std::string& text) {
        std::vector<Statement> statements = Statements(text);
        bool inModel = false, ended = false;
        for (size_t i = 0; i < statements.size() && !ended; ++i) {
            const Statement& s = statements[i];
            const std::string& word = s.words[0];
            // The .names branch consumes the rows that follow it, so a row met here belongs to no
            // cover.
            if (word[0] != '.') Fail(s.line, "a cover row outside a .names block");
            if (word == ".model") {
                // A second .model ends the reading as .end does. Statements before the first
                // .model are accepted.
                if (inModel) break;
                inModel = true;
                module_.name = s.words.size() > 1 ? s.words[1] : "top";
            } else if (word == ".inputs" || word == ".outputs") {
                for (size_t w = 1; w < s.words.size(); ++w) {
                    int net = NetOf(s.words[w]);
                    if (word == ".inputs") {
                        if (driven_.count(net)) Fail(s.line, "'" + s.words[w] + "' is defined twice");
                        driven_[net] = s.line;
                        module_.inputs.push_back(net);
                    } else {
                        // Kept with its line and added to the module at the end, so that an
                        // undriven output is reported where it was declared.
                        outputs_.push_back({net, s.line});
                    }
                }
            } else if (word == ".names") {
                std::vector<std::string> rows;
                // Takes the rows up to the next dot statement and leaves i on the last of them;
                // the outer loop then steps on to that statement. s still refers to the .names
                // line.
                while (i + 1 < statements.size() && statements[i + 1].words[0][0] != '.') {
                    ++i;
                    std::string row;
                    for (const std::string& part : statements[i].words) row += part + " ";
                    rows.push_back(row);
                    rowLines_.push_back(statements[i].line);
                }
                Cover(s, rows);
                rowLines_.clear();
            } else if (word == ".end") {
                ended = true;
            } else if (word == ".latch" || word == ".mlatch") {
                Fail(s.line, "latches are not supported; only combinational circuits are");
            } else if (word == ".gate" || word == ".subckt") {
                Fail(s.line, word + " is not supported; only .names covers are");
            } else if (word == ".exdc") {
                break;
            } else {
                Warn(file_, s.line, "ignoring " + word);
            }
        }
        if (module_.name.empty()) module_.name = "top";
        // Generated nets are skipped because driven_ records source signals only; Inverted and
        // Cover add the driving cell of each net they generate.
        for (const Cell& cell : module_.cells)
            for (int net : cell.inputs)
                if (!module_.nets[static_cast<size_t>(net)].generated && !driven_.count(net))
                    Fail(cell.line, "'" + module_.nets[static_cast<size_t>(net)].name + "' is never driven");
        // Module inputs are in driven_ too, so an input may be listed directly as an output.
        for (auto [net, line] : outputs_) {
            if (!driven_.count(net))
                Fail(line, "output '" + module_.nets[static_cast<size_t>(net)].name + "' is never driven");
            module_.outputs.push_back(net);
        }
        Design design;
        design.modules.push_back(std::move(module_));
        return design;
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) const { throw EBadInput(file_, line, message); }

    int NetOf(const std::string& name) {
        // The 0 only holds the place until AddNet returns the real index; one lookup serves both
        // the known and the new name.
        auto [it, added] = netIndex_.try_emplace(name, 0);
        if (added) it->second = module_.AddNet(name);
        return it->second;
    }

    // One inverter per negated signal, shared by every cover that reads it negated.
    int Inverted(int net, int line) {
        auto [it, added] = inverted_.try_emplace(net, 0);
        if (added) {
            // The new net stays out of netIndex_, so a source signal that is itself called a_n
            // remains a different net from the inverse of a.
            it->second = module_.AddNet(module_.nets[static_cast<size_t>(net)].name + "_n", true);
            module_.AddCell(CellKind::Not, {net}, {it->second}, line);
        }
        return it->second;
    }

    // Builds the output as an or of ands. For ".names a b c y" with rows "1-- 1" and "-01 1", the
    // first row is the single literal a and needs no gate, the second becomes y_t1 = and(b_n, c),
    // and y = or(a, y_t1).
    void Cover(const Statement& s, const std::vector<std::string>& rows) {
        if (s.words.size() < 2) Fail(s.line, ".names needs an output");
        std::vector<int> inputs;
        for (size_t w = 1; w + 1 < s.words.size(); ++w) inputs.push_back(NetOf(s.words[w]));
        int output = NetOf(s.words.back());
        if (driven_.count(output)) Fail(s.line, "'" + s.words.back() + "' is driven a second time");
        driven_[output] = s.line;
        if (rows.empty()) {
            module_.AddCell(CellKind::Const0, {}, {output}, s.line);
            return;
        }
        // Each term is a list of literals: (input position, wanted value).
        std::vector<std::vector<std::pair<size_t, bool>>> terms;
        // 0 means that no row has been seen; it differs from both characters '0' and '1'.
        char polarity = 0;
        bool always = false;
        for (size_t r = 0; r < rows.size(); ++r) {
            std::stringstream parts(rows[r]);
            std::string plane, value;
            // Without inputs a row is the output value alone, so reading a plane first would
            // swallow it.
            if (!inputs.empty()) parts >> plane;
            parts >> value;
            std::string rest;
            if (parts >> rest || value.size() != 1 || (value[0] != '0' && value[0] != '1') ||
                plane.size() != inputs.size())
                Fail(rowLines_[r], "a cover row needs " + std::to_string(inputs.size()) +
                                       " input characters and an output value 0 or 1");
            if (polarity && polarity != value[0]) Fail(rowLines_[r], "a cover mixes on-set and off-set rows");
            polarity = value[0];
            std::vector<std::pair<size_t, bool>> term;
            for (size_t k = 0; k < plane.size(); ++k) {
                if (plane[k] == '-') continue;
                if (plane[k] != '0' && plane[k] != '1') Fail(rowLines_[r], "cover characters are 0, 1 and -");
                term.push_back({k, plane[k] == '1'});
            }
            // A row of dashes, or one without inputs, matches everything, which makes the whole or
            // 1 whatever the other rows hold.
            if (term.empty()) always = true;
            terms.push_back(std::move(term));
        }
        int line = s.line;
        // An off-set cover is the negation of the or of its rows.
        int target = output;
        // The single row "11 0" over a and b gives y_f = and(a, b), and the last step adds y =
        // not(y_f).
        if (polarity == '0') target = module_.AddNet(s.words.back() + "_f", true);
        // Inverters are made only when a literal is asked for, so constant and one-literal covers
        // add none.
        auto literal = [&](std::pair<size_t, bool> l) { return l.second ? inputs[l.first] : Inverted(inputs[l.first], line); };
        if (always) {
            module_.AddCell(CellKind::Const1, {}, {target}, line);
        } else if (terms.size() == 1 && terms[0].size() == 1) {
            auto [k, wanted] = terms[0][0];
            module_.AddCell(wanted ? CellKind::Buffer : CellKind::Not, {inputs[k]}, {target}, line);
        } else if (terms.size() == 1) {
            std::vector<int> and_;
            for (auto l : terms[0]) and_.push_back(literal(l));
            module_.AddCell(CellKind::And, and_, {target}, line);
        } else {
            std::vector<int> or_;
            for (size_t t = 0; t < terms.size(); ++t) {
                if (terms[t].size() == 1) {
                    or_.push_back(literal(terms[t][0]));
                    continue;
                }
                std::vector<int> and_;
                for (auto l : terms[t]) and_.push_back(literal(l));
                int term = module_.AddNet(s.words.back() + "_t" + std::to_string(t), true);
                module_.AddCell(CellKind::And, and_, {term}, line);
                or_.push_back(term);
            }
            module_.AddCell(CellKind::Or, or_, {target}, line);
        }
        if (polarity == '0') module_.AddCell(CellKind::Not, {target}, {output}, line);
    }

    std::string file_;
    Module module_;
    std::map<std::string, int> netIndex_;
    std::map<int, int> inverted_;
    // Net to defining line, for inputs and cover outputs alike, so one lookup finds a clash
    // between the two.
    std::map<int, int> driven_;
    std::vector<std::pair<int, int>> outputs_;
    // Source lines of the rows given to Cover, index for index. Without the clear after each
    // cover, messages would name the lines of an earlier one.
    std::vector<int> rowLines_;
};

}  // namespace

Design ReadBlif(const std::string& text, const std::string& fileName) {
    BlifReader reader(fileName);
    return reader.Read(text);
}
