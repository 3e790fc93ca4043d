// Verilog through Yosys: Yosys maps each module to simple gates and writes JSON, which is read
// here into one netlist module per Verilog module, instances becoming instance cells.
#pragma once

#include <string>
#include <vector>

#include "tools/import/netlist.h"

struct YosysRequest {
    std::vector<std::string> files;
    std::string top;           // empty: Yosys picks the top module
    bool flatten = false;
};

// Runs Yosys as a child process. File names reach it as arguments of their own, never inside a
// script, so no character in them can change the commands. Returns the JSON text; throws EBadInput
// with Yosys's messages when it fails, and EUsageError for a top name that is not an identifier.
std::string RunYosys(const YosysRequest& request);

// Port bits become wires named "port[index]" (a one-bit port keeps its name), in port order and
// from the least significant bit. Undefined bits (x, z) read as constant 0, with a warning.
Design ReadYosysJson(const std::string& json, const std::string& description);
