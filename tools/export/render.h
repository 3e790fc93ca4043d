// Diagrams as pictures: the formats a file name's ending asks for, and the rendering through
// Graphviz's dot that gatesim-export and gatesim-check share.
#pragma once

#include <string>

// "dot" for .dot and .gv, "svg", "png" (letter case aside), or empty for any other ending.
std::string DiagramFormatOf(const std::string& fileName);

// Runs dot on the diagram and writes the picture in format ("svg", "png") to output, "-" for
// standard output. Throws EBadInput when dot cannot be run or fails.
void RenderWithDot(const std::string& dotText, const std::string& format, const std::string& output);
