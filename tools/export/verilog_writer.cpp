#include "tools/export/verilog_writer.h"

#include <set>
#include <unordered_set>

#include "tools/common/tool_error.h"

namespace {

const std::set<std::string> kKeywords = {
    "always", "and", "assign", "automatic", "begin", "buf", "bufif0", "bufif1", "case", "casex", "casez",
    "cell", "cmos", "config", "deassign", "default", "defparam", "design", "disable", "edge", "else", "end",
    "endcase", "endconfig", "endfunction", "endgenerate", "endmodule", "endprimitive", "endspecify",
    "endtable", "endtask", "event", "for", "force", "forever", "fork", "function", "generate", "genvar",
    "highz0", "highz1", "if", "ifnone", "incdir", "include", "initial", "inout", "input", "instance",
    "integer", "join", "large", "liblist", "library", "localparam", "macromodule", "medium", "module",
    "nand", "negedge", "nmos", "nor", "noshowcancelled", "not", "notif0", "notif1", "or", "output",
    "parameter", "pmos", "posedge", "primitive", "pull0", "pull1", "pulldown", "pullup",
    "pulsestyle_onevent", "pulsestyle_ondetect", "rcmos", "real", "realtime", "reg", "release", "repeat",
    "rnmos", "rpmos", "rtran", "rtranif0", "rtranif1", "scalared", "showcancelled", "signed", "small",
    "specify", "specparam", "strong0", "strong1", "supply0", "supply1", "table", "task", "time", "tran",
    "tranif0", "tranif1", "tri", "tri0", "tri1", "triand", "trior", "trireg", "unsigned", "use", "uwire",
    "vectored", "wait", "wand", "weak0", "weak1", "while", "wire", "wor", "xnor", "xor",
    // SystemVerilog, so that the text also reads as such
    "bit", "byte", "int", "logic", "longint", "shortint", "interface", "package", "class", "type", "var",
    "return", "break", "continue", "do", "enum", "struct", "union", "typedef", "const", "static", "string",
};

bool IsPlain(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '$') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    return !kKeywords.count(name);
}

// A name as an escaped identifier can hold it. "_" takes the place of
// - a control byte, a space or a byte from 127 up, which would end the identifier or is no
//   printable character;
// - a backquote, which the preprocessor expands as a macro or reads as a directive even inside an
//   escaped identifier;
// - a double quote, and the "*" of "/*" and "(*", which the preprocessor takes for the start of a
//   string, a comment or an attribute, and so passes over what follows up to its end: to later
//   lines, and past the file's end into the next file it reads;
// - the second "/" of "//", a comment in the preprocessor's eyes up to the line's end.
std::string Representable(const std::string& name) {
    std::string base = name;
    for (size_t i = 0; i < base.size(); ++i) {
        auto c = static_cast<unsigned char>(base[i]);
        bool opensComment = i > 0 && ((c == '*' && (base[i - 1] == '/' || base[i - 1] == '(')) ||
                                      (c == '/' && base[i - 1] == '/'));
        if (c <= 32 || c >= 127 || c == '`' || c == '"' || opensComment) base[i] = '_';
    }
    return base.empty() ? "_" : base;
}

// The raw names of one Verilog scope, kept apart; Verilog compares names exactly.
class Scope {
public:
    std::string Take(const std::string& wanted) {
        std::string base = Representable(wanted);
        std::string name = base;
        for (int suffix = 1; !taken_.insert(name).second; ++suffix) name = base + "_" + std::to_string(suffix);
        return VerilogIdentifier(name);
    }

private:
    std::unordered_set<std::string> taken_;
};

std::string Connections(const std::vector<std::string>& wires) {
    std::string text;
    for (size_t i = 0; i < wires.size(); ++i) text += (i ? ", " : "") + wires[i];
    return text;
}

}  // namespace

std::string VerilogIdentifier(const std::string& name) { return IsPlain(name) ? name : "\\" + name + " "; }

