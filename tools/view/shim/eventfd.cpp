// Temporary, for the WebAssembly build only: emscripten has no eventfd. Only readers of pipes and
// terminals ask for one, and the page reads its files from memory.
#include <sys/eventfd.h>

#include <cerrno>

extern "C" int eventfd(unsigned int, int) {
    errno = ENOSYS;
    return -1;
}
