// A Graphviz diagram of a described design: signal flow from left to right, primary inputs at the
// left edge and outputs at the right, gates as boxes labelled by kind, sub-network gates as boxes
// with their pins or, expanded, as clusters of their own gates.
#pragma once

#include <string>

#include "tools/export/described_net.h"

struct DiagramOptions {
    bool expand = false;      // sub-network gates as clusters
    bool wireLabels = true;   // wire names on the edges
};

std::string WriteDot(const DescribedDesign& design, const DiagramOptions& options);
