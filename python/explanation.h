// gatesim-check's explanation of one vector, as values rather than text.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ExplainedStep {
    std::optional<std::string> file;  // none for a line that stands for steps left out
    std::optional<int> line;
    std::optional<int> column;
    std::string text;
    int depth = 0;  // a step that explains another comes after it, one deeper
};

struct ExplainedChain {
    std::string output;
    int value = 2;
    std::vector<ExplainedStep> steps;
};

struct Explanation {
    std::string text;  // as gatesim-check --explain writes it
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, int>> outputs;  // each output's value, in order
    int passes = 0;
    std::vector<ExplainedChain> chains;
};

// Settles the description for the vector line and explains every output that is 2, and the known
// ones named in outputs (every one with all). Throws what gatesim-check's explanation throws.
Explanation ExplainVector(const std::string& description, const std::string& vector,
                          const std::vector<std::string>& outputs, bool all);
