// dict: fuzz/description.dict
// Fuzz target: a top description and up to three sub-network files that may name each other, cut
// from the input, loaded and settled. Every fault must be one of the program's errors.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "load/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string_view> files = SplitParts(data, size, 4);
    if (!WithinGateBudget(files)) return 0;
    WriteDescriptionTree(files);
    TNet net;
    if (!LoadAndCheck(net)) return 0;
    CheckObservedLoad(net);
    CheckShardedLoad(net, data, size);
    CheckEnginesAgree(net, FewVectors(static_cast<size_t>(net.InputCount), data, size));
    return 0;
}
