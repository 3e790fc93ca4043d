// Drives the Verilator models of a net cut into parts (parts.h, from verilog_export): each vector
// sets the primary inputs in one array of wire values, then every part in turn takes the wires it
// reads from the array, settles, and puts back the wires it hands on.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "harness_lines.h"
#include "parts.h"
#include "verilated.h"

namespace {

template <typename Port>
void Gather(Port& port, const std::vector<uint8_t>& wires, const int32_t* list, size_t count) {
    if constexpr (std::is_integral_v<Port>) {
        uint64_t value = 0;
        for (size_t k = 0; k < count; ++k) value |= uint64_t{wires[static_cast<size_t>(list[k])]} << k;
        port = static_cast<Port>(value);
    } else {
        for (size_t word = 0; word * 32 < count; ++word) {
            uint32_t value = 0;
            for (size_t bit = 0; bit < 32 && word * 32 + bit < count; ++bit)
                value |= uint32_t{wires[static_cast<size_t>(list[word * 32 + bit])]} << bit;
            port[word] = value;
        }
    }
}

template <typename Port>
void Scatter(const Port& port, std::vector<uint8_t>& wires, const int32_t* list, size_t count) {
    for (size_t k = 0; k < count; ++k) wires[static_cast<size_t>(list[k])] = PortBit(port, k);
}

}  // namespace

int main(int argc, char** argv) {
    VerilatedContext context;
#define GATESIM_MODEL(p) Vpart_##p part##p{&context};
    GATESIM_PARTS(GATESIM_MODEL)
    std::vector<uint8_t> wires(kWires, 0);
    int status = DriveLines(argc, argv, [&](const char* line, size_t length, std::string& results) {
        for (size_t k = 0; k < kInputs; ++k) wires[k] = k < length && line[k] != '0';
#define GATESIM_RUN(p)                                        \
    Gather(part##p.i, wires, kIn##p, std::size(kIn##p));      \
    part##p.eval();                                           \
    Scatter(part##p.o, wires, kOut##p, std::size(kOut##p));
        GATESIM_PARTS(GATESIM_RUN)
        for (int32_t wire : kResults) results.push_back(wires[static_cast<size_t>(wire)] ? '1' : '0');
        results += "\r\n";
    });
#define GATESIM_FINAL(p) part##p.final();
    GATESIM_PARTS(GATESIM_FINAL)
    return status;
}
