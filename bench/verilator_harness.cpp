// Drives the Verilator model of gatesim_top like gatesim runs a net, character k of a line being
// input k. INPUTS and OUTPUTS (the port widths) come from the build command.
#include <cstdint>
#include <string>
#include <type_traits>

#include "Vgatesim_top.h"
#include "harness_lines.h"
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
    for (size_t k = 0; k < OUTPUTS; ++k) out.push_back(PortBit(port, k) ? '1' : '0');
    out += "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    VerilatedContext context;
    Vgatesim_top top{&context};
    int status = DriveLines(argc, argv, [&](const char* line, size_t length, std::string& results) {
        SetInputs(top.i, line, length);
        top.eval();
        AppendOutputs(top.o, results);
    });
    top.final();
    return status;
}
