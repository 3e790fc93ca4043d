// Drives the Verilator model of gatesim_top like gatesim runs a net: one vector line in, one result
// line out (CR LF ended), character k of a line being input k.
// usage: harness VECTORS RESULTS LIMIT
// INPUTS and OUTPUTS (the port widths) come from the build command.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "Vgatesim_top.h"
#include "verilated.h"

namespace {

template <typename Port>
void SetInputs(Port& port, const char* line, size_t length) {
    if constexpr (std::is_integral_v<Port>) {
        uint64_t value = 0;
        for (size_t k = 0; k < INPUTS && k < length; ++k) value |= static_cast<uint64_t>(line[k] != '0') << k;
        port = static_cast<Port>(value);
    } else {
        for (size_t word = 0; word * 32 < INPUTS; ++word) {
            uint32_t value = 0;
            for (size_t bit = 0; bit < 32 && word * 32 + bit < INPUTS && word * 32 + bit < length; ++bit)
                value |= static_cast<uint32_t>(line[word * 32 + bit] != '0') << bit;
            port[word] = value;
        }
    }
}

template <typename Port>
void AppendOutputs(const Port& port, std::string& out) {
    for (size_t k = 0; k < OUTPUTS; ++k) {
        bool bit;
        if constexpr (std::is_integral_v<Port>)
            bit = (static_cast<uint64_t>(port) >> k) & 1;
        else
            bit = (port[k / 32] >> (k % 32)) & 1;
        out.push_back(bit ? '1' : '0');
    }
    out += "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VECTORS RESULTS LIMIT\n", argv[0]);
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) {
        std::perror("harness");
        return 1;
    }
    size_t limit = std::strtoull(argv[3], nullptr, 10);
    VerilatedContext context;
    Vgatesim_top top{&context};

    std::vector<char> block(1 << 20);
    std::string pending;
    std::string results;
    size_t count = 0;
    auto runLine = [&](const char* line, size_t length) {
        if (length > 0 && line[length - 1] == '\r') --length;
        SetInputs(top.i, line, length);
        top.eval();
        AppendOutputs(top.o, results);
        if (results.size() >= (1 << 20)) {
            std::fwrite(results.data(), 1, results.size(), out);
            results.clear();
        }
        ++count;
    };
    size_t got;
    while (count < limit && (got = std::fread(block.data(), 1, block.size(), in)) > 0) {
        size_t start = 0;
        for (size_t k = 0; k < got && count < limit; ++k) {
            if (block[k] != '\n') continue;
            if (pending.empty()) {
                runLine(block.data() + start, k - start);
            } else {
                pending.append(block.data() + start, k - start);
                runLine(pending.data(), pending.size());
                pending.clear();
            }
            start = k + 1;
        }
        if (count < limit) pending.append(block.data() + start, got - start);
    }
    if (count < limit && !pending.empty()) runLine(pending.data(), pending.size());
    std::fwrite(results.data(), 1, results.size(), out);
    top.final();
    std::fclose(out);
    std::fclose(in);
    return 0;
}
