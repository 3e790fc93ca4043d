// A Graphviz diagram of a described design: signal flow from left to right, primary inputs at the
// left edge and outputs at the right, gates as boxes labelled by kind, sub-network gates as boxes
// with their pins or, expanded, as clusters of their own gates.
#pragma once

#include <functional>
#include <string>

#include "tools/export/described_net.h"

struct DiagramOptions {
    bool expand = false;      // sub-network gates as clusters
    bool wireLabels = true;   // wire names on the edges
    // When set, every edge takes the colour of its wire's value, and a legend headed by legendTitle
    // joins the diagram. net is the net the wire belongs to: the top net, or in a cluster the
    // sub-network gate's own net.
    std::function<TWireValue(const TNet& net, int32_t wire)> wireValue;
    std::string legendTitle;
    // When set, the edges of the wires it names are drawn bold: a chain of causes.
    std::function<bool(const TNet& net, int32_t wire)> emphasised;
};

// The colours of 0, 1 and 2, as "#rrggbb"; their lightness differs enough to tell them apart in grey.
const char* ValueColour(TWireValue value);

std::string WriteDot(const DescribedDesign& design, const DiagramOptions& options);
