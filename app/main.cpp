// gatesim: loads a gate network chosen by the user, times the load and prints one result line per
// input vector of its companion ".in" file.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>

#include "app/dialogue.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_chooser.h"

namespace {

// A closed standard stream must not be handed out again by open(): a description file on fd 1
// would receive the results. Read-only /dev/null reads as empty and fails every write.
void GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) {
            int replacement = ::open("/dev/null", O_RDONLY);
            if (replacement >= 0 && replacement != fd) {
                ::dup2(replacement, fd);
                ::close(replacement);
            }
        }
}

std::string ProgramName() {
    char path[4096];
    ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) return "gatesim";
    std::string name(path, static_cast<size_t>(size));
    return name.substr(name.find_last_of('/') + 1);
}

void WriteReport(const EError& error) {
    std::string report = FormatErrorReport(error, ProgramName());
    const char* data = report.data();
    size_t left = report.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

struct Run {
    int exitCode = 1;
};

void RunProgram(Run& run) {
    ConsoleOutput output(STDOUT_FILENO, ::isatty(STDOUT_FILENO) != 0);
    ConsoleInput input(STDIN_FILENO);
    try {
        try {
            std::unique_ptr<FileChooser> chooser = MakeFileChooser(input);
            run.exitCode = RunDialogue(output, input, *chooser);
            output.Flush();
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    } catch (const EError& error) {
        output.FlushQuietly();
        WriteReport(error);
        run.exitCode = 1;
    }
}

void* RunOnThread(void* run) {
    RunProgram(*static_cast<Run*>(run));
    return nullptr;
}

}  // namespace

int main() {
    GuardStandardStreams();
    std::signal(SIGPIPE, SIG_IGN);

    // Deeply nested sub-networks recurse as deeply when loaded and evaluated; a thread with a large,
    // lazily committed stack gives them room. Under a limit of address space a smaller one still
    // beats the main stack, which is mapped as it grows and can then fail to grow at all; only
    // where no thread can be made, run here.
    Run run;
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0)
        for (int shift = 30; !started && shift >= 20; shift -= 2)
            started = pthread_attr_setstacksize(&attributes, size_t{1} << shift) == 0 &&
                      pthread_create(&thread, &attributes, RunOnThread, &run) == 0;
    if (started)
        pthread_join(thread, nullptr);
    else
        RunProgram(run);
    return run.exitCode;
}
