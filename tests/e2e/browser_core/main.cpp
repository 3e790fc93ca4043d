// The full adder loaded from bytes in memory and settled by EvaluateNet, built as a view in a
// browser builds the core: with emscripten's library, and with the system seam and the errors'
// constructors of a system without threads or huge pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "load/loader.h"
#include "sim/system.h"

size_t UsableProcessors() { return 1; }
void AdviseHugePages(const void*, size_t) {}
void PopulatePages(const void*, size_t) {}
void* MapZeroedPages(size_t bytes) { return std::calloc(bytes, 1); }
void FreePages(void* memory, size_t) { std::free(memory); }
StackUse CurrentStackUse() { return {0, SIZE_MAX}; }

EError::EError(std::string className, std::string message)
    : className_(std::move(className)), message_(std::move(message)), address_(0) {}
EFOpenError::EFOpenError(const std::string& fullPath, int systemError)
    : EError("EFOpenError", "Cannot open file \"" + fullPath + "\". " + std::strerror(systemError)),
      systemError_(systemError) {}

// For the description line splitter, which still lives in platform/text_files.cpp: bytes in
// memory never fail to be read.
[[noreturn]] void ThrowInOutError(int) { std::abort(); }

int main() {
    const char* halfAdder =
        "<net>\n<input id='a'>\n<input id='b'>\n<gate type='xor'>\n<input id='a'>\n<input id='b'>\n"
        "<output id='s'>\n</gate>\n<gate type='and'>\n<input id='a'>\n<input id='b'>\n<output id='c'>\n"
        "</gate>\n<output id='s'>\n<output id='c'>\n</net>\n";
    const char* fullAdder =
        "<net>\r\n<input id='x'>\r\n<input id='y'>\r\n<input id='cin'>\r\n"
        "<gate type='ha.txt'>\r\n<input id='x'>\r\n<input id='y'>\r\n<output id='s1'>\r\n<output id='c1'>\r\n"
        "</gate>\r\n<gate type='ha.txt'>\r\n<input id='s1'>\r\n<input id='cin'>\r\n<output id='sum'>\r\n"
        "<output id='c2'>\r\n</gate>\r\n<gate type='or'>\r\n<input id='c1'>\r\n<input id='c2'>\r\n"
        "<output id='cout'>\r\n</gate>\r\n<output id='sum'>\r\n<output id='cout'>\r\n</net>\r\n";
    FilesInMemory files;
    files.Add("ha.txt", halfAdder);
    TNet net;
    LoadNet(net, "fa.txt", fullAdder, files);
    for (int vector = 0; vector < 8; ++vector) {
        TDynData inputs = {vector & 1, (vector >> 1) & 1, (vector >> 2) & 1}, outputs(2);
        EvaluateNet(net, inputs, outputs);
        std::printf("%d%d%d %d%d\n", inputs[0], inputs[1], inputs[2], outputs[0], outputs[1]);
    }
    TNet broken;
    try {
        LoadNet(broken, "top.txt", "<net>\n<gate type='nothere.txt'>\n", files);
    } catch (const EError& error) {
        std::printf("%s: %s\n", error.ClassName().c_str(), error.Message().c_str());
    }
}
