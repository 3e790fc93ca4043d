/*
 * Removes a half-made file and, if asked, writes a last line when SIGTERM, SIGINT or SIGHUP ends
 * the program. HandleStopSignals prepares the text and installs OnStop; RemoveOnStop and
 * KeepOnStop say whether a file is pending.
 */
#include "tools/common/stop_signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// Read by the handler: only plain bytes and sig_atomic_t flags, each written before it is set.
char pendingName[4096];
volatile std::sig_atomic_t pendingNamed = 0;
volatile std::sig_atomic_t endsWithLine = 0;
volatile std::sig_atomic_t lineWritten = 0;
char head[200], tail[200];
size_t headLength = 0, tailLength = 0;

void OnStop(int signal) {
    if (pendingNamed) ::unlink(pendingName);
    if (!endsWithLine) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        // The signal is held back while its handler runs, so the raised one ends the program only
        // after this return.
        return;
    }
    // The program has already written its closing line, so a second one is left out.
    if (lineWritten) ::_exit(1);
    // Only async-signal-safe calls here: the line is put together by hand.
    char line[sizeof head + sizeof tail + 4];
    size_t length = headLength;
    std::memcpy(line, head, length);
    // Signal 15 gives '1' and '5', signal 2 just '2'.
    if (signal >= 10) line[length++] = static_cast<char>('0' + signal / 10 % 10);
    line[length++] = static_cast<char>('0' + signal % 10);
    std::memcpy(line + length, tail, tailLength);
    length += tailLength;
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
    ::_exit(1);
}

}  // namespace

void HandleStopSignals(StopEnding ending, const std::string& lineHead, const std::string& lineTail) {
    headLength = std::min(lineHead.size(), sizeof head);
    std::memcpy(head, lineHead.data(), headLength);
    tailLength = std::min(lineTail.size(), sizeof tail);
    std::memcpy(tail, lineTail.data(), tailLength);
    endsWithLine = ending == StopEnding::WithLine ? 1 : 0;
    // Installed last, since OnStop reads the texts and endsWithLine.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, OnStop);
}

void RemoveOnStop(const std::string& name) {
    // A name that does not fit with its closing zero is not recorded: a shortened one could name
    // another file.
    if (name.size() >= sizeof pendingName) return;
    std::memcpy(pendingName, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingNamed = 1;
}

void KeepOnStop() { pendingNamed = 0; }

void StopLineWritten() { lineWritten = 1; }
