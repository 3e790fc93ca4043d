// gatesim-export: writes a description, with its sub-network files, as structural Verilog or as a
// Graphviz diagram (DOT, or SVG and PNG through Graphviz's dot).
#include <filesystem>
#include <iostream>
#include <map>

#include "app/option_parser.h"
#include "tools/common/child_process.h"
#include "tools/common/output_files.h"
#include "tools/common/tool_error.h"
#include "tools/export/described_net.h"
#include "tools/export/dot_writer.h"
#include "tools/export/render.h"
#include "tools/export/verilog_writer.h"

namespace {

// Turns a command line into one export run: Export settles the options, the output name and the
// format, loads the description, and hands the design to WriteVerilog or WriteDot. The resulting
// text goes to standard output, to files, or through RenderWithDot for pictures. Wrong usage is
// thrown as EUsageError and two modules claiming one file as EBadInput, both before any output is
// written. Help and version end the run early, and main passes Export to RunTool as the callback
// that does the work.
const char* kHelp =
    "Usage: gatesim-export [OPTION]... DESCRIPTION\n"
    "Write a gatesim description file, with the sub-network files it names, as\n"
    "structural Verilog or as a diagram.\n"
    "\n"
    "Sub-network file names resolve against the folder of DESCRIPTION, as in gatesim.\n"
    "\n"
    "  -o, --output FILE   write to FILE (default: standard output); for Verilog the\n"
    "                      top module goes to FILE and every sub-network module\n"
    "                      beside it as MODULE.v\n"
    "  -t, --to FORMAT     verilog, dot, svg or png (default: by the ending of FILE:\n"
    "                      .v, .dot or .gv, .svg, .png; verilog on standard output)\n"
    "      --expand        diagram: draw sub-network gates as clusters of their gates\n"
    "                      rather than as boxes with pins\n"
    "      --no-labels     diagram: leave wire names off the edges\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "Verilog ports are the description's inputs in order, then its outputs.\n"
    "SVG and PNG need Graphviz's dot (Debian package graphviz).\n"
    "Exit status: 0 on success, 1 for input that cannot be read, 2 for usage errors.\n";

// An ending the tool does not know is refused rather than guessed at.
std::string FormatOf(const std::string& output) {
    // Export passes "-" when -o is absent, so a diagram on standard output always needs --to.
    if (output == "-") return "verilog";
    // Letter case is ignored in there, so "a.SVG" gives svg; ".v" comes back empty and is tested
    // below.
    std::string format = DiagramFormatOf(output);
    if (!format.empty()) return format;
    std::string extension = std::filesystem::path(output).extension().string();
    if (extension == ".v" || extension == ".V") return "verilog";
    throw EUsageError("cannot tell the format of '" + output +
                      "' by its ending; end it in .v, .dot, .gv, .svg or .png, or give --to FORMAT");
}

// Each module's file, the top's first: the -o file, and every other one beside it. A module whose
// file is the -o file would replace the top module, so the run is refused before anything is written.
std::vector<std::string> VerilogFiles(const std::vector<VerilogModule>& modules, const std::string& output) {
    namespace fs = std::filesystem;
    // Links followed, as the files are written.
    auto fileOf = [](const std::string& name) {
        // With an error_code weakly_canonical does not throw; when a path cannot be resolved, the
        // absolute path with "." and ".." folded textually serves as the key.
        std::error_code error;
        fs::path followed = fs::absolute(FollowedLinks(name));
        fs::path real = fs::weakly_canonical(followed, error);
        return error ? followed.lexically_normal().string() : real.string();
    };
    // Empty for a bare name such as "top.v", and an empty folder joined to "adder.v" is just
    // "adder.v", in the current folder.
    fs::path folder = fs::path(output).parent_path();
    std::vector<std::string> files{output};
    // Maps a resolved path to the index of its module, the same in files and modules. The top is
    // entered first, so with -o out/adder.v a sub-network module adder also yields out/adder.v,
    // the emplace below finds index 0 and the run is refused.
    std::map<std::string, size_t> moduleAt{{fileOf(output), 0}};
    for (size_t m = 1; m < modules.size(); ++m) {
        files.push_back((folder / (modules[m].fileStem + ".v")).string());
        auto [at, fresh] = moduleAt.emplace(fileOf(files.back()), m);
        if (!fresh)
            throw EBadInput(files[at->second], 0, "both module '" + modules[at->second].fileStem + "' and module '" +
                                                     modules[m].fileStem + "' would be written to this file; name the -o file otherwise");
    }
    return files;
}

// Order matters here: help and version come before the operand checks, so they work without a
// description, and every option is checked before the design is loaded.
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
    if (line.operands.empty()) throw EUsageError("no description file");
    if (line.operands.size() > 1) throw ExtraOperand(line, 1);
    std::string output = line.Value("output", "-");
    if (output.empty()) throw EUsageError("-o needs a file name");
    // An explicit --to wins and FormatOf is then not called, so "-o net.txt --to dot" is accepted
    // although the ending is unknown.
    std::string format = line.Has("to") ? line.Value("to") : FormatOf(output);
    // Only a --to value can fail this test, since FormatOf returns one of these four or throws.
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
        std::vector<std::string> files = VerilogFiles(modules, output);
        OutputFiles written;
        // files[m] belongs to modules[m]. Commit follows the last write, so an exception on the
        // way leaves it uncalled.
        for (size_t m = 0; m < modules.size(); ++m) written.Write(files[m], modules[m].text);
        written.Commit();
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
    // dot writes to standard output as a process of its own, past this buffer; text still held
    // here would come out after the picture.
    std::cout.flush();
    RenderWithDot(dot, format, output);
}

}  // namespace

int main(int argc, char** argv) { return RunTool("gatesim-export", UsageLine(kHelp), argc, argv, Export); }
