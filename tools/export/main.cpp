// gatesim-export: writes a description, with its sub-network files, as structural Verilog or as a
// Graphviz diagram (DOT, or SVG and PNG through Graphviz's dot).
#include <filesystem>
#include <iostream>

#include "tools/common/child_process.h"
#include "tools/common/command_line.h"
#include "tools/common/tool_error.h"
#include "tools/export/described_net.h"
#include "tools/export/dot_writer.h"
#include "tools/export/render.h"
#include "tools/export/verilog_writer.h"

namespace {

const char* kHelp =
    "Usage: gatesim-export [OPTION]... DESCRIPTION\n"
    "Write a gatesim description file, with the sub-network files it names, as\n"
    "structural Verilog or as a diagram.\n"
    "\n"
    "Sub-network file names resolve against the current directory, as in gatesim.\n"
    "\n"
    "  -o, --output FILE   write to FILE (default: standard output); for Verilog the\n"
    "                      top module goes to FILE and every sub-network module\n"
    "                      beside it as MODULE.v\n"
    "  -t, --to FORMAT     verilog, dot, svg or png (default: by the ending of FILE:\n"
    "                      .v, .dot or .gv, .svg, .png; otherwise verilog)\n"
    "      --expand        diagram: draw sub-network gates as clusters of their gates\n"
    "                      rather than as boxes with pins\n"
    "      --no-labels     diagram: leave wire names off the edges\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "Verilog ports are the description's inputs in order, then its outputs.\n"
    "SVG and PNG need Graphviz's dot (Debian package graphviz).\n"
    "Exit status: 0 on success, 1 for input that cannot be read, 2 for usage errors.\n";

std::string FormatOf(const std::string& output) {
    std::string format = DiagramFormatOf(output);
    return format.empty() ? "verilog" : format;
}

void Export(const std::vector<std::string>& arguments) {
    ParsedCommandLine line = ParseCommandLine(arguments, {{"output", 'o', true}, {"to", 't', true}, {"expand", 0, false},
                                                          {"no-labels", 0, false}, {"help", 'h', false},
                                                          {"version", 0, false}});
    if (line.Has("help")) {
        std::cout << kHelp;
        return;
    }
    if (line.Has("version")) {
        std::cout << VersionText("gatesim-export");
        return;
    }
    if (line.operands.size() != 1) throw EUsageError(line.operands.empty() ? "no description file" : "one description file only");
    std::string output = line.Value("output", "-");
    if (output.empty()) throw EUsageError("-o needs a file name");
    std::string format = line.Has("to") ? line.Value("to") : FormatOf(output);
    if (format != "verilog" && format != "dot" && format != "svg" && format != "png")
        throw EUsageError("unknown format '" + format + "'; use verilog, dot, svg or png");
    if (format == "verilog" && (line.Has("expand") || line.Has("no-labels")))
        throw EUsageError("--expand and --no-labels are for diagrams");

    DescribedDesign design = LoadDescribedDesign(line.operands[0]);
    if (format == "verilog") {
        std::vector<VerilogModule> modules = WriteVerilog(design);
        if (output == "-") {
            for (const VerilogModule& module : modules) std::cout << module.text;
            return;
        }
        std::filesystem::path folder = std::filesystem::path(output).parent_path();
        WriteWholeFile(output, modules.front().text);
        for (size_t m = 1; m < modules.size(); ++m)
            WriteWholeFile((folder / (modules[m].fileStem + ".v")).string(), modules[m].text);
        return;
    }
    DiagramOptions options;
    options.expand = line.Has("expand");
    options.wireLabels = !line.Has("no-labels");
    std::string dot = WriteDot(design, options);
    if (format == "dot") {
        if (output == "-")
            std::cout << dot;
        else
            WriteWholeFile(output, dot);
        return;
    }
    std::cout.flush();
    RenderWithDot(dot, format, output);
}

}  // namespace

int main(int argc, char** argv) { return RunTool("gatesim-export", argc, argv, Export); }
