// Writes a loaded description as Verilog for the peer simulators, with an Icarus testbench that
// reads the vector file and writes result lines like gatesim's.
// Only nets whose one settling equals the pass simulation are written: acyclic, one driver per
// wire, every read wire driven, sub-network gates that match their sub-nets. Anything else is
// refused, since a peer's figures would then measure a different circuit.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "load/loader.h"
#include "platform/error.h"
#include "sim/net.h"

namespace {

class ENotExportable : public std::runtime_error {
public:
    explicit ENotExportable(const std::string& why) : std::runtime_error(why) {}
};

std::string WireName(const TNet& net, int32_t wire) {
    std::string name = wire < net.InputCount ? "i[" : "w";
    name += std::to_string(wire);
    if (wire < net.InputCount) name += ']';
    return name;
}

// Checks the conditions under which one settling gives the pass simulation's result, and returns
// the gates in an order where every gate comes after the drivers of the wires it reads.
std::vector<int32_t> Check(const TNet& net) {
    if (static_cast<size_t>(net.WireCount) != net.Values.size()) throw ENotExportable("a net keeps wire values");
    if (net.InputCount <= 0 || net.OutputCount <= 0) throw ENotExportable("a net without inputs or outputs");
    size_t wires = static_cast<size_t>(net.WireCount);
    std::vector<int32_t> driver(wires, -1);
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        if (gate.Kind == gkSubNet) {
            if (gate.InputCount != gate.SubNet->InputCount || gate.OutputCount != gate.SubNet->OutputCount)
                throw ENotExportable("a sub-network gate that does not match its sub-net");
        } else if (gate.OutputCount != 1 || gate.InputCount < 1 || (gate.Kind == gkNot && gate.InputCount != 1)) {
            throw ENotExportable("a gate with an unusual number of wires");
        }
        for (int32_t k = 0; k < gate.OutputCount; ++k) {
            int32_t wire = gate.Output(k);
            if (wire < net.InputCount) throw ENotExportable("a gate drives a primary input");
            if (driver[static_cast<size_t>(wire)] >= 0) throw ENotExportable("a wire with two drivers");
            driver[static_cast<size_t>(wire)] = static_cast<int32_t>(g);
        }
    }
    auto driven = [&](int32_t wire) { return wire >= 0 && (wire < net.InputCount || driver[static_cast<size_t>(wire)] >= 0); };
    for (const TGate& gate : net.Gates)
        for (int32_t k = 0; k < gate.InputCount; ++k)
            if (!driven(gate.Input(k))) throw ENotExportable("a gate reads a wire that nothing drives");
    for (int32_t j = 0; j < net.OutputCount; ++j)
        if (!driven(net.Outputs[static_cast<size_t>(j)])) throw ENotExportable("an output that nothing drives");

    // Kahn's order over gates: whatever remains unordered lies on a loop.
    std::vector<int32_t> waiting(net.Gates.size(), 0);
    std::vector<std::vector<int32_t>> readers(wires);
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        for (int32_t k = 0; k < gate.InputCount; ++k) {
            int32_t wire = gate.Input(k);
            if (wire >= net.InputCount) {
                ++waiting[g];
                readers[static_cast<size_t>(wire)].push_back(static_cast<int32_t>(g));
            }
        }
    }
    std::vector<int32_t> order;
    for (size_t g = 0; g < net.Gates.size(); ++g)
        if (waiting[g] == 0) order.push_back(static_cast<int32_t>(g));
    for (size_t next = 0; next < order.size(); ++next) {
        const TGate& gate = net.Gates[static_cast<size_t>(order[next])];
        for (int32_t k = 0; k < gate.OutputCount; ++k)
            for (int32_t reader : readers[static_cast<size_t>(gate.Output(k))])
                if (--waiting[static_cast<size_t>(reader)] == 0) order.push_back(reader);
    }
    if (order.size() != net.Gates.size()) throw ENotExportable("a loop of gates");
    return order;
}

// One module per distinct net structure: the many copies of one sub-network file become one module.
class Exporter {
public:
    explicit Exporter(std::ostream& out) : out_(out) {}

