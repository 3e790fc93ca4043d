#include "app/option_parser.h"

#include <CLI/CLI.hpp>
#include <charconv>

#include "gatesim/version.h"
#include "platform/control_bytes.h"

namespace {

// CLI11 leaves what it does not know, operands and unknown options alike, in the order given and
// each with how it looked; ParseCommandLine tells the two apart itself.
class ToolApp : public CLI::App {
public:
    ToolApp() {
        set_help_flag();
        allow_extras();
    }
    const missing_t& Unclaimed() const { return missing_; }
};

// GNU's words for the faults of an option, as getopt says them.
EUsageError UnknownOption(const std::string& argument) {
    if (argument.rfind("--", 0) == 0) return EUsageError("unrecognized option '" + argument + "'");
    return EUsageError(std::string("invalid option -- '") + argument[1] + "'");
}

EUsageError NoValueAllowed(const OptionSpec& spec) {
    return EUsageError("option '--" + spec.longName + "' doesn't allow an argument");
}

// Told in the form the option was given in: only the last argument can lack its value.
EUsageError ValueMissing(const OptionSpec& spec, const std::vector<std::string>& arguments) {
    bool longForm = spec.shortName == 0 || (!arguments.empty() && arguments.back().rfind("--", 0) == 0);
    if (longForm) return EUsageError("option '--" + spec.longName + "' requires an argument");
    return EUsageError(std::string("option requires an argument -- '") + spec.shortName + "'");
}

std::vector<CLI::Option*> AddOptions(ToolApp& app, const std::vector<OptionSpec>& options) {
    std::vector<CLI::Option*> added;
    for (const OptionSpec& spec : options) {
        std::string names = (spec.shortName ? std::string("-") + spec.shortName + "," : std::string()) + "--" + spec.longName;
        CLI::Option* option = spec.takesValue ? app.add_option(names)->expected(1) : app.add_flag(names)->disable_flag_override();
        // Every occurrence is kept, so that one given twice is told rather than silently replaced.
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        added.push_back(option);
    }
    return added;
}

// "--name=" with nothing after it would make CLI11 take the next argument as the value; given as
// an argument of its own, the empty value stays empty. Operands after "--" are left as they are.
std::vector<std::string> Prepared(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options,
                                  const std::vector<CLI::Option*>& added) {
    auto specNamed = [&](const std::string& name) -> const OptionSpec* {
        for (size_t i = 0; i < options.size(); ++i)
            if (added[i]->check_lname(name)) return &options[i];
        return nullptr;
    };
    std::vector<std::string> prepared;
    bool operandsFollow = false;
    for (const std::string& argument : arguments) {
        operandsFollow = operandsFollow || argument == "--";
        size_t equals = argument.find('=');
        const OptionSpec* spec = !operandsFollow && argument.rfind("--", 0) == 0 && equals == argument.size() - 1
                                     ? specNamed(argument.substr(2, equals - 2))
                                     : nullptr;
        if (spec && !spec->takesValue) throw NoValueAllowed(*spec);
        prepared.push_back(spec ? argument.substr(0, equals) : argument);
        if (spec) prepared.emplace_back();
    }
    return prepared;
}

// CLI11's faults in GNU's words.
void Parse(ToolApp& app, const std::vector<std::string>& prepared, const std::vector<OptionSpec>& options,
           const std::vector<std::string>& arguments) {
    // CLI11 reads the arguments from the back.
    std::vector<std::string> reversed(prepared.rbegin(), prepared.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& error) {
        // CLI11 names the option first: "--seed: 1 required ... missing", or "seed was given a
        // disallowed flag override" for "--flag=value".
        std::string what = error.what();
        for (const OptionSpec& spec : options) {
            if (what.rfind("--" + spec.longName + ":", 0) == 0) throw ValueMissing(spec, arguments);
            if (what.rfind(spec.longName + " ", 0) == 0) throw NoValueAllowed(spec);
        }
        throw EUsageError(what);
    } catch (const CLI::ParseError& error) {
        throw EUsageError(error.what());
    }
}

ParsedCommandLine Collected(const ToolApp& app, const std::vector<OptionSpec>& options,
                            const std::vector<CLI::Option*>& added) {
    ParsedCommandLine parsed;
    bool operandsOnly = false;
    for (const auto& [kind, argument] : app.Unclaimed()) {
        if (kind == CLI::detail::Classifier::POSITIONAL_MARK) {
            operandsOnly = true;
            continue;
        }
        // Before "--", whatever starts with "-" is an option, also where CLI11 would take it for an
        // operand ("-5", "---x").
        if (!operandsOnly && argument.size() > 1 && argument[0] == '-') throw UnknownOption(argument);
        parsed.operands.push_back(argument);
    }
    for (size_t i = 0; i < options.size(); ++i) {
        const CLI::Option& option = *added[i];
        if (option.count() == 0) continue;
        if (option.count() > 1) throw EUsageError("option '--" + options[i].longName + "' is given twice");
        parsed.values[options[i].longName] = options[i].takesValue ? option.results().front() : "";
    }
    return parsed;
}

}  // namespace

std::string ParsedCommandLine::Value(const std::string& name, const std::string& otherwise) const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : it->second;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options) {
    ToolApp app;
    std::vector<CLI::Option*> added = AddOptions(app, options);
    Parse(app, Prepared(arguments, options, added), options, arguments);
    return Collected(app, options, added);
}

EUsageError ExtraOperand(const ParsedCommandLine& line, size_t count) {
    return EUsageError("extra operand '" + line.operands.at(count) + "'");
}

uint64_t NumberOption(const std::string& name, const std::string& text, uint64_t minimum, uint64_t maximum) {
    // Digits alone: no sign, no blanks, no other base, as a count or a seed is written.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw EUsageError("invalid number '" + text + "' for --" + name);
    uint64_t value = 0;
    auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (fault != std::errc() || value < minimum || value > maximum)
        throw EUsageError("invalid number '" + text + "' for --" + name + " (" + std::to_string(minimum) + " to " +
                          std::to_string(maximum) + ")");
    return value;
}

std::string UsageErrorText(const std::string& program, const std::string& message, const std::string& usage) {
    return program + ": " + EscapeControlBytes(message) + "\n" + usage + "Try '" + program + " --help' for more information.\n";
}

std::string UsageLine(const std::string& help) { return help.substr(0, help.find('\n') + 1); }

std::string VersionText(const std::string& program) { return program + " " GATESIM_VERSION "\n"; }
