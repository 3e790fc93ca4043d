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
    auto width = static_cast<size_t>(net.InputCount);
    std::string mixed;
    for (size_t k = 0; k < width; ++k) mixed += (data[k % size] >> (k % 8)) & 1 ? '1' : '0';
    CheckEnginesAgree(net, {std::string(width, '0'), std::string(width, '1'), mixed, mixed.substr(0, width / 2), ""});
    return 0;
}
