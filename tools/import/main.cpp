// gatesim-import: converts an ISCAS .bench, BLIF or Verilog netlist into description files that
// gatesim loads, optionally with a vector file beside them.
#include <cstdint>
#include <filesystem>
#include <iostream>

#include "app/option_parser.h"
#include "platform/control_bytes.h"
#include "tools/common/child_process.h"
#include "tools/common/output_files.h"
#include "tools/common/tool_error.h"
#include "tools/import/bench_reader.h"
#include "tools/import/blif_reader.h"
#include "tools/import/description_writer.h"
#include "tools/import/vector_writer.h"
#include "tools/import/yosys_reader.h"

namespace {

// Printed whole for --help and also passed to UsageLine in main. The option list here and the
// table in Import have to be changed together.
const char* kHelp =
    "Usage: gatesim-import [OPTION]... FILE...\n"
    "Convert a netlist into description files that gatesim loads.\n"
    "\n"
    "FILE is an ISCAS .bench file, a BLIF file (.names covers only) or one or more\n"
    "Verilog files, which Yosys maps to simple gates. A Verilog hierarchy becomes one\n"
    "description file per module; the top goes to the -o file, every other module\n"
    "beside it as MODULE.txt. Gate types name those files without a folder, and\n"
    "gatesim and its tools resolve them against the folder of the description\n"
    "file they are given, so keep the files together.\n"
    "\n"
    "  -o, --output FILE     write the top description to FILE (default: standard\n"
    "                        output, for a single module without vectors)\n"
    "  -f, --format FORMAT   bench, blif or verilog (default: by the file name's\n"
    "                        ending: .bench, .blif, .v or .sv)\n"
    "      --top MODULE      Verilog: the top module (default: found by Yosys)\n"
    "      --flatten         Verilog: flatten the hierarchy into one description\n"
    "      --absolute-types  name sub-network files by their full path in gate types\n"
    "      --vectors N|all   also write the vector file FILE.in: N random vectors, or\n"
    "                        all of them (for at most 20 inputs)\n"
    "      --seed S          seed of the random vectors (default 1)\n"
    "  -q, --quiet           do not list renamed wires on standard error\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "NAND, NOR and XNOR become the primitive and a not gate; a buffer becomes a\n"
    "one-input and gate; constant 1 an and gate and constant 0 an or gate without\n"
    "inputs. Wire names the format cannot carry (an apostrophe, white space, control\n"
    "or non-ASCII characters, double quotes, angle brackets, names equal but for\n"
    "letter case) are renamed to the name with \"_\" for each such character and \"_1\",\n"
    "\"_2\", ... appended while taken; renames are listed on standard error and after\n"
    "the end of each file.\n"
    "Exit status: 0 on success, 1 for input that cannot be converted, 2 for usage errors.\n";

// Goes by the last extension in any letter case, so C17.BENCH is bench and a.v.blif is blif. A
// file called just ".bench" has no extension for std::filesystem and ends in the usage error. The
// cast to unsigned char is needed because tolower is undefined for negative values.
std::string FormatOf(const std::string& file) {
    std::string extension = std::filesystem::path(file).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".bench") return "bench";
    if (extension == ".blif") return "blif";
    if (extension == ".v" || extension == ".sv" || extension == ".vh" || extension == ".verilog") return "verilog";
    throw EUsageError("cannot tell the format of " + file + " by its name; use --format");
}