    std::string ModuleOf(const TNet& net, bool top) {
        if (auto known = byNet_.find(&net); known != byNet_.end()) return known->second;
        std::vector<int32_t> order = Check(net);
        if (top) topOrder_ = std::move(order);
        std::vector<std::string> children;
        std::string key;
        auto addNumber = [&key](int64_t number, char after) {
            key += std::to_string(number);
            key += after;
        };
        addNumber(net.InputCount, ';');
        addNumber(net.WireCount, ';');
        for (const TGate& gate : net.Gates) {
            addNumber(gate.Kind, ':');
            if (gate.SubNet) key += ModuleOf(*gate.SubNet, false);
            children.push_back(gate.SubNet ? byNet_[gate.SubNet.get()] : std::string());
            for (int32_t k = 0; k < gate.InputCount; ++k) addNumber(gate.Input(k), ',');
            key += '>';
            for (int32_t k = 0; k < gate.OutputCount; ++k) addNumber(gate.Output(k), ',');
            key += ';';
        }
        for (int32_t wire : net.Outputs) addNumber(wire, ',');
        std::string name;
        if (auto same = byKey_.find(key); same != byKey_.end() && !top) {
            name = same->second;
        } else {
            name = top ? "gatesim_top" : "net_" + std::to_string(byKey_.size());
            byKey_.emplace(key, name);
            Write(net, name, children);
        }
        byNet_[&net] = name;
        return name;
    }

    // The gates of the largest module written: how large one flat module got.
    size_t LargestModule() const { return largestModule_; }
    // The top net's gates in signal-flow order, from its check.
    const std::vector<int32_t>& TopOrder() const { return topOrder_; }

private:
    void Write(const TNet& net, const std::string& name, const std::vector<std::string>& children) {
        largestModule_ = std::max(largestModule_, net.Gates.size());
        out_ << "module " << name << "(input wire [" << net.InputCount - 1 << ":0] i, output wire ["
             << net.OutputCount - 1 << ":0] o);\n";
        for (int32_t w = net.InputCount; w < net.WireCount; ++w) out_ << "  wire w" << w << ";\n";
        for (size_t g = 0; g < net.Gates.size(); ++g) {
            const TGate& gate = net.Gates[g];
            if (gate.Kind == gkSubNet) {
                // A concatenation lists its most significant bit first.
                out_ << "  " << children[g] << " g" << g << "(.i({";
                for (int32_t k = gate.InputCount - 1; k >= 0; --k)
                    out_ << WireName(net, gate.Input(k)) << (k > 0 ? ", " : "");
                out_ << "}), .o({";
                for (int32_t k = gate.OutputCount - 1; k >= 0; --k)
                    out_ << WireName(net, gate.Output(k)) << (k > 0 ? ", " : "");
                out_ << "}));\n";
                continue;
            }
            out_ << "  assign " << WireName(net, gate.Output(0)) << " = ";
            if (gate.Kind == gkNot) {
                out_ << "~" << WireName(net, gate.Input(0)) << ";\n";
                continue;
            }
            const char* op = gate.Kind == gkAnd ? " & " : gate.Kind == gkOr ? " | " : " ^ ";
            for (int32_t k = 0; k < gate.InputCount; ++k) out_ << (k > 0 ? op : "") << WireName(net, gate.Input(k));
            out_ << ";\n";
        }
        for (int32_t j = 0; j < net.OutputCount; ++j)
            out_ << "  assign o[" << j << "] = " << WireName(net, net.Outputs[static_cast<size_t>(j)]) << ";\n";
        out_ << "endmodule\n\n";
    }

    std::ostream& out_;
    size_t largestModule_ = 0;
    std::vector<int32_t> topOrder_;
    std::unordered_map<const TNet*, std::string> byNet_;
    std::map<std::string, std::string> byKey_;
};

// The file's own order when it is already signal-flow order, which keeps the wires of a part
// local; the given order otherwise.
std::vector<int32_t> FileOrderIfFlowing(const TNet& net, std::vector<int32_t> order) {
    std::vector<bool> driven(static_cast<size_t>(net.WireCount), false);
    for (int32_t w = 0; w < net.InputCount; ++w) driven[static_cast<size_t>(w)] = true;
    for (const TGate& gate : net.Gates) {
        for (int32_t k = 0; k < gate.InputCount; ++k)
            if (!driven[static_cast<size_t>(gate.Input(k))]) return order;
        for (int32_t k = 0; k < gate.OutputCount; ++k) driven[static_cast<size_t>(gate.Output(k))] = true;
    }
    for (size_t g = 0; g < order.size(); ++g) order[g] = static_cast<int32_t>(g);
    return order;
}

