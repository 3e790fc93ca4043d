#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

void GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) {
            int replacement = ::open("/dev/null", O_RDONLY);
            if (replacement >= 0 && replacement != fd) {
                ::dup2(replacement, fd);
                ::close(replacement);
            }
        }
    std::signal(SIGPIPE, SIG_IGN);
}

void EndOnBrokenPipe() { std::signal(SIGPIPE, SIG_DFL); }

std::optional<std::string> EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

namespace {

void* RunWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

// Deeply nested sub-networks recurse as deeply when loaded and evaluated. Stacks are committed
// lazily, so a large one costs only address space; under a limit of address space a smaller one
// still beats the main stack, which is mapped as it grows and can then fail to grow at all.
constexpr int kLargestStackShift = 30, kSmallestStackShift = 20;

}  // namespace

void RunOnLargeStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        for (int shift = kLargestStackShift; !started && shift >= kSmallestStackShift; shift -= 2)
            started = pthread_attr_setstacksize(&attributes, size_t{1} << shift) == 0 &&
                      pthread_create(&thread, &attributes, RunWork, const_cast<std::function<void()>*>(&work)) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (started)
        pthread_join(thread, nullptr);
    else
        work();
}

void WriteToStandardError(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        text.remove_prefix(static_cast<size_t>(written));
    }
}
