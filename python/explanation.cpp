/*
 * Runs the text explanation of one vector and parses the printed lines back into fields.
 * ExplainVector hands the request to Explain, keeps its output whole, then walks it line by line
 * through three phases that only move forward: warnings, output values, chains. SplitAt recognises
 * the value lines and chain headings, StepOf the indented steps below a heading. The wording and
 * indentation Explain prints are therefore a format this code depends on.
 */
#include "python/explanation.h"

#include <regex>
#include <sstream>

#include "tools/check/explain.h"

namespace {

// "NAME = V" and "NAME is V because:", split at the last such word: names may hold anything.
bool SplitAt(const std::string& line, const std::string& word, const std::string& end, std::string& name, int& value) {
    if (line.size() < end.size() || line.compare(line.size() - end.size(), end.size(), end) != 0) return false;
    std::string head = line.substr(0, line.size() - end.size());
    size_t at = head.rfind(word);
    // Exactly one character may follow the word: "a = b = 1" splits at 5, and 5 + 3 + 1 is its
    // length 9, so the name is "a = b".
    if (at == std::string::npos || at + word.size() + 1 != head.size()) return false;
    char digit = head.back();
    if (digit < '0' || digit > '2') return false;
    name = head.substr(0, at);
    value = digit - '0';
    return true;
}

ExplainedStep StepOf(const std::string& line) {
    static const std::regex place(R"(^(.*?):(\d+):(\d+): (.*)$)");
    size_t spaces = line.find_first_not_of(' ');
    ExplainedStep step;
    // Expects at least two leading spaces, as the caller checks: two give depth 0, four give depth
    // 1.
    step.depth = static_cast<int>((spaces - 2) / 2);
    std::string rest = line.substr(spaces);
    std::smatch match;
    // The lazy first group ends the file name at the first ":LINE:COLUMN: " found.
    if (std::regex_match(rest, match, place)) {
        step.file = match[1].str();
        step.line = std::stoi(match[2].str());
        step.column = std::stoi(match[3].str());
        step.text = match[4].str();
    } else {
        step.text = rest;
    }
    return step;
}

}  // namespace

Explanation ExplainVector(const std::string& description, const std::string& vector,
                          const std::vector<std::string>& outputs, bool all) {
    ExplainRequest request;
    request.descriptionFile = description;
    request.vector = vector;
    request.outputs = outputs;
    request.all = all;
    std::ostringstream out;
    Explain(request, out);

    Explanation explanation;
    explanation.text = out.str();
    std::istringstream lines(explanation.text);
    std::string line;
    enum { Warnings, Values, Chains } part = Warnings;
    while (std::getline(lines, line)) {
        if (part == Warnings) {
            // The "vector " line only ends the warnings; it is not stored itself.
            if (line.rfind("vector ", 0) == 0)
                part = Values;
            else
                explanation.warnings.push_back(line);
            continue;
        }
        std::string name;
        int value = 0;
        if (part == Values) {
            if (line.rfind("passes: ", 0) == 0) {
                explanation.passes = std::stoi(line.substr(8));
                part = Chains;
            } else if (SplitAt(line, " = ", "", name, value)) {
                explanation.outputs.emplace_back(name, value);
            }
            continue;
        }
        // Steps belong to the chain whose heading came last, so an indented line before any
        // heading is not taken as a step.
        if (line.rfind("  ", 0) == 0 && !explanation.chains.empty())
            explanation.chains.back().steps.push_back(StepOf(line));
        else if (SplitAt(line, " is ", " because:", name, value))
            explanation.chains.push_back({name, value, {}});
    }
    return explanation;
}