// Runs one conversion from options to files: it checks the options, reads the source into a
// Design, makes the texts, lists the renames and commits the files last. Checks that need only the
// command line come before any reading, so a wrong option is reported without waiting for Yosys.
void Import(const std::vector<std::string>& arguments) {
    // Each entry is the long name, the short letter or 0 for none, and whether the option takes a
    // value.
    ParsedCommandLine line = ParseCommandLine(
        arguments, {{"output", 'o', true}, {"format", 'f', true}, {"top", 0, true}, {"flatten", 0, false},
                    {"absolute-types", 0, false}, {"vectors", 0, true}, {"seed", 0, true}, {"quiet", 'q', false},
                    {"help", 'h', false}, {"version", 0, false}});
    if (line.Has("help")) {
        std::cout << kHelp;
        return;
    }
    if (line.Has("version")) {
        std::cout << VersionText("gatesim-import");
        return;
    }
    if (line.operands.empty()) throw EUsageError("no input file");
    // Without --format the first operand alone decides; further Verilog files are passed on
    // whatever their endings are.
    std::string format = line.Has("format") ? line.Value("format") : FormatOf(line.operands[0]);
    if (format != "bench" && format != "blif" && format != "verilog")
        throw EUsageError("unknown format '" + format + "'; use bench, blif or verilog");
    if (format != "verilog" && line.operands.size() > 1) throw EUsageError("only Verilog reads several files");
    if (format != "verilog" && (line.Has("top") || line.Has("flatten")))
        throw EUsageError("--top and --flatten are for Verilog");
    VectorRequest vectors;
    bool wantVectors = line.Has("vectors");
    if (wantVectors) {
        // The word "all" is tested first, as anything else must be a number. The range starts at
        // 0, so a count of 0 is accepted.
        if (line.Value("vectors") == "all")
            vectors.exhaustive = true;
        else
            vectors.count = NumberOption("vectors", line.Value("vectors"), 0, UINT64_MAX);
    }
    if (line.Has("seed")) {
        // A seed has no effect on an exhaustive list or without vectors, so it is refused rather
        // than silently ignored.
        if (!wantVectors || vectors.exhaustive) throw EUsageError("--seed is for random vectors (--vectors N)");
        vectors.seed = NumberOption("seed", line.Value("seed"), 0, UINT64_MAX);
    }
    // "-" stands for standard output, whether by default or given as "-o -". It has no file name
    // to which .in could be added, which is why vectors need a real file.
    std::string output = line.Value("output", "-");
    if (output.empty()) throw EUsageError("-o needs a file name");
    if (output == "-" && wantVectors) throw EUsageError("--vectors needs -o FILE, beside which FILE.in goes");

    const std::string& source = line.operands[0];
    // Only ReadBench is given a module name, so the file name supplies it: c17.bench becomes
    // module c17. BLIF text can name its own module.
    std::string stem = std::filesystem::path(source).stem().string();
    Design design;
    if (format == "bench")
        design = ReadBench(ReadWholeFile(source), source, stem);
    else if (format == "blif")
        design = ReadBlif(ReadWholeFile(source), source);
    else
        design = ReadYosysJson(RunYosys({line.operands, line.Value("top"), line.Has("flatten")}), source);

    std::vector<WrittenFile> written;
    // The description files and the vector file appear together, once every one is whole.
    OutputFiles files;
    if (output == "-") {
        // Known only after reading, unlike the usage checks above. --flatten can bring a Verilog
        // design down to one module.
        if (ModulesInUse(design).size() > 1)
            throw EUsageError("the design has several modules, one file each; name the top file with -o");
        const Module& top = design.modules[design.top];
        // The type function is never called here: an instance would have put a second module in
        // use, or thrown as a module that contains itself.
        DescriptionText text = WriteDescriptionText(design, top, [](const std::string&) { return std::string(); });
        std::cout << text.text;
        // This path is only a label for the rename messages below. Nothing is handed to files in
        // this branch, so the text must be printed before it is moved away.
        written.push_back({"standard output", top.name, std::move(text)});
    } else {
        written = DescriptionFiles(design, output, line.Has("absolute-types"));
        for (const WrittenFile& file : written) files.Write(file.path, file.description.text);
    }
    // Renames go to standard error so that a description sent to standard output can be piped on
    // unmixed. The source's wire names may hold control bytes, so the whole message is escaped;
    // the newline is added outside the call to stay a real one.
    if (!line.Has("quiet"))
        for (const WrittenFile& file : written)
            for (const Rename& rename : file.description.renames)
                std::cerr << EscapeControlBytes("gatesim-import: " + file.path + ": renamed wire '" + rename.from +
                                                "' to '" + rename.to + "'")
                          << '\n';
    if (wantVectors) {
        // front() is the top module, because DescriptionFiles keeps the order of ModulesInUse,
        // which starts with the top. A vector therefore has one value for each input line of the
        // top file, not of a sub-network.
        int inputs = static_cast<int>(written.front().description.inputNames.size());
        // The ending is added to the full name, so adder.txt gets adder.txt.in.
        files.Write(output + ".in", VectorText(inputs, vectors));
    }
    // Has to come after the last Write. A throw in any step above skips it, so a failed vector
    // request leaves no new description files either.
    files.Commit();
}

}  // namespace

// Import returns nothing and reports failure by throwing, so the exit status is whatever RunTool
// returns.
int main(int argc, char** argv) { return RunTool("gatesim-import", UsageLine(kHelp), argc, argv, Import); }
