#include "tools/common/tool_error.h"

#include <exception>
#include <iostream>
#include <new>

namespace {

std::string& ProgramName() {
    static std::string name = "gatesim-tool";
    return name;
}

}  // namespace

std::string Located(const std::string& file, int line, const std::string& message) {
    if (file.empty()) return message;
    if (line <= 0) return file + ": " + message;
    return file + ":" + std::to_string(line) + ": " + message;
}

void Warn(const std::string& file, int line, const std::string& message) {
    std::string where = file.empty() ? ProgramName() : Located(file, line, "");
    if (file.empty()) where += ": ";
    std::cerr << where << "warning: " << message << '\n';
}

int RunTool(const std::string& programName, const std::string& usage, int argc, char** argv,
            const std::function<void(const std::vector<std::string>&)>& body) {
    ProgramName() = programName;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        body(arguments);
        std::cout.flush();
        if (!std::cout) {
            std::cerr << programName << ": error: cannot write to standard output\n";
            return 1;
        }
        return 0;
    } catch (const EUsageError& error) {
        std::cerr << UsageErrorText(programName, error.Message(), usage);
        return 2;
    } catch (const EBadInput& error) {
        if (error.File().empty())
            std::cerr << programName << ": error: " << error.Message() << '\n';
        else
            std::cerr << Located(error.File(), error.Line(), "error: " + error.Message()) << '\n';
        return 1;
    } catch (const EError& error) {
        std::cerr << programName << ": error: " << error.Message() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << programName << ": error: out of memory\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << programName << ": error: " << error.what() << '\n';
        return 1;
    }
}
