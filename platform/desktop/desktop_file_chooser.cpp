/*
 * Runs the separate dialog program and turns its exit status and output into a file name.
 * FindDesktopChooser looks for that program. Choose has RunChooser spawn it with the write end of
 * a pipe as its standard output, read the pipe to its end and reap the child. A well-formed choice
 * or a cancellation is final; other outcomes pass the question to fallback_.
 */
#include "platform/desktop/desktop_file_chooser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/desktop/chooser_status.h"
#include "platform/file_system.h"

extern char** environ;

namespace {

constexpr const char* kChooserName = "gatesim-choose";

struct ChooserRun {
    int waitStatus = 0;
    std::string output;
};

class SpawnSettings {
public:
    explicit SpawnSettings(int outputFd) {
        posix_spawn_file_actions_init(&actions_);
        // The dialog must neither consume the Enter presses meant for gatesim nor write anything
        // but its answer where gatesim's user would see it.
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The copy dup2 makes lacks the close-on-exec flag that pipe2 set, so it stays open in the
        // dialog program while the original descriptors close.
        posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // gatesim ignores SIGPIPE and may block signals; the dialog starts with the defaults.
        posix_spawnattr_init(&attributes_);
        sigset_t signals;
        sigemptyset(&signals);
        // The mask is taken while the set is still empty, so nothing starts blocked; SIGPIPE joins
        // the set only for the defaults.
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

std::optional<ChooserRun> RunChooser(const std::string& program) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    pid_t child = 0;
    int spawnError = 0;
    {
        SpawnSettings settings(pipeFds[1]);
        std::string argument0 = program;
        char* arguments[] = {argument0.data(), nullptr};
        spawnError = ::posix_spawn(&child, program.c_str(), settings.Actions(),
                                   settings.Attributes(), arguments, environ);
    }
    ::close(pipeFds[1]);
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }

    ChooserRun run;
    char buffer[4096];
    // End of file comes only once every write end is closed, which is why the parent gave up its
    // own above. The pipe is drained before waitpid, since a child blocked on a full pipe would
    // never exit.
    for (;;) {
        ssize_t size = ::read(pipeFds[0], buffer, sizeof buffer);
        if (size < 0 && errno == EINTR) continue;
        if (size <= 0) break;
        run.output.append(buffer, static_cast<size_t>(size));
    }
    ::close(pipeFds[0]);
    while (::waitpid(child, &run.waitStatus, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    return run;
}

}  // namespace

std::optional<std::string> DesktopFileChooser::Choose() {
    if (std::optional<ChooserRun> run = RunChooser(program_); run && WIFEXITED(run->waitStatus)) {
        int status = WEXITSTATUS(run->waitStatus);
        // Cancelling is the user's answer, so the fallback must not ask again.
        if (status == chooser_status::kCancelled) return std::nullopt;
        const std::string& output = run->output;
        // The closing LF shows that the path arrived whole, and a size above 1 that something
        // stands before it: a bare LF goes to the fallback.
        if (status == chooser_status::kChosen && output.size() > 1 && output.back() == '\n')
            return AbsoluteFileName(output.substr(0, output.size() - 1));
    }
    return fallback_->Choose();
}

std::optional<std::string> FindDesktopChooser() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to the empty string counts as unset.
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
        return std::nullopt;
    std::optional<std::string> self = OwnExecutablePath();
    if (!self) return std::nullopt;
    // Keeps the trailing slash, so names can be appended directly: /usr/bin/gatesim gives
    // /usr/bin/.
    std::string folder = self->substr(0, self->find_last_of('/') + 1);
    // Beside the program in the build folder; where an installation puts its helpers, found from
    // the program's own folder so that a tree installed under any prefix, or unpacked anywhere,
    // runs its own helper.
    for (const std::string& program : {folder + kChooserName,
                                       folder + GATESIM_CHOOSER_FROM_PROGRAM + "/" + kChooserName})
        if (::access(program.c_str(), X_OK) == 0) return program;
    return std::nullopt;
}