// A flat net too large for one Verilator model, cut into parts of consecutive gates in signal-flow
// order, each a module and a model of its own. parts.h tells the harness, which runs the models in
// turn over one array of wire values, which wires each part reads and which it hands on.
size_t WriteParts(const TNet& net, const std::vector<int32_t>& order, const std::filesystem::path& folder,
                  size_t partGates) {
    // Parts of an earlier export would be built and linked along with these.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    size_t wires = static_cast<size_t>(net.WireCount);
    size_t partCount = (order.size() + partGates - 1) / partGates;
    auto gatesOf = [&](size_t p) {
        return std::pair(order.begin() + static_cast<ptrdiff_t>(p * partGates),
                         order.begin() + static_cast<ptrdiff_t>(std::min(order.size(), (p + 1) * partGates)));
    };
    std::vector<int32_t> partOf(wires, -1);  // the part that drives a wire; -1 for primary inputs
    for (size_t p = 0; p < partCount; ++p)
        for (auto [g, end] = gatesOf(p); g != end; ++g)
            partOf[static_cast<size_t>(net.Gates[static_cast<size_t>(*g)].Output(0))] = static_cast<int32_t>(p);

    std::vector<std::vector<int32_t>> ins(partCount), outs(partCount);
    std::vector<int32_t> listedBy(wires, -1);
    std::vector<bool> handedOn(wires, false);
    for (size_t p = 0; p < partCount; ++p)
        for (auto [g, end] = gatesOf(p); g != end; ++g) {
            const TGate& gate = net.Gates[static_cast<size_t>(*g)];
            for (int32_t k = 0; k < gate.InputCount; ++k) {
                auto w = static_cast<size_t>(gate.Input(k));
                if (partOf[w] == static_cast<int32_t>(p) || listedBy[w] == static_cast<int32_t>(p)) continue;
                listedBy[w] = static_cast<int32_t>(p);
                ins[p].push_back(static_cast<int32_t>(w));
                handedOn[w] = true;
            }
        }
    for (int32_t wire : net.Outputs) handedOn[static_cast<size_t>(wire)] = true;
    for (size_t p = 0; p < partCount; ++p) {
        for (auto [g, end] = gatesOf(p); g != end; ++g)
            if (int32_t w = net.Gates[static_cast<size_t>(*g)].Output(0); handedOn[static_cast<size_t>(w)])
                outs[p].push_back(w);
        // A module needs an output; a part that hands nothing on gives its last wire.
        if (outs[p].empty()) outs[p].push_back(net.Gates[static_cast<size_t>(*(gatesOf(p).second - 1))].Output(0));
    }

    std::vector<int32_t> port(wires, -1);
    for (size_t p = 0; p < partCount; ++p) {
        for (size_t k = 0; k < ins[p].size(); ++k) port[static_cast<size_t>(ins[p][k])] = static_cast<int32_t>(k);
        auto name = [&](int32_t w) {
            return partOf[static_cast<size_t>(w)] == static_cast<int32_t>(p)
                       ? "w" + std::to_string(w)
                       : "i[" + std::to_string(port[static_cast<size_t>(w)]) + "]";
        };
        std::ofstream out(folder / ("part_" + std::to_string(p) + ".v"));
        out << "module part_" << p << "(input wire [" << ins[p].size() - 1 << ":0] i, output wire ["
            << outs[p].size() - 1 << ":0] o);\n";
        for (auto [g, end] = gatesOf(p); g != end; ++g)
            out << "  wire w" << net.Gates[static_cast<size_t>(*g)].Output(0) << ";\n";
        for (auto [g, end] = gatesOf(p); g != end; ++g) {
            const TGate& gate = net.Gates[static_cast<size_t>(*g)];
            out << "  assign w" << gate.Output(0) << " = ";
            if (gate.Kind == gkNot) {
                out << "~" << name(gate.Input(0)) << ";\n";
                continue;
            }
            const char* op = gate.Kind == gkAnd ? " & " : gate.Kind == gkOr ? " | " : " ^ ";
            for (int32_t k = 0; k < gate.InputCount; ++k) out << (k > 0 ? op : "") << name(gate.Input(k));
            out << ";\n";
        }
        for (size_t k = 0; k < outs[p].size(); ++k) out << "  assign o[" << k << "] = w" << outs[p][k] << ";\n";
        out << "endmodule\n";
        if (!out) throw std::runtime_error("cannot write into " + folder.string());
    }

    std::ofstream glue(folder / "parts.h");
    for (size_t p = 0; p < partCount; ++p) glue << "#include \"Vpart_" << p << ".h\"\n";
    glue << "constexpr size_t kInputs = " << net.InputCount << ", kWires = " << wires << ";\n";
    auto list = [&](const std::string& name, const std::vector<int32_t>& wiresOf) {
        glue << "static const int32_t " << name << "[] = {";
        for (size_t k = 0; k < wiresOf.size(); ++k) glue << (k % 16 == 0 ? "\n  " : " ") << wiresOf[k] << ",";
        glue << "\n};\n";
    };
    for (size_t p = 0; p < partCount; ++p) {
        list("kIn" + std::to_string(p), ins[p]);
        list("kOut" + std::to_string(p), outs[p]);
    }
    list("kResults", net.Outputs);
    glue << "#define GATESIM_PARTS(X)";
    for (size_t p = 0; p < partCount; ++p) glue << " X(" << p << ")";
    glue << "\n";
    if (!glue) throw std::runtime_error("cannot write into " + folder.string());
    return partCount;
}

