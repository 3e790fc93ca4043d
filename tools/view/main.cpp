// gatesim-view: writes one self-contained HTML page that draws a description's net and settles it,
// click by click, with gatesim's own loader and EvaluateNet compiled to WebAssembly.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "app/option_parser.h"
#include "load/load_observer.h"
#include "load/loader.h"
#include "page_writer.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/system_files.h"
#include "tools/common/child_process.h"
#include "tools/common/output_files.h"
#include "tools/common/tool_error.h"

namespace {

const char* kHelp =
    "Usage: gatesim-view NET [VECTORS] [--test TABLE] [OPTION]...\n"
    "Write one HTML page that draws the network of the description file NET with gate\n"
    "symbols and settles it as gatesim does: click an input to cycle it through 0, 1\n"
    "and unknown, step through the passes, see why a wire is unknown, read the source\n"
    "with gatesim-check's findings, and run the vector file VECTORS (default: NET.in,\n"
    "when it exists). The page holds every file it shows and works offline.\n"
    "\n"
    "      --test TABLE   play the test table TABLE beside the vectors, as gatesim\n"
    "                     NET --test TABLE checks it (default: NET.test, or NET's\n"
    "                     name with .test in place of its ending, when one exists)\n"
    "  -o, --output OUT   write the page to OUT (default: NET's file name with .html\n"
    "                     appended, in the current folder)\n"
    "      --open         open the page in the desktop's browser (xdg-open)\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Sub-network files are found in NET's folder, as in gatesim. A description that\n"
    "gatesim cannot load still gives a page, with the error at its line; gatesim-view\n"
    "then reports the error and exits with 1.\n";

// The files of the description as the loader opens them, and the first error it met.
class FileCollector : public LoadObserver {
public:
    struct File {
        std::string name;
        std::string fullPath;
    };
    std::vector<File> files;
    std::string error;

    void FileEntered(const FileRead& file) override {
        if (file.copied || !seen_.insert(std::string(file.name)).second) return;
        files.push_back({std::string(file.name), std::string(file.fullPath)});
    }
    bool GoOnWithout(std::string_view, const EError& failure) override {
        if (error.empty()) error = failure.Message();
        return true;
    }

private:
    std::set<std::string> seen_;
};

std::string FolderOf(const std::string& program) {
    std::optional<std::string> own = OwnExecutablePath();
    if (!own) return program;
    return (std::filesystem::path(*own).parent_path() / program).string();
}

// gatesim-check's findings in JSON, from the gatesim-check beside this program or on PATH.
// Run from the description's folder, so that the findings name its files as the page does.
std::string Findings(const std::string& folder, const std::string& net, const std::optional<std::string>& vectors) {
    TemporaryFolder scratch;
    std::string out = scratch.Path() + "/findings.json";
    FileHandle handle = OpenForChildOutput(out);
    ChildOptions options;
    options.workDir = folder;
    options.stdoutFd = handle.Get();
    FileHandle quiet = OpenForChildOutput("/dev/null");
    options.stderrFd = quiet.Get();
    std::vector<std::string> arguments{FolderOf("gatesim-check"), "--format", "json"};
    if (vectors)
        arguments.insert(arguments.end(), {"--vectors", AbsolutePath(*vectors)});
    else
        arguments.push_back("--no-vectors");
    arguments.insert(arguments.end(), {"--", net});
    int code = RunChild(arguments, options);
    if (code < 0) {
        arguments[0] = "gatesim-check";
        code = RunChild(arguments, options);
    }
    handle.Close();
    if (code < 0) {
        Warn("", 0, "gatesim-check not found: the page shows no findings");
        return "";
    }
    return ReadWholeFile(out);
}

void View(const std::vector<std::string>& arguments) {
    ParsedCommandLine line = ParseCommandLine(
        arguments, {{"output", 'o', true}, {"open", 0, false}, {"test", 0, true}, {"help", 'h', false}, {"version", 0, false}});
    if (line.Has("help")) {
        std::cout << kHelp;
        return;
    }
    if (line.Has("version")) {
        std::cout << VersionText("gatesim-view");
        return;
    }
    if (line.operands.empty()) throw EUsageError("no description file");
    if (line.operands.size() > 2) throw ExtraOperand(line, 2);
    const std::string& net = line.operands[0];
    std::filesystem::path netPath(net);
    std::string output = line.Value("output", netPath.filename().string() + ".html");
    if (output.empty()) throw EUsageError("-o needs a file name");

    std::optional<std::string> vectorsName;
    if (line.operands.size() == 2)
        vectorsName = line.operands[1];
    else if (IsRegularFile(net + ".in"))
        vectorsName = net + ".in";

    // The table by the name it was given, as gatesim's failure lines name it: NET.test first, as
    // NET.in is NET's name with .in, then the name a teacher more likely gives it (fa.test for fa.txt).
    std::optional<std::string> tableName;
    if (line.Has("test")) {
        tableName = line.Value("test");
        if (tableName->empty()) throw EUsageError("--test needs a file name");
    } else if (IsRegularFile(net + ".test")) {
        tableName = net + ".test";
    } else if (netPath.has_extension() && IsRegularFile(std::filesystem::path(net).replace_extension(".test").string())) {
        tableName = std::filesystem::path(net).replace_extension(".test").string();
    }

    PageContents contents;
    if (tableName) {
        contents.table = ReadWholeFile(*tableName);
        contents.tableName = std::filesystem::path(*tableName).filename().string();
    }
    contents.title = netPath.filename().string();
    contents.top = contents.title;
    if (vectorsName) {
        contents.vectors = ReadWholeFile(*vectorsName);
        contents.vectorsName = std::filesystem::path(*vectorsName).filename().string();
    }

    // Loaded as gatesim loads it, sub-network files from its folder, so that the page gets the same files.
    FileCollector collector;
    std::string folder;
    if (int error = FolderOfFile(net, folder)) throw EFOpenError(AbsolutePath(net), error);
    // On a stack as large as gatesim's, so that it loads every nesting gatesim loads.
    RunOnLargeStack([&] {
        try {
            SystemFiles files(folder);
            TNet loaded;
            LoadNet(loaded, contents.top, files, &collector);
        } catch (const EError& error) {
            collector.error = error.Message();
        }
    });
    for (const FileCollector::File& file : collector.files) {
        // A folder or an unreadable file stays out of the page, which then finds it missing, as gatesim does.
        if (!IsRegularFile(file.fullPath)) continue;
        contents.files.emplace_back(file.name, ReadWholeFile(file.fullPath));
    }
    contents.error = collector.error;
    contents.findings = Findings(folder, contents.top, vectorsName);

    OutputFiles written;
    written.Write(output, WritePage(contents));
    written.Commit();
    if (line.Has("open")) RunChild({"xdg-open", output});
    if (!collector.error.empty()) throw EBadInput(net, 0, collector.error);
}

}  // namespace

int main(int argc, char** argv) { return RunTool("gatesim-view", UsageLine(kHelp), argc, argv, View); }
