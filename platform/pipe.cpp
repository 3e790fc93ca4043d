#include "platform/pipe.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/error.h"

Pipe MakePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) ThrowInOutError(errno);
    Pipe pipe{FileHandle(ends[0]), FileHandle(ends[1])};
    // A larger buffer means fewer switches between the writer and the reader; where the system
    // refuses, the default one serves.
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    return pipe;
}

void IgnoreBrokenPipeOnThisThread() {
    // A SIGPIPE raised by this thread's write stays pending while blocked, and the write fails
    // with EPIPE; the signal goes with the thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
