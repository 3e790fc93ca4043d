// dict: fuzz/import.dict
// Fuzz target: gatesim-import's readers. An even first byte makes the rest an ISCAS .bench file, an
// odd one a BLIF file. The text must end in the reader's error (EBadInput) or in a design whose
// description files gatesim loads, that settles in one pass, and whose outputs are those of the
// netlist itself: for every vector of a narrow net, and for 64 of a wide one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>

#include "fuzz/harness.h"
#include "load/loader.h"
#include "tools/common/tool_error.h"
#include "tools/import/bench_reader.h"
#include "tools/import/blif_reader.h"
#include "tools/import/description_writer.h"

namespace {

// A design's gates and pins, beyond which writing it only measures the machine.
constexpr size_t kPinBudget = 4096;

size_t Pins(const Module& module) {
    size_t pins = module.inputs.size() + module.outputs.size();
    for (const Cell& cell : module.cells) pins += 1 + cell.inputs.size() + cell.outputs.size();
    return pins;
}

// The netlist's own outputs for a vector of 0 and 1 per input, cell by cell in passes until every
// net is known: no order of the writer's is trusted.
std::string NetlistLine(const Module& module, const std::string& line) {
    std::vector<int> value(module.nets.size(), -1);
    for (size_t k = 0; k < module.inputs.size(); ++k) value[static_cast<size_t>(module.inputs[k])] = line[k] != '0';
    for (bool changed = true; changed;) {
        changed = false;
        for (const Cell& cell : module.cells) {
            int& out = value[static_cast<size_t>(cell.outputs.at(0))];
            if (out >= 0) continue;
            int ones = 0;
            bool known = true;
            for (int net : cell.inputs) {
                known = known && value[static_cast<size_t>(net)] >= 0;
                ones += value[static_cast<size_t>(net)] == 1;
            }
            if (!known) continue;
            auto all = static_cast<int>(cell.inputs.size());
            switch (cell.kind) {
                case CellKind::And:
                    out = ones == all;
                    break;
                case CellKind::Nand:
                    out = ones != all;
                    break;
                case CellKind::Or:
                    out = ones > 0;
                    break;
                case CellKind::Nor:
                    out = ones == 0;
                    break;
                case CellKind::Xor:
                    out = ones % 2;
                    break;
                case CellKind::Xnor:
                    out = 1 - ones % 2;
                    break;
                case CellKind::Not:
                    out = 1 - ones;
                    break;
                case CellKind::Buffer:
                    out = ones;
                    break;
                case CellKind::Const0:
                    out = 0;
                    break;
                case CellKind::Const1:
                    out = 1;
                    break;
                case CellKind::Instance:
                    Fail("an instance from a reader of flat netlists");
            }
            changed = true;
        }
    }
    std::string result;
    for (int net : module.outputs)
        result += static_cast<char>('0' + (value[static_cast<size_t>(net)] < 0 ? 2 : value[static_cast<size_t>(net)]));
    return result;
}

// The outputs after one pass over the gates in file order, the vector giving every input.
std::string OnePassLine(TNet& net, const std::string& line) {
    for (size_t w = 0; w < net.Values.size(); ++w)
        net.Values[w] = static_cast<int32_t>(w) < net.InputCount ? line[w] != '0' : ValueUnknown;
    for (TGate& gate : net.Gates) gate.Evaluate();
    std::string result;
    for (int32_t j = 0; j < net.OutputCount; ++j) result += static_cast<char>('0' + net.OutputValue(j));
    return result;
}

// Every vector of a net of up to 6 inputs, 64 of a wider one, spread by a generator seeded with the
// input; beside the few vectors of the other targets.
std::vector<std::string> Vectors(size_t width, const uint8_t* data, size_t size) {
    std::vector<std::string> lines = FewVectors(width, data, size);
    uint64_t state = 14695981039346656037u;
    for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 1099511628211u;
    auto next = [&state] {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    };
    size_t count = width <= 6 ? size_t{1} << width : 64;
    for (size_t v = 0; v < count; ++v) {
        std::string line(width, '0');
        uint64_t bits = width <= 6 ? v : next();
        for (size_t k = 0; k < width; ++k) {
            if (k % 64 == 0 && k > 0) bits = next();
            line[k] = bits >> (k % 64) & 1 ? '1' : '0';
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The BLIF reader warns of every directive it skips; random text has plenty.
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool bench = data[0] % 2 == 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    EnterFolder();
    std::remove("t");
    Design design;
    std::vector<WrittenFile> written;
    try {
        design = bench ? ReadBench(text, "f.bench", "f") : ReadBlif(text, "f.blif");
        if (design.modules.size() != 1)
            Fail("a flat netlist read as " + std::to_string(design.modules.size()) + " modules");
        if (Pins(design.modules[0]) > kPinBudget) return 0;
        written = WriteDescriptionFiles(design, "t", false);
    } catch (const EBadInput&) {
        return 0;
    } catch (const EError& error) {
        Fail("the importer ends in " + error.ClassName() + ": " + error.Message());
    } catch (const std::exception& error) {
        Fail(std::string("the importer ends in an exception: ") + error.what());
    }
    const Module& module = design.modules[0];
    if (written.size() != 1) Fail("a flat netlist written as " + std::to_string(written.size()) + " files");

    TNet net;
    try {
        LoadNet(net, "t");
    } catch (const EError& error) {
        Fail("gatesim cannot load what was imported: " + error.ClassName() + ": " + error.Message());
    }
    CheckLoadedNet(net);
    if (static_cast<size_t>(net.InputCount) != module.inputs.size() ||
        static_cast<size_t>(net.OutputCount) != module.outputs.size())
        Fail("the imported net has " + std::to_string(net.InputCount) + " inputs and " +
             std::to_string(net.OutputCount) + " outputs, the netlist " + std::to_string(module.inputs.size()) +
             " and " + std::to_string(module.outputs.size()));
    if (!ResetsAllWires(net)) Fail("an imported net whose wires keep their values");

    std::vector<std::string> lines = Vectors(static_cast<size_t>(net.InputCount), data, size);
    for (const std::string& line : lines) {
        if (line.size() < module.inputs.size()) continue;
        std::string want = NetlistLine(module, line), onePass = OnePassLine(net, line);
        TDynData inputs(module.inputs.size()), outputs(module.outputs.size());
        for (size_t k = 0; k < inputs.size(); ++k) inputs[k] = line[k] != '0';
        EvaluateNet(net, inputs, outputs);
        std::string got;
        for (int32_t value : outputs) got += static_cast<char>('0' + value);
        if (got != want || onePass != want)
            Fail("vector \"" + line.substr(0, 64) + "\": the netlist gives \"" + want.substr(0, 64) + "\", gatesim \"" +
                 got.substr(0, 64) + "\", one pass \"" + onePass.substr(0, 64) + "\"");
    }
    CheckEnginesAgree(net, lines);
    return 0;
}
