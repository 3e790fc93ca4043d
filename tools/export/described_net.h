// A description loaded through the project's loader, together with what the loaded net no longer
// holds: the wire names, gate types and line numbers of each description file, as the loader told
// its observer while it read them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/net.h"

struct DescribedFile {
    std::string path;                    // as the loader opened it
    std::string moduleName;              // the file's name without folder and ending
    const TNet* net = nullptr;           // the first net loaded from the file
    std::vector<std::string> wireNames;  // by wire index, as first spelled
    std::vector<std::string> gateTypes;  // by gate index
    std::vector<int> gateLines;
    std::vector<size_t> gateColumns;     // where the gate line's element starts, from 1
    std::vector<int> outputLines;
    std::vector<size_t> outputColumns;
    std::vector<std::string> outputNames;  // as the output lines spell them, also when no wire matches
    std::vector<int> wireLines;          // by wire index: where the wire is first named
    std::vector<size_t> wireColumns;     // of the name on that line
    std::vector<size_t> subFiles;        // by gate index: the file of a sub-network gate
};

struct DescribedDesign {
    std::unique_ptr<TNet> top;
    std::vector<DescribedFile> files;  // the top file first, then in the order gates name them
};

// Loads fileName with LoadNet; sub-network names resolve against fileName's folder, as in gatesim,
// and the design names its files from the current directory. Throws EBadInput naming the file and gate line of a sub-network file that cannot be
// opened or that includes itself. Lines that gatesim reads in a way the writer probably did not mean
// (outputs that name no wire, gates without outputs, no closing "</net>") are warned about.
DescribedDesign LoadDescribedDesign(const std::string& fileName);
