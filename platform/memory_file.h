// Bytes held in memory behind a file descriptor, for the readers that take a file: text that a
// program already holds is read by the same reader, with the same rules, as a file on disk.
#pragma once

#include <string_view>

#include "platform/text_files.h"

// A file of the bytes, read from its start. Throws EInOutError when the system cannot make one.
FileHandle MemoryFile(std::string_view bytes);
