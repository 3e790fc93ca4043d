// dict: fuzz/description.dict
// Fuzz target: gatesim's command line, run in this process as "gatesim t - --threads N -o out" with
// the vector file on standard input through a pipe, and again with --threads 1. The input is one
// byte of options (bits 0-2: N - 1, bit 3: --crlf, bit 7: a writer thread, bits 4-6: the size of
// its writes), then the vector file and a description tree, cut at lines "=====" as in
// vector_run_fuzz. Aborts when the two runs differ in exit code, standard error or the bytes of
// out; when a run ends with a code other than 0 or 1, with 1 and an out, or with other than one
// error line; or when out is not the reference's result lines.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "fuzz/harness.h"

extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

// Standard error of the runs goes to a file without a name, to be checked; what a sanitizer or
// libFuzzer reports still goes to the real one.
int realError = -1, captured = -1;
volatile sig_atomic_t capturing = 0, alarmed = 0;
struct sigaction before[NSIG];

void Forward(int signal, siginfo_t* info, void* context) {
    const struct sigaction& old = before[signal];
    if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction) old.sa_sigaction(signal, info, context);
    } else if (old.sa_handler == SIG_DFL) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    } else if (old.sa_handler != SIG_IGN) {
        old.sa_handler(signal);
    }
}

// libFuzzer's timer and crash handlers print to standard error before the process ends.
void OnSignal(int signal, siginfo_t* info, void* context) {
    int error = errno;
    ::dup2(realError, STDERR_FILENO);
    if (signal == SIGALRM) alarmed = 1;
    Forward(signal, info, context);
    if (signal == SIGALRM && capturing) ::dup2(captured, STDERR_FILENO);
    errno = error;
}

void SetUp() {
    realError = ::dup(STDERR_FILENO);
    captured = ::memfd_create("gatesim-stderr", MFD_CLOEXEC);
    if (realError < 0 || captured < 0) Fail("no copy of standard error");
    if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(realError)));
    for (int signal : {SIGALRM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction action {};
        action.sa_sigaction = OnSignal;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &before[signal]);
    }
    // A run that does not read all its standard input leaves the writer an EPIPE, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
}

struct Run {
    int code = 0;
    std::string errors;
    bool out = false;
    std::string outBytes;
    // A timer signal came during the run: while its handler wrote to the real standard error, a
    // line of the run's other threads may have gone there too.
    bool alarmed = false;
};

std::string ReadAll(const char* name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Feeds the vector bytes to standard input through a pipe: all of them before the run where chunk
// is 0 and they fit (a thread costs milliseconds to start and end on a busy machine), otherwise
// from a writer thread in writes of chunk bytes, so that reads return parts of lines.
Run RunGatesim(std::string_view vectors, unsigned threads, bool crlf, size_t chunk) {
    std::remove("out");
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) Fail("no pipe");
    int input = ::dup(STDIN_FILENO);
    ::dup2(pipe[0], STDIN_FILENO);
    ::close(pipe[0]);
    auto feed = [&vectors](int fd, size_t size) {
        for (size_t at = 0; at < vectors.size();) {
            ssize_t wrote = ::write(fd, vectors.data() + at, std::min(size, vectors.size() - at));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;  // the run has stopped reading
            at += static_cast<size_t>(wrote);
        }
        ::close(fd);
    };
    std::thread writer;
    if (chunk == 0 && vectors.size() <= static_cast<size_t>(::fcntl(pipe[1], F_GETPIPE_SZ)))
        feed(pipe[1], vectors.size());
    else
        writer = std::thread(feed, pipe[1], chunk == 0 ? 4096 : chunk);

    std::string count = std::to_string(threads);
    std::vector<const char*> arguments = {"gatesim", "t", "-", "--threads", count.c_str(), "-o", "out", "-q"};
    if (crlf) arguments.push_back("--crlf");
    arguments.push_back(nullptr);
    if (::ftruncate(captured, 0) != 0 || ::lseek(captured, 0, SEEK_SET) != 0) Fail("standard error cannot be captured");
    alarmed = 0;
    ::dup2(captured, STDERR_FILENO);
    capturing = 1;
    Run run;
    run.code = RunCommandLine(static_cast<int>(arguments.size()) - 1, const_cast<char**>(arguments.data()));
    capturing = 0;
    ::dup2(realError, STDERR_FILENO);
    run.alarmed = alarmed;

    // Closing the pipe's last read end ends a write the run left waiting.
    ::dup2(input, STDIN_FILENO);
    ::close(input);
    if (writer.joinable()) writer.join();
    off_t length = ::lseek(captured, 0, SEEK_CUR);
    run.errors.resize(static_cast<size_t>(std::max<off_t>(length, 0)));
    if (::pread(captured, run.errors.data(), run.errors.size(), 0) != static_cast<ssize_t>(run.errors.size()))
        Fail("standard error of the run cannot be read back");
    struct stat status {};
    run.out = ::stat("out", &status) == 0;
    if (run.out) run.outBytes = ReadAll("out");
    return run;
}