// Reads one vector per line into a register whose index 0 is the line's first character, and
// writes the outputs in the order of their index, as gatesim does.
void WriteTestbench(std::ostream& out, int32_t inputs, int32_t outputs) {
    out << "module gatesim_tb;\n"
        << "  reg [0:" << inputs - 1 << "] line;\n"
        << "  wire [" << inputs - 1 << ":0] i;\n"
        << "  wire [" << outputs - 1 << ":0] o;\n"
        << "  wire [0:" << outputs - 1 << "] shown;\n"
        << "  genvar k;\n"
        << "  for (k = 0; k < " << inputs << "; k = k + 1) begin : in_bits assign i[k] = line[k]; end\n"
        << "  for (k = 0; k < " << outputs << "; k = k + 1) begin : out_bits assign shown[k] = o[k]; end\n"
        << "  gatesim_top top(.i(i), .o(o));\n"
        << "  string vectors, results, stamp;\n"
        << "  integer inFile, outFile, stampFile, count, limit, got;\n"
        << "  initial begin\n"
        << "    if (!$value$plusargs(\"vectors=%s\", vectors) || !$value$plusargs(\"results=%s\", results)\n"
        << "        || !$value$plusargs(\"stamp=%s\", stamp) || !$value$plusargs(\"limit=%d\", limit)) begin\n"
        << "      $display(\"usage: +vectors=FILE +results=FILE +stamp=FILE +limit=N\");\n"
        << "      $finish;\n"
        << "    end\n"
        << "    inFile = $fopen(vectors, \"r\");\n"
        << "    outFile = $fopen(results, \"wb\");\n"
        // The stamp file's time tells when elaboration was over and the vectors began.
        << "    stampFile = $fopen(stamp, \"w\");\n"
        << "    $fclose(stampFile);\n"
        << "    count = 0;\n"
        << "    got = 1;\n"
        << "    while (count < limit && got == 1 && !$feof(inFile)) begin\n"
        << "      got = $fscanf(inFile, \"%b\\n\", line);\n"
        << "      if (got == 1) begin\n"
        << "        #1;\n"
        << "        $fwrite(outFile, \"%b%c%c\", shown, 8'd13, 8'd10);\n"
        << "        count = count + 1;\n"
        << "      end\n"
        << "    end\n"
        << "    $fclose(outFile);\n"
        << "    $finish;\n"
        << "  end\n"
        << "endmodule\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::cerr << "usage: verilog_export DESCRIPTION OUTPUT_FOLDER [PARTS_OVER PART_GATES]\n";
        return 2;
    }
    try {
        std::filesystem::path outFolder = std::filesystem::absolute(argv[2]);
        std::filesystem::path description = std::filesystem::absolute(argv[1]);
        std::filesystem::create_directories(outFolder);
        std::filesystem::current_path(description.parent_path());
        TNet net;
        LoadNet(net, description.string());

        std::ofstream circuit(outFolder / "circuit.v");
        Exporter exporter(circuit);
        exporter.ModuleOf(net, true);
        // A flat net of more than PARTS_OVER gates is also written as parts of PART_GATES.
        size_t partsOver = argc == 5 ? std::stoul(argv[3]) : SIZE_MAX;
        size_t partGates = argc == 5 ? std::max<size_t>(std::stoul(argv[4]), 1) : 0;
        bool flat = std::none_of(net.Gates.begin(), net.Gates.end(), [](const TGate& g) { return g.SubNet != nullptr; });
        size_t parts = 0;
        if (flat && net.Gates.size() > partsOver)
            parts = WriteParts(net, FileOrderIfFlowing(net, exporter.TopOrder()), outFolder / "parts", partGates);

        std::ofstream testbench(outFolder / "testbench.v");
        WriteTestbench(testbench, net.InputCount, net.OutputCount);
        circuit.close();
        testbench.close();
        if (!circuit || !testbench) throw std::runtime_error("cannot write into " + outFolder.string());
        std::cout << "inputs=" << net.InputCount << "\noutputs=" << net.OutputCount
                  << "\nmodule_gates=" << exporter.LargestModule() << "\nparts=" << parts << "\n";
    } catch (const ENotExportable& error) {
        std::cout << "exportable=no\nwhy=" << error.what() << "\n";
        return 3;
    } catch (const EError& error) {
        std::cerr << "verilog_export: " << error.ClassName() << ": " << error.Message() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "verilog_export: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
