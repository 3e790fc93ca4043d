/*
 * Runs other programs for the tools and provides what goes with that: a temporary folder,
 * whole-file reading and writing, and descriptors to hand to a child. RunChild forks, redirects
 * the standard streams in the child and waits for its end. The descriptors opened here are
 * close-on-exec, so a program gets them only as the streams RunChild duplicates.
 */
#include "tools/common/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/common/output_files.h"
#include "tools/common/tool_error.h"

int RunChild(const std::vector<std::string>& arguments, const ChildOptions& options) {
    // The pointers borrow the strings of arguments, and execvp needs the closing null.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec closes it empty.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        // Without a given input the child reads an empty one instead of the tool's own. An output
        // left negative is inherited. The copies dup2 makes stay open across exec.
        int input = options.stdinFd >= 0 ? options.stdinFd : ::open("/dev/null", O_RDONLY);
        if (input >= 0 && input != 0) ::dup2(input, 0);
        if (options.stdoutFd >= 0 && options.stdoutFd != 1) ::dup2(options.stdoutFd, 1);
        if (options.stderrFd >= 0 && options.stderrFd != 2) ::dup2(options.stderrFd, 2);
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) {
            // Saved at once, before another call can change errno. _exit then skips the exit
            // handlers and stream buffers copied from the parent.
            int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execvp(argv[0], argv.data());
        int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    // Waits until exec succeeds, which gives 0 bytes, or an error number arrives. The parent's
    // write end has to be closed by now, or the end would never be seen.
    ssize_t got = ::read(report[0], &childError, sizeof childError);
    ::close(report[0]);
    int status = 0;
    // The child is collected even after a failed exec, so no zombie remains.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tells a program that did not start, -1, from one that itself exits with 127.
    if (got == static_cast<ssize_t>(sizeof childError)) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Signal 9 gives 137, as in a shell.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

TemporaryFolder::TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/gatesim-tool-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw EBadInput("", 0, "cannot create a temporary folder: " + std::string(std::strerror(errno)));
    path_ = buffer.data();
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) throw EBadInput(name, 0, "cannot open: " + std::string(std::strerror(errno)));
    std::ostringstream text;
    text << file.rdbuf();
    // The input stream is tested, not text, because inserting an empty file sets the fail bit of
    // text; such a file gives an empty string.
    if (file.bad()) throw EBadInput(name, 0, "cannot read");
    return text.str();
}

void WriteWholeFile(const std::string& name, const std::string& text) {
    OutputFiles file;
    file.Write(name, text);
    file.Commit();
}

FileHandle OpenForChildOutput(const std::string& name, unsigned permissions) {
    // For "-" the handle gets a duplicate, separate from the tool's own standard output.
    int fd = name == "-" ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                         : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
    if (fd < 0) throw EBadInput(name, 0, "cannot write: " + std::string(std::strerror(errno)));
    return FileHandle(fd);
}

FileHandle OpenForChildInput(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EBadInput(name, 0, "cannot open: " + std::string(std::strerror(errno)));
    return FileHandle(fd);
}
