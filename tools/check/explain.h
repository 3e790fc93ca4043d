// Why an output is 2: settles a design for one vector line and follows every unknown output back
// through the unknown wires to what left them unknown, each step at its place in the files; and,
// for the outputs asked for, why a known output is 0 or 1.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/net.h"

struct ExplainRequest {
    std::string descriptionFile;
    std::string vector;       // the characters of an input line, or "@N" for line N (from 1) of vectorFile
    std::string vectorFile;   // where @N is looked up; empty: descriptionFile + ".in"
    std::string diagramFile;  // empty: none; else .svg, .png or .dot (.gv) by its ending
    bool expand = false;      // the diagram draws sub-network gates as clusters of their own gates
    // Which checks warn of the vector line's characters; empty: those on by default.
    std::function<bool(const std::string& check)> enabled;
    // Outputs whose known value is explained as well, by name; all: every output.
    std::vector<std::string> outputs;
    bool all = false;
    // For a net whose wires keep their values from one vector to the next: the values every net of
    // the design holds before the vector settles, as the vectors before it left them; the top net
    // first, then the net of each sub-network gate, depth first in gate order. Empty: the values of
    // a net just loaded.
    std::vector<std::vector<TWireValue>> held;
};

// Writes the explanation to out, and the diagram with every wire coloured by its value. Throws
// EUsageError for a malformed @N, an unknown diagram ending or held values that do not fit the
// design, EBadInput for a file that cannot be read or a line N the vector file does not have.
void Explain(const ExplainRequest& request, std::ostream& out);
