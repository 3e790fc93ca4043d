// What tells one file from another, however it is named.
#pragma once

#include <compare>
#include <cstdint>

// Equal for every name and link of one file, so that a file can be recognised however it is named.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
