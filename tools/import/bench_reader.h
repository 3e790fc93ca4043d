// ISCAS .bench netlists: INPUT(x), OUTPUT(y) and "y = KIND(a, b, ...)" lines, "#" comments.
#pragma once

#include <string>

#include "tools/import/netlist.h"

// fileName names the source in messages. Throws EBadInput with the line at fault.
Design ReadBench(const std::string& text, const std::string& fileName, const std::string& moduleName);
