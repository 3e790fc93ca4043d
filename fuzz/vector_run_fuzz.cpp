// dict: fuzz/description.dict
// Fuzz target: a vector file read by the program's vector reader and settled by the reference and
// by the compiled engine, which must agree on every line. The input is the vector file, then the
// top description and up to three sub-network files, cut at lines "=====".
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "app/vector_lines.h"
#include "fuzz/harness.h"
#include "load/loader.h"
#include "platform/text_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string_view> parts = SplitParts(data, size, 5);
    std::vector<std::string_view> files(parts.begin() + 1, parts.end());
    if (!WithinGateBudget(files)) return 0;
    WriteDescriptionTree(files);

    WriteFile("t.in", parts[0]);
    // Small blocks put line ends and Ctrl-Z across block boundaries.
    VectorLines vectors(FileHandle(OpenForReading("t.in")), size == 0 ? 1 : 1 + data[0] % 7);
    std::vector<std::string> lines;
    std::string_view line;
    while (vectors.Next(line)) lines.emplace_back(line);
    if (lines != ModelVectorLines(parts[0])) Fail("vector lines differ from the model");

    if (files.empty()) return 0;
    TNet net;
    if (!LoadAndCheck(net)) return 0;
    CheckEnginesAgree(net, lines);
    return 0;
}
