// gatesim: loads a gate network chosen by the user, times the load and prints one result line per
// input vector of its companion ".in" file. Given arguments, it does the same as a command-line tool.
#include <new>
#include <string>

#include "app/command_line.h"
#include "app/dialogue.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_chooser.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace {

std::string ProgramName() {
    std::optional<std::string> path = OwnExecutablePath();
    if (!path) return "gatesim";
    return path->substr(path->find_last_of('/') + 1);
}

int RunProgram() {
    ConsoleOutput output = StandardOutput();
    ConsoleInput input = StandardInput();
    try {
        try {
            std::unique_ptr<FileChooser> chooser = MakeFileChooser(input);
            int exitCode = RunDialogue(output, input, *chooser);
            output.Flush();
            return exitCode;
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    } catch (const EError& error) {
        output.FlushQuietly();
        WriteToStandardError(FormatErrorReport(error, ProgramName()));
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    int exitCode = 1;
    if (argc > 1) {
        RunOnLargeStack([&] { exitCode = RunCommandLine(argc, argv); });
        return exitCode;
    }
    RunOnLargeStack([&exitCode] { exitCode = RunProgram(); });
    return exitCode;
}
