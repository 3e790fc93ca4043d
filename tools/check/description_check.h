// The checks of description files: gatesim-check loads a description through the loader with an
// observer, so that it sees every line exactly as gatesim reads it, and reports what the loader did
// with lines a writer probably meant otherwise, and what the loaded net will do that they may not
// expect.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/net.h"
#include "tools/check/findings.h"

struct DescriptionCheck {
    std::unique_ptr<TNet> top;  // empty when the top file could not be opened
    bool unreadable = false;    // a file could not be read: the check is incomplete
    std::vector<std::string> inputNames;  // the top net's primary inputs, as spelled
    std::vector<std::string> outputNames;  // the top net's outputs, as their wires were first spelled
    // What the check learnt of the files, which points into top. gatesim-check leaves both to the
    // process's end: taking a large net apart piece by piece costs a good part of checking it.
    std::shared_ptr<void> learnt;
};

// Checks fileName and every sub-network file it names. Sub-network types resolve against the
// folder of fileName, as in gatesim. Files go into files (a file already there is not reported
// again); enabled tells which checks to run.
DescriptionCheck CheckDescription(const std::string& fileName, std::vector<CheckedFile>& files,
                                  const std::function<bool(const std::string&)>& enabled, FindingSink& sink);
