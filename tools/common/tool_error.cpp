/*
 * Turns warnings and exceptions into escaped text on standard error, and exceptions into exit
 * codes. RunTool stores the program name before it runs the body, because Warn reads it from there
 * when a warning has no file. The other messages get the name as an argument.
 */
#include "tools/common/tool_error.h"

#include <exception>
#include <iostream>
#include <new>

#include "platform/control_bytes.h"

namespace {

std::string& ProgramName() {
    static std::string name = "gatesim-tool";
    return name;
}

// Each line escaped, the line ends kept.
std::string ShownLines(const std::string& message) {
    std::string shown;
    size_t start = 0;
    // Splitting before escaping keeps the line feeds from being escaped. The text after the last
    // line feed, possibly empty, is added by the return.
    for (size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
        shown += EscapeControlBytes(std::string_view(message).substr(start, end - start)) + '\n';
    return shown + EscapeControlBytes(std::string_view(message).substr(start));
}

}  // namespace

std::string Located(const std::string& file, int line, const std::string& message) {
    if (file.empty()) return message;
    if (line <= 0) return file + ": " + message;
    return file + ":" + std::to_string(line) + ": " + message;
}

void Warn(const std::string& file, int line, const std::string& message) {
    // Located with an empty message already ends in a colon and a space, as in "a:3: "; the bare
    // program name needs them added.
    std::string where = file.empty() ? ProgramName() : Located(EscapeControlBytes(file), line, "");
    if (file.empty()) where += ": ";
    std::cerr << where << "warning: " << EscapeControlBytes(message) << '\n';
}

std::string BadInputMessage(const std::string& programName, const EBadInput& error) {
    std::string message = "error: " + (error.Lines() == MessageLines::Several ? ShownLines(error.Message())
                                                                              : EscapeControlBytes(error.Message()));
    if (error.File().empty()) return programName + ": " + message;
    return Located(EscapeControlBytes(error.File()), error.Line(), message);
}

int RunTool(const std::string& programName, const std::string& usage, int argc, char** argv,
            const std::function<void(const std::vector<std::string>&)>& body) {
    ProgramName() = programName;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        body(arguments);
        // Flushing here brings out a late write failure, such as a full disk, while it can still
        // change the exit code.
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
        // This handler must stand before the one for EError, its base class, or the file and line
        // would be lost.
        std::cerr << BadInputMessage(programName, error) << '\n';
        return 1;
    } catch (const EError& error) {
        std::cerr << programName << ": error: " << EscapeControlBytes(error.Message()) << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << programName << ": error: out of memory\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << programName << ": error: " << EscapeControlBytes(error.what()) << '\n';
        return 1;
    }
}
