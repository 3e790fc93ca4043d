// A pipe inside the process: one thread writes lines into it while a reader of files reads them,
// so that text made on the fly goes through the same reading code as a file.
#pragma once

#include "platform/text_files.h"

struct Pipe {
    FileHandle read;
    FileHandle write;
};

// Throws EInOutError when the system has no pipe to give.
Pipe MakePipe();

// For the thread that writes into a pipe: a write after the reader has gone fails with EPIPE
// instead of ending the process.
void IgnoreBrokenPipeOnThisThread();
