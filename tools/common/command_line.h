// Command lines in the usual Linux form: short options ("-o FILE", "-oFILE"), long options
// ("--seed 5", "--seed=5"), "--" before operands that start with "-".
#pragma once

#include <map>
#include <set>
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

// Throws EUsageError for an unknown option, a missing value or an option given twice.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options);
