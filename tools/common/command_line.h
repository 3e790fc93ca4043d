// Command lines in the usual Linux form, parsed with CLI11: short options ("-o FILE", "-oFILE",
// flags grouped as in "-qo FILE"), long options ("--seed 5", "--seed=5"), operands anywhere among
// the options, and "--" before operands that start with "-".
#pragma once

#include <map>
#include <string>
#include <vector>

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

// What --version prints: "PROGRAM VERSION" and a line feed, the project's version.
std::string VersionText(const std::string& program);
