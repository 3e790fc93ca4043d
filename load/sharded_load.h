// The loader's reading of a large description on several threads: the lines of a stretch of the
// file are tokenized side by side, the wire names are resolved in tables cut apart by hash, each
// owned by one thread, and the new names are numbered in file order after each stretch, so that
// the net is the one the single reading gives, wire for wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "load/description_files.h"
#include "sim/net.h"

class PageWarmer;

// Loads the file of a sub-network gate of this type: its net, and its nesting depth in depth.
using SubNetLoader = std::function<std::unique_ptr<TNet>(std::string_view type, size_t& depth)>;

struct ShardedLoadShape {
    size_t threads = 2;  // the calling thread among them; also the number of name tables
    size_t stretchBytes = size_t{4} << 20;
    uint64_t fileBytes = 0;  // for sizing the tables once, from the first stretch
};

// Fills a fresh net from the description's lines, sub-network gates loaded in file order through
// subNet, and returns the net's nesting depth. Reads the file from its start; throws what reading
// it and subNet throw. The warmer, when given, faults in the gate arrays' pages ahead.
size_t LoadSharded(TNet& net, std::unique_ptr<FileBytes> file, const ShardedLoadShape& shape, const SubNetLoader& subNet,
                   PageWarmer* warmer);
