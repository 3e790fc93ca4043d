// Starting a peer program (Yosys, Graphviz) without a shell: the arguments reach it exactly as
// given, so no character of a file name can be read as a command.
#pragma once

#include <string>
#include <vector>

#include "platform/text_files.h"

struct ChildOptions {
    std::string workDir;  // empty: the current directory
    int stdinFd = -1;     // -1: /dev/null
    int stdoutFd = -1;    // -1: inherited
    int stderrFd = -1;    // -1: inherited
};

// Runs arguments[0], found on PATH, and waits for it. Returns its exit code, 128 + the signal that
// ended it, or -1 when the program could not be started (not installed, for instance).
int RunChild(const std::vector<std::string>& arguments, const ChildOptions& options = {});

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Reads a whole file; throws EBadInput naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& name);

// Writes a whole file, which appears whole or not at all (see OutputFiles); throws EBadInput naming
// the file and the reason when it cannot be written.
void WriteWholeFile(const std::string& name, const std::string& text);

// A file to hand to a child as a standard stream. "-" for writing stands for standard output.
// Both throw EBadInput naming the file when it cannot be opened.
FileHandle OpenForChildOutput(const std::string& name, unsigned permissions = 0666);
FileHandle OpenForChildInput(const std::string& name);
