#include "platform/file_chooser.h"

#include <editline/readline.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/console.h"
#include "platform/file_system.h"

namespace {

constexpr const char* kPrompt = "soubor s popisem hradlove site: ";

// libedit writes its prompt and echo to the terminal itself and anything it has to complain about
// to standard error, which is therefore pointed at the terminal while it runs.
std::optional<std::string> ReadOnTerminal(FILE* terminal) {
    std::fflush(stderr);
    int savedError = ::dup(STDERR_FILENO);
    ::dup2(::fileno(terminal), STDERR_FILENO);
    rl_instream = stdin;
    rl_outstream = terminal;
    // A space after a completed name would become part of the name.
    rl_completion_append_character = '\0';
    char* line = ::readline(kPrompt);
    std::fflush(terminal);
    if (savedError >= 0) {
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
    }
    if (line == nullptr) return std::nullopt;
    std::string text(line);
    std::free(line);
    return text;
}

}  // namespace

std::optional<std::string> TerminalFileChooser::Choose() {
    std::optional<std::string> name;
    FILE* terminal = ::isatty(STDIN_FILENO) ? std::fopen("/dev/tty", "w") : nullptr;
    if (terminal != nullptr) {
        name = ReadOnTerminal(terminal);
        std::fclose(terminal);
    } else {
        name = input_.ReadLine();
    }
    if (!name || name->empty()) return std::nullopt;
    return AbsoluteFileName(*name);
}

std::string AbsoluteFileName(const std::string& name) {
    std::string expanded = name;
    if (name.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') expanded = std::string(home) + name.substr(1);
    }
    return AbsolutePath(expanded);
}

bool IsExistingFile(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

void EnterFolderOf(const std::string& fileName) {
    std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    // A folder that cannot be entered leaves relative sub-network names failing to open, which
    // reports itself.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) return;
}
