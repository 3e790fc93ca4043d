// How the user picks the description file: either a full file name or nothing (cancelled).
#pragma once

#include <memory>
#include <optional>
#include <string>

class ConsoleInput;

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The chosen name made absolute, or nothing when the user cancels.
    virtual std::optional<std::string> Choose() = 0;
};

// On a terminal: a prompt with line editing and file-name completion, on the terminal itself.
// Otherwise the next line of standard input, read silently. An empty line or end of input cancels.
class TerminalFileChooser : public FileChooser {
public:
    explicit TerminalFileChooser(ConsoleInput& input) : input_(input) {}
    std::optional<std::string> Choose() override;

private:
    ConsoleInput& input_;
};

// The chooser that fits where the program runs.
std::unique_ptr<FileChooser> MakeFileChooser(ConsoleInput& input);

// A leading ~/ means the home folder; a relative name is taken against the current folder.
std::string AbsoluteFileName(const std::string& name);

// True for an existing file that is not a folder.
bool IsExistingFile(const std::string& name);

// Makes the folder of a chosen file the current directory, so relative sub-network names resolve
// against it.
void EnterFolderOf(const std::string& fileName);
