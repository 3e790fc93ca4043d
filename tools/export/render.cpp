#include "tools/export/render.h"

#include <cctype>
#include <filesystem>

#include "tools/common/child_process.h"
#include "tools/common/output_files.h"
#include "tools/common/tool_error.h"

std::string DiagramFormatOf(const std::string& fileName) {
    std::string extension = std::filesystem::path(fileName).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".dot" || extension == ".gv") return "dot";
    if (extension == ".svg") return "svg";
    if (extension == ".png") return "png";
    return "";
}

// dot reads the diagram on standard input and writes the picture to the opened file, so no file
// name ever reaches its command line. A picture that dot does not finish never takes the name.
void RenderWithDot(const std::string& dotText, const std::string& format, const std::string& output) {
    OutputFiles picture;
    FileHandle standardOutput;
    ChildOptions options;
    if (output == "-") {
        standardOutput = OpenForChildOutput(output);
        options.stdoutFd = standardOutput.Get();
    } else {
        options.stdoutFd = picture.Open(output);
    }
    TemporaryFolder folder;
    std::string dotFile = folder.Path() + "/diagram.dot";
    WriteWholeFile(dotFile, dotText);
    FileHandle source = OpenForChildInput(dotFile);
    options.stdinFd = source.Get();
    int code = RunChild({"dot", "-T" + format}, options);
    if (code < 0) throw EBadInput("", 0, "cannot run dot; install the Debian package graphviz, or write the diagram as DOT");
    if (code != 0) throw EBadInput("", 0, "dot failed with exit code " + std::to_string(code));
    picture.Commit();
}
