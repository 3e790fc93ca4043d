// The vector line --explain settles, checked as the vector checks check a file's lines: a space
// between the bits, or any other character but 0 and 1, is taken as 1, and is warned of before the
// explanation.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/explain.h"

// Writes the warnings of line's characters, as gatesim-check reports findings, to out: placed on
// line N of the vector file for @N, and on "<command line>" for a line given there.
void WarnOfExplainedVector(const ExplainRequest& request, std::string_view line,
                           const std::vector<std::string>& inputNames, std::ostream& out);