std::string Shown(const std::string& bytes) {
    return "\"" + bytes.substr(0, 200) + (bytes.size() > 200 ? "...\"" : "\"");
}

// What one run must leave, whatever the input.
void CheckRun(const Run& run, unsigned threads) {
    std::string which = "with --threads " + std::to_string(threads) + ": ";
    if (run.code != 0 && run.code != 1)
        Fail(which + "exit code " + std::to_string(run.code) + ", errors " + Shown(run.errors));
    if (run.code == 1 && run.out) Fail(which + "a failed run left out behind");
    if (run.code == 0 && !run.out) Fail(which + "a run that succeeded left no out");
    if (run.alarmed) return;
    bool oneLine = run.errors.rfind("gatesim: error: ", 0) == 0 && run.errors.find('\n') == run.errors.size() - 1;
    if (run.code == 0 ? !run.errors.empty() : !oneLine) Fail(which + "standard error " + Shown(run.errors));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static bool setUp = (SetUp(), true);
    (void)setUp;
    unsigned threads = 1 + (data[0] & 7);
    bool crlf = data[0] & 8;
    size_t chunk = data[0] >> 7 ? size_t{16} << (data[0] >> 4 & 7) : 0;
    std::vector<std::string_view> parts = SplitParts(data + 1, size - 1, 5);
    std::vector<std::string_view> files(parts.begin() + 1, parts.end());
    if (files.empty() || !WithinGateBudget(files)) return 0;
    WriteDescriptionTree(files);
    // The out of the input before is no sub-network file of this one.
    std::remove("out");

    TNet net;
    bool loads = LoadAndCheck(net);
    std::string expected = loads ? ReferenceResults(net, ModelVectorLines(parts[0]), crlf ? "\r\n" : "\n") : "";

    Run many = RunGatesim(parts[0], threads, crlf, chunk);
    CheckRun(many, threads);
    Run one = RunGatesim(parts[0], 1, crlf, chunk);
    CheckRun(one, 1);
    std::string runs = " with --threads " + std::to_string(threads) + " and 1: ";
    if (many.code != one.code)
        Fail("exit codes" + runs + std::to_string(many.code) + " and " + std::to_string(one.code));
    if (many.outBytes != one.outBytes) Fail("out" + runs + Shown(many.outBytes) + " and " + Shown(one.outBytes));
    if (!many.alarmed && !one.alarmed && many.errors != one.errors)
        Fail("standard error" + runs + Shown(many.errors) + " and " + Shown(one.errors));
    if (many.code != (loads ? 0 : 1))
        Fail("exit code " + std::to_string(many.code) + " for a net that " + (loads ? "loads" : "does not load") +
             ", errors " + Shown(many.errors));
    if (loads && many.outBytes != expected) Fail("out " + Shown(many.outBytes) + ", the reference " + Shown(expected));
    return 0;
}
