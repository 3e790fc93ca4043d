// Why a known output is 0 or 1: from a settled design, the chain of gate inputs that decided each
// gate on the way back to the primary inputs, each step at its place in the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/net.h"
#include "tools/export/described_net.h"

struct WhyStep {
    size_t depth = 0;         // steps that explain a step come after it, one deeper
    std::string place;        // "file:line:column:"
    std::string text;
    const TNet* net = nullptr;  // the wire the step is about, and the value that net holds for it
    int32_t wire = -1;
    TWireValue value = ValueUnknown;
    // The gate the step reads, -1 for a primary input or a wire no gate drives; decisive are the
    // wires of its inputs that decided it.
    int32_t gate = -1;
    std::vector<int32_t> decisive;
};

// Steps for output j of the design's top net, as the last evaluation left it; the output must
// be known and name a wire. Each wire is followed once; at most maxSteps steps are made.
std::vector<WhyStep> WhyKnown(const DescribedDesign& design, int32_t j, size_t maxSteps);
