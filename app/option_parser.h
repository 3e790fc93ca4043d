// The command lines of gatesim and its tools, in the usual Linux form and parsed with CLI11: short
// options ("-o FILE", "-oFILE", flags grouped as in "-qo FILE"), long options ("--seed 5",
// "--seed=5"), operands anywhere among the options, and "--" before operands that start with "-".
// A wrong one is told in GNU's words, the same in every program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"

// A command line the program cannot act on; the message is what follows "PROGRAM: ".
class EUsageError : public EError {
public:
    explicit EUsageError(std::string message) : EError("EUsageError", std::move(message)) {}
};

struct ParsedCommandLine {
    std::map<std::string, std::string> values;  // by long name; flags hold ""
    std::vector<std::string> operands;
    bool Has(const std::string& name) const { return values.count(name) > 0; }
    std::string Value(const std::string& name, const std::string& otherwise = "") const;
};

struct OptionSpec {
    std::string longName;
    char shortName;  // 0: none
    bool takesValue;
};

// Throws EUsageError for an unknown option, a missing value, a value given to a flag or an option
// given twice. An option's value is the argument after it whatever it looks like ("-o -x" writes
// to "-x"), and "--name=" gives it the empty value.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options);

// The usage error for operands beyond the first count: "extra operand 'x'".
EUsageError ExtraOperand(const ParsedCommandLine& line, size_t count);

// The value of --name as a decimal number from minimum to maximum; throws EUsageError otherwise
// ("invalid number 'abc' for --threads").
uint64_t NumberOption(const std::string& name, const std::string& text, uint64_t minimum, uint64_t maximum);

// What a wrong command line leaves on standard error: "PROGRAM: MESSAGE", the usage line (ended by
// a line feed) and where the help is.
std::string UsageErrorText(const std::string& program, const std::string& message, const std::string& usage);

// The usage line of a help text: its first line.
std::string UsageLine(const std::string& help);

// What --version prints: "PROGRAM VERSION" and a line feed, the project's version.
std::string VersionText(const std::string& program);
