#include "tools/common/command_line.h"

#include "tools/common/tool_error.h"

std::string ParsedCommandLine::Value(const std::string& name, const std::string& otherwise) const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : it->second;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options) {
    ParsedCommandLine parsed;
    auto store = [&](const OptionSpec& spec, std::string value) {
        if (!parsed.values.emplace(spec.longName, std::move(value)).second)
            throw EUsageError("option --" + spec.longName + " is given twice");
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            parsed.operands.insert(parsed.operands.end(), arguments.begin() + static_cast<long>(i) + 1, arguments.end());
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::string inlineValue;
        bool hasInline = false;
        if (argument[1] == '-') {
            std::string name = argument.substr(2);
            if (size_t equals = name.find('='); equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name = name.substr(0, equals);
                hasInline = true;
            }
            for (const OptionSpec& option : options)
                if (option.longName == name) spec = &option;
            if (!spec) throw EUsageError("unknown option --" + name);
            if (!spec->takesValue && hasInline) throw EUsageError("option --" + name + " takes no value");
        } else {
            for (const OptionSpec& option : options)
                if (option.shortName == argument[1]) spec = &option;
            if (!spec) throw EUsageError("unknown option -" + argument.substr(1, 1));
            if (argument.size() > 2) {
                if (!spec->takesValue) throw EUsageError("option -" + argument.substr(1, 1) + " takes no value");
                inlineValue = argument.substr(2);
                hasInline = true;
            }
        }
        if (!spec->takesValue) {
            store(*spec, "");
        } else if (hasInline) {
            store(*spec, inlineValue);
        } else {
            if (i + 1 >= arguments.size()) throw EUsageError("option --" + spec->longName + " needs a value");
            store(*spec, arguments[++i]);
        }
    }
    return parsed;
}
