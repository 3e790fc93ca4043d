// The names a description gives and its loaded net no longer holds: wire names, output names and
// the sub-network file of each gate, file by file, as the loader told its observer while it read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/net.h"

struct NamedFile {
    std::string name;                    // as the loader was given it: the top file's name or a gate's type
    std::vector<std::string> wires;      // by wire index, as first spelled
    std::vector<std::string> outputs;    // as the output lines spell them, also when no wire matches
    std::vector<std::string> gateTypes;  // by gate index; empty for and, or, xor and not
    std::vector<size_t> subFiles;        // by gate index: the file of a sub-network gate's net
};

// Every file read once, however many gates use it: the top file first, then in the order gates
// name them, which is the loader's file number.
struct NetNames {
    std::vector<NamedFile> files;
};

// LoadNet with an observer that collects the names; throws what LoadNet throws.
NetNames LoadNamedNet(TNet& net, const std::string& fileName);
