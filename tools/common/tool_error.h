// Faults of the companion tools and how they end a run: a usage error exits with 2, an input the
// tool cannot convert (or a peer program that fails) exits with 1.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/option_parser.h"
#include "platform/error.h"

// A message is one line, unless it gathers the lines of a peer program (Yosys's errors): then each
// of its lines is shown as a line of its own.
enum class MessageLines { One, Several };

// An input the tool cannot convert; line 0 stands for the file as a whole, an empty file name for
// no file at all.
class EBadInput : public EError {
public:
    EBadInput(std::string file, int line, std::string message, MessageLines lines = MessageLines::One)
        : EError("EBadInput", std::move(message)), file_(std::move(file)), line_(line), lines_(lines) {}
    const std::string& File() const { return file_; }
    int Line() const { return line_; }
    MessageLines Lines() const { return lines_; }

private:
    std::string file_;
    int line_;
    MessageLines lines_;
};

// "file:line: message", "file: message" or the message alone.
std::string Located(const std::string& file, int line, const std::string& message);

// Warnings go to standard error at once, in the same form as errors. What a tool writes to standard
// error has its control bytes escaped: messages quote file names, wire names and lines.
void Warn(const std::string& file, int line, const std::string& message);

// "PROGRAM: error: message" or "file:line: error: message", as standard error shows it.
std::string BadInputMessage(const std::string& programName, const EBadInput& error);

// Runs a tool's body with the arguments after the program name, and turns what it throws into a
// message on standard error and the exit code; a usage error is followed by the usage line.
int RunTool(const std::string& programName, const std::string& usage, int argc, char** argv,
            const std::function<void(const std::vector<std::string>&)>& body);
