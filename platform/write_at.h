// Bytes written at a place in a file that was written before, for a header whose figures are
// known only once the rest is written.
#pragma once

#include <cstdint>
#include <string_view>

// Throws EInOutError when the bytes cannot all be written there.
void WriteFullyAt(int fd, uint64_t offset, std::string_view bytes);
