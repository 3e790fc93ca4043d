// Temporary, for the WebAssembly build only: a page runs on one thread, and sched_getaffinity does
// not link under emscripten. With one processor the loader never shares a file out.
#include "platform/processors.h"

size_t UsableProcessors() { return 1; }
