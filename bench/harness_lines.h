// What the Verilator harnesses share: the vector-file loop, one vector line in, one result line
// out, CR LF ended, as gatesim writes them; and reading one bit of a model's port.
// usage: harness VECTORS RESULTS LIMIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

// Bit k of a port: a plain integer up to 64 bits, an array of 32-bit words beyond.
template <typename Port>
bool PortBit(const Port& port, size_t k) {
    if constexpr (std::is_integral_v<Port>)
        return (static_cast<uint64_t>(port) >> k) & 1;
    else
        return (port[k / 32] >> (k % 32)) & 1;
}

// runLine(line, length, results) appends the result line of one vector line, CR LF included.
template <typename RunLine>
int DriveLines(int argc, char** argv, RunLine runLine) {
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
    std::vector<char> block(1 << 20);
    std::string pending;
    std::string results;
    size_t count = 0;
    auto run = [&](const char* line, size_t length) {
        if (length > 0 && line[length - 1] == '\r') --length;
        runLine(line, length, results);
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
                run(block.data() + start, k - start);
            } else {
                pending.append(block.data() + start, k - start);
                run(pending.data(), pending.size());
                pending.clear();
            }
            start = k + 1;
        }
        if (count < limit) pending.append(block.data() + start, got - start);
    }
    if (count < limit && !pending.empty()) run(pending.data(), pending.size());
    std::fwrite(results.data(), 1, results.size(), out);
    std::fclose(out);
    std::fclose(in);
    return 0;
}
