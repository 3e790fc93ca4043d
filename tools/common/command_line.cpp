#include "tools/common/command_line.h"

#include <CLI/CLI.hpp>

#include "gatesim/version.h"
#include "tools/common/tool_error.h"

namespace {

// CLI11 leaves what it does not know, operands and unknown options alike, in the order given and
// each with how it looked; the tools tell the two apart themselves.
class ToolApp : public CLI::App {
public:
    ToolApp() {
        set_help_flag();
        allow_extras();
    }
    const missing_t& Unclaimed() const { return missing_; }
};

std::string UnknownOption(const std::string& argument) {
    if (argument.rfind("--", 0) == 0) return "unknown option " + argument.substr(0, argument.find('='));
    return "unknown option " + argument.substr(0, 2);
}

}  // namespace

std::string ParsedCommandLine::Value(const std::string& name, const std::string& otherwise) const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : it->second;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options) {
    ToolApp app;
    std::vector<CLI::Option*> added;
    for (const OptionSpec& spec : options) {
        std::string names = (spec.shortName ? std::string("-") + spec.shortName + "," : std::string()) + "--" + spec.longName;
        CLI::Option* option = spec.takesValue ? app.add_option(names)->expected(1) : app.add_flag(names)->disable_flag_override();
        // Every occurrence is kept, so that one given twice is told rather than silently replaced.
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        added.push_back(option);
    }
    auto specNamed = [&](const std::string& name) -> const OptionSpec* {
        for (size_t i = 0; i < options.size(); ++i)
            if (added[i]->check_lname(name)) return &options[i];
        return nullptr;
    };

    // "--name=" with nothing after it would make CLI11 take the next argument as the value; given as
    // an argument of its own, the empty value stays empty. Operands after "--" are left as they are.
    std::vector<std::string> prepared;
    bool operandsFollow = false;
    for (const std::string& argument : arguments) {
        operandsFollow = operandsFollow || argument == "--";
        size_t equals = argument.find('=');
        const OptionSpec* spec = !operandsFollow && argument.rfind("--", 0) == 0 && equals == argument.size() - 1
                                     ? specNamed(argument.substr(2, equals - 2))
                                     : nullptr;
        if (spec && !spec->takesValue) throw EUsageError("option --" + spec->longName + " takes no value");
        prepared.push_back(spec ? argument.substr(0, equals) : argument);
        if (spec) prepared.emplace_back();
    }
    // CLI11 reads the arguments from the back.
    std::vector<std::string> reversed(prepared.rbegin(), prepared.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& error) {
        // CLI11 names the option first: "--seed: 1 required ... missing", or "seed was given a
        // disallowed flag override" for "--flag=value".
        std::string what = error.what();
        for (size_t i = 0; i < options.size(); ++i) {
            std::string longName = "--" + options[i].longName;
            if (what.rfind(longName + ":", 0) == 0) throw EUsageError("option " + longName + " needs a value");
            if (what.rfind(options[i].longName + " ", 0) == 0) throw EUsageError("option " + longName + " takes no value");
        }
        throw EUsageError(what);
    } catch (const CLI::ParseError& error) {
        throw EUsageError(error.what());
    }

    ParsedCommandLine parsed;
    bool operandsOnly = false;
    for (const auto& [kind, argument] : app.Unclaimed()) {
        if (kind == CLI::detail::Classifier::POSITIONAL_MARK) {
            operandsOnly = true;
            continue;
        }
        // Before "--", whatever starts with "-" is an option, also where CLI11 would take it for an
        // operand ("-5", "---x").
        if (!operandsOnly && argument.size() > 1 && argument[0] == '-') throw EUsageError(UnknownOption(argument));
        parsed.operands.push_back(argument);
    }
    for (size_t i = 0; i < options.size(); ++i) {
        const CLI::Option& option = *added[i];
        if (option.count() == 0) continue;
        if (option.count() > 1) throw EUsageError("option --" + options[i].longName + " is given twice");
        parsed.values[options[i].longName] = options[i].takesValue ? option.results().front() : "";
    }
    return parsed;
}

std::string VersionText(const std::string& program) { return program + " " GATESIM_VERSION "\n"; }
