// gatesim --vcd: the vector run that also writes a Value Change Dump of what each vector settled,
// with the same result lines as the run without it.
#pragma once

#include <string>

#include "app/net_names.h"
#include "app/vcd_writer.h"
#include "app/vector_run.h"
#include "app/vectors.h"
#include "platform/console.h"
#include "platform/replaced_file.h"
#include "app/vector_lines.h"
#include "sim/net.h"

struct VcdSettings {
    DumpedWires wires = DumpedWires::Pins;
    LineEnd lineEnd = LineEnd::Lf;
};

// Evaluates every vector line, writes its result line to output and its values, as time step k for
// line k, to dump. Flat nets dumped without their wires run on the compiled engine, which gives all
// such a dump shows; the rest on the reference. An error reaches the caller after the result lines
// of every vector read before it. Of each line, vectors keeps no more than the net's inputs.
RunReport RunVcd(TNet& net, const NetNames& names, VectorLines& vectors, ConsoleOutput& output, ConsoleOutput& dump,
                 const VcdSettings& settings);

// What the command line holds for --vcd: the dump's file, written whole or not at all, and the
// names it is written with.
class VcdDump {
public:
    // fileName is absolute, for the load changes folders; its faults are told of toldName, as the
    // command line gave it. Throws EInOutError when it cannot be made.
    VcdDump(const std::string& fileName, const std::string& toldName, DumpedWires wires);
    // LoadNet, collecting the names too.
    void Load(TNet& net, const std::string& fileName);
    RunReport Run(TNet& net, VectorLines& vectors, ConsoleOutput& output, LineEnd lineEnd);
    // Gives the complete dump its file name.
    void Commit();

private:
    std::string toldName_;
    ReplacedFile file_;
    ConsoleOutput out_;
    DumpedWires wires_;
    NetNames names_;
};
