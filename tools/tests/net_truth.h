// Test helpers: a design written as description files, loaded back through LoadNet, and its
// truth table.
#pragma once

#include <string>

#include "sim/net.h"
#include "tools/common/child_process.h"
#include "tools/import/netlist.h"

// Result lines for all input vectors, counting with input 0 as the most significant digit,
// joined by spaces: "0001" for two vectors of one output each is "0 0 0 1".
std::string TruthTable(TNet& net);

// True when one pass over the gates in list order leaves every output known, for every vector.
bool SettlesInOnePass(TNet& net);

// Writes the design into the folder (top as top.txt), loads it and returns its truth table.
std::string ImportedTruthTable(const Design& design, const TemporaryFolder& folder, bool* onePass = nullptr);