std::vector<VerilogModule> WriteVerilog(const DescribedDesign& design) {
    std::vector<VerilogModule> modules;
    Scope moduleNames;
    for (const DescribedFile& file : design.files) {
        VerilogModule module;
        module.name = moduleNames.Take(file.moduleName);
        module.fileStem = module.name.front() == '\\' ? module.name.substr(1, module.name.size() - 2) : module.name;
        modules.push_back(std::move(module));
    }
    for (size_t f = 0; f < design.files.size(); ++f) {
        const DescribedFile& file = design.files[f];
        const TNet& net = *file.net;
        Scope scope;
        std::vector<std::string> wire(net.Values.size());
        for (size_t w = 0; w < wire.size(); ++w) wire[w] = scope.Take(file.wireNames[w]);

        std::vector<std::string> ports, inputs, outputs, assigns;
        std::vector<bool> isPort(wire.size(), false);
        for (int32_t i = 0; i < net.InputCount; ++i) {
            isPort[static_cast<size_t>(i)] = true;
            ports.push_back(wire[static_cast<size_t>(i)]);
            inputs.push_back(wire[static_cast<size_t>(i)]);
        }
        for (int32_t j = 0; j < net.OutputCount; ++j) {
            int32_t w = net.Outputs[static_cast<size_t>(j)];
            if (w >= 0 && !isPort[static_cast<size_t>(w)]) {
                isPort[static_cast<size_t>(w)] = true;
                ports.push_back(wire[static_cast<size_t>(w)]);
                outputs.push_back(wire[static_cast<size_t>(w)]);
                continue;
            }
            // An output that repeats a port or names no wire gets a port of its own.
            std::string port = scope.Take((w >= 0 ? file.wireNames[static_cast<size_t>(w)] : "unnamed") + "_out" +
                                          std::to_string(j));
            ports.push_back(port);
            outputs.push_back(port);
            assigns.push_back("  assign " + port + " = " + (w >= 0 ? wire[static_cast<size_t>(w)] : "1'bx") + ";");
        }

        std::vector<std::string> instances;
        std::vector<int> drivers(wire.size(), 0);
        for (size_t g = 0; g < net.Gates.size(); ++g) {
            const TGate& gate = net.Gates[g];
            std::string name = scope.Take("g" + std::to_string(g));
            auto in = [&](int32_t i) { return wire[static_cast<size_t>(gate.Input(i))]; };
            auto out = [&](int32_t i) { return wire[static_cast<size_t>(gate.Output(i))]; };
            if (gate.Kind == gkSubNet) {
                const TNet& sub = *gate.SubNet;
                const VerilogModule& inner = modules[file.subFiles[g]];
                std::vector<std::string> pins;
                // Missing inputs stay unconnected; extra ones are never read by the sub-network.
                for (int32_t i = 0; i < sub.InputCount; ++i) pins.push_back(i < gate.InputCount ? in(i) : "");
                for (int32_t j = 0; j < sub.OutputCount; ++j) {
                    if (j < gate.OutputCount) {
                        pins.push_back(out(j));
                        ++drivers[static_cast<size_t>(gate.Output(j))];
                    } else {
                        pins.push_back("");
                    }
                }
                // Outputs beyond the sub-network's read 0 in gatesim.
                for (int32_t j = sub.OutputCount; j < gate.OutputCount; ++j) {
                    assigns.push_back("  assign " + out(j) + " = 1'b0;");
                    ++drivers[static_cast<size_t>(gate.Output(j))];
                }
                instances.push_back("  " + inner.name + " " + name + " (" + Connections(pins) + ");");
                continue;
            }
            if (gate.OutputCount == 0) continue;
            ++drivers[static_cast<size_t>(gate.Output(0))];
            const char* primitive = gate.Kind == gkAnd ? "and" : gate.Kind == gkOr ? "or" : gate.Kind == gkXor ? "xor" : "not";
            if (gate.InputCount == 0) {
                assigns.push_back("  assign " + out(0) + " = " + (gate.Kind == gkAnd ? "1'b1" : "1'b0") + ";");
                continue;
            }
            std::vector<std::string> pins{out(0)};
            // A not gate negates its first input only.
            int32_t used = gate.Kind == gkNot ? 1 : gate.InputCount;
            for (int32_t i = 0; i < used; ++i) pins.push_back(in(i));
            instances.push_back("  " + std::string(primitive) + " " + name + " (" + Connections(pins) + ");");
        }
        for (size_t w = 0; w < wire.size(); ++w) {
            if (drivers[w] > 1)
                Warn(file.path, 0, "wire '" + file.wireNames[w] + "' is driven by " + std::to_string(drivers[w]) +
                                       " gates; gatesim keeps the last value, Verilog resolves them");
            if (drivers[w] > 0 && static_cast<int32_t>(w) < net.InputCount)
                Warn(file.path, 0, "input '" + file.wireNames[w] + "' is also driven by a gate");
        }

        std::string& text = modules[f].text;
        std::string source = file.path;
        for (char& c : source)
            if (static_cast<unsigned char>(c) < 32) c = '?';
        text = "// " + source + " as structural Verilog, written by gatesim-export\n";
        text += "module " + modules[f].name + " (" + Connections(ports) + ");\n";
        for (const std::string& port : inputs) text += "  input " + port + ";\n";
        for (const std::string& port : outputs) text += "  output " + port + ";\n";
        for (size_t w = 0; w < wire.size(); ++w)
            if (!isPort[w]) text += "  wire " + wire[w] + ";\n";
        for (const std::string& line : instances) text += line + "\n";
        for (const std::string& line : assigns) text += line + "\n";
        text += "endmodule\n";
    }
    return modules;
}
