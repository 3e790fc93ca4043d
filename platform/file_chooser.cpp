#include "platform/file_chooser.h"

#include <editline/readline.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/console.h"
#include "platform/control_bytes.h"
#include "platform/file_system.h"

namespace {

constexpr const char* kPrompt = "soubor s popisem hradlove site: ";

// The terminal the prompt is on, for the handler below; -1 while there is no prompt.
volatile std::sig_atomic_t promptTerminal = -1;

// Ctrl-C at the prompt ends gatesim as before, but off a fresh line, so that what the shell or make
// writes next does not stand after the prompt. libedit has given the terminal back its usual mode
// before it passes the signal on to here.
extern "C" void EndOffTheLine(int signal) {
    if (promptTerminal >= 0) {
        ssize_t ignored = ::write(promptTerminal, "\n", 1);
        (void)ignored;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// libedit's own completion would insert a name quoted as a shell reads it ("x\ y.txt"), which names
// no file here, and list the candidates raw, control bytes and all. Its file-name matches are the
// names themselves; the ones listed for a choice (all but the first, the text to insert) are shown
// with their control bytes escaped.
char** CompleteFileName(const char* text, int, int) {
    char** matches = rl_completion_matches(text, rl_filename_completion_function);
    if (matches == nullptr || matches[1] == nullptr) return matches;
    for (size_t i = 1; matches[i] != nullptr; ++i) {
        std::string shown = EscapeControlBytes(matches[i]);
        char* copy = shown == matches[i] ? nullptr : ::strdup(shown.c_str());
        if (copy == nullptr) continue;
        std::free(matches[i]);
        matches[i] = copy;
    }
    return matches;
}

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
    promptTerminal = ::fileno(terminal);
    struct sigaction interrupt {}, before {};
    interrupt.sa_handler = EndOffTheLine;
    sigemptyset(&interrupt.sa_mask);
    ::sigaction(SIGINT, &interrupt, &before);
    rl_attempted_completion_function = CompleteFileName;
    // The whole line is one name: spaces, semicolons and quotes belong to it.
    static char lineEndOnly[] = "\n";
    rl_basic_word_break_characters = lineEndOnly;
    rl_completer_word_break_characters = lineEndOnly;
    char* line = ::readline(kPrompt);
    ::sigaction(SIGINT, &before, nullptr);
    promptTerminal = -1;
    // Ctrl-D leaves the cursor after the prompt, or after the ^D the terminal shows.
    if (line == nullptr) std::fputs("\n", terminal);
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
