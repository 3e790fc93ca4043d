// Structural Verilog of a described design, for cross-checking gatesim in other simulators: one
// module per description file, gate primitives for the four kinds, instances for sub-network gates.
#pragma once

#include <string>
#include <vector>

#include "tools/export/described_net.h"

struct VerilogModule {
    std::string name;  // as written in the Verilog text, escaped where needed
    std::string fileStem;
    std::string text;
};

// Ports: the net's inputs in order, then its outputs. Names that are no plain identifier are
// written as escaped identifiers; characters that even those cannot hold become "_".
std::vector<VerilogModule> WriteVerilog(const DescribedDesign& design);

// The identifier for a name: itself when plain and not a keyword, otherwise escaped.
std::string VerilogIdentifier(const std::string& name);
