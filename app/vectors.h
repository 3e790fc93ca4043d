// The two small text formats at the program's edge: a vector line in, a result line out.
#pragma once

#include <string>
#include <string_view>

#include "sim/net.h"

// How result lines end: CR LF in the dialogue, LF on the command line unless asked otherwise.
enum class LineEnd { CrLf, Lf };
constexpr std::string_view LineEndText(LineEnd end) { return end == LineEnd::CrLf ? "\r\n" : "\n"; }

// Character k gives input k: "0" gives 0, any other character 1, and a missing one 2.
void VectorFromLine(std::string_view line, TDynData& vector);

// The output values as digits, with no separator and no line end.
std::string LineFromVector(const TDynData& vector);
