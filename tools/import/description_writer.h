// Writes a design as description files that gatesim loads: one file per module, NAND, NOR and XNOR
// as the primitive and a not gate through a fresh wire, a buffer as a one-input and gate, constant 1
// as an and gate and constant 0 as an or gate without inputs, and the gates in signal-flow order
// so that one pass settles them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/import/netlist.h"
#include "tools/import/wire_renamer.h"

struct DescriptionText {
    std::string text;
    std::vector<std::string> inputNames;  // as written, in input order
    std::vector<Rename> renames;
};

// typeOf gives the gate type, a file name, under which an instance's module is written.
DescriptionText WriteDescriptionText(const Design& design, const Module& module,
                                     const std::function<std::string(const std::string&)>& typeOf);

struct WrittenFile {
    std::string path;
    std::string moduleName;
    DescriptionText description;
};

// The top module goes to topPath, every other module in use beside it as "<module>.txt" (the name
// made safe for a file). Gate types name those files by their name alone, so that gatesim finds
// them in the folder of the top file, or by their full path when absoluteTypes is set.
std::vector<WrittenFile> DescriptionFiles(const Design& design, const std::string& topPath, bool absoluteTypes);

// DescriptionFiles, written: all of them appear, or none (see OutputFiles).
std::vector<WrittenFile> WriteDescriptionFiles(const Design& design, const std::string& topPath, bool absoluteTypes);

// A module name made into a file name: letters, digits, "_", "-" and "." only, never leading with
// "." or "-".
std::string ModuleFileStem(const std::string& moduleName);
