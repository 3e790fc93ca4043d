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

// One file's module: its ports first, then an instance or an assign for each gate, then the text.
class ModuleWriter {
public:
    ModuleWriter(const DescribedFile& file, const std::vector<VerilogModule>& modules)
        : file_(file), net_(*file.net), modules_(modules), wire_(net_.Values.size()), isPort_(wire_.size(), false),
          drivers_(wire_.size(), 0) {
        for (size_t w = 0; w < wire_.size(); ++w) wire_[w] = scope_.Take(file.wireNames[w]);
    }

    std::string Text(const std::string& moduleName) {
        DeclarePorts();
        for (size_t g = 0; g < net_.Gates.size(); ++g) {
            const TGate& gate = net_.Gates[g];
            std::string name = scope_.Take("g" + std::to_string(g));
            if (gate.Kind == gkSubNet)
                InstantiateSubNet(gate, modules_[file_.subFiles[g]], name);
            else
                InstantiatePrimitive(gate, name);
        }
        WarnOfDrivers();
        return ModuleText(moduleName);
    }

private:
    const std::string& In(const TGate& gate, int32_t i) const { return wire_[static_cast<size_t>(gate.Input(i))]; }
    const std::string& Out(const TGate& gate, int32_t i) const { return wire_[static_cast<size_t>(gate.Output(i))]; }

    void DeclarePorts() {
        for (int32_t i = 0; i < net_.InputCount; ++i) {
            isPort_[static_cast<size_t>(i)] = true;
            ports_.push_back(wire_[static_cast<size_t>(i)]);
            inputs_.push_back(wire_[static_cast<size_t>(i)]);
        }
        for (int32_t j = 0; j < net_.OutputCount; ++j) {
            int32_t w = net_.Outputs[static_cast<size_t>(j)];
            if (w >= 0 && !isPort_[static_cast<size_t>(w)]) {
                isPort_[static_cast<size_t>(w)] = true;
                ports_.push_back(wire_[static_cast<size_t>(w)]);
                outputs_.push_back(wire_[static_cast<size_t>(w)]);
                continue;
            }
            // An output that repeats a port or names no wire gets a port of its own.
            std::string port = scope_.Take((w >= 0 ? file_.wireNames[static_cast<size_t>(w)] : "unnamed") + "_out" +
                                           std::to_string(j));
            ports_.push_back(port);
            outputs_.push_back(port);
            assigns_.push_back("  assign " + port + " = " + (w >= 0 ? wire_[static_cast<size_t>(w)] : "1'bx") + ";");
        }
    }

    void InstantiateSubNet(const TGate& gate, const VerilogModule& inner, const std::string& name) {
        const TNet& sub = *gate.SubNet;
        std::vector<std::string> pins;
        // Missing inputs stay unconnected; extra ones are never read by the sub-network.
        for (int32_t i = 0; i < sub.InputCount; ++i) pins.push_back(i < gate.InputCount ? In(gate, i) : "");
        for (int32_t j = 0; j < sub.OutputCount; ++j) {
            if (j < gate.OutputCount) {
                pins.push_back(Out(gate, j));
                ++drivers_[static_cast<size_t>(gate.Output(j))];
            } else {
                pins.push_back("");
            }
        }
        // Outputs beyond the sub-network's read 0 in gatesim.
        for (int32_t j = sub.OutputCount; j < gate.OutputCount; ++j) {
            assigns_.push_back("  assign " + Out(gate, j) + " = 1'b0;");
            ++drivers_[static_cast<size_t>(gate.Output(j))];
        }
        instances_.push_back("  " + inner.name + " " + name + " (" + Connections(pins) + ");");
    }

    void InstantiatePrimitive(const TGate& gate, const std::string& name) {
        if (gate.OutputCount == 0) return;
        ++drivers_[static_cast<size_t>(gate.Output(0))];
        const char* primitive = GateKindName(gate.Kind);
        if (gate.InputCount == 0) {
            assigns_.push_back("  assign " + Out(gate, 0) + " = " + (gate.Kind == gkAnd ? "1'b1" : "1'b0") + ";");
            return;
        }
        std::vector<std::string> pins{Out(gate, 0)};
        // A not gate negates its first input only.
        int32_t used = gate.Kind == gkNot ? 1 : gate.InputCount;
        for (int32_t i = 0; i < used; ++i) pins.push_back(In(gate, i));
        instances_.push_back("  " + std::string(primitive) + " " + name + " (" + Connections(pins) + ");");
    }

    void WarnOfDrivers() const {
        for (size_t w = 0; w < wire_.size(); ++w) {
            if (drivers_[w] > 1)
                Warn(file_.path, 0, "wire '" + file_.wireNames[w] + "' is driven by " + std::to_string(drivers_[w]) +
                                        " gates; gatesim keeps the last value, Verilog resolves them");
            if (drivers_[w] > 0 && static_cast<int32_t>(w) < net_.InputCount)
                Warn(file_.path, 0, "input '" + file_.wireNames[w] + "' is also driven by a gate");
        }
    }

    std::string ModuleText(const std::string& moduleName) const {
        std::string source = file_.path;
        for (char& c : source)
            if (static_cast<unsigned char>(c) < 32) c = '?';
        std::string text = "// " + source + " as structural Verilog, written by gatesim-export\n";
        text += "module " + moduleName + " (" + Connections(ports_) + ");\n";
        for (const std::string& port : inputs_) text += "  input " + port + ";\n";
        for (const std::string& port : outputs_) text += "  output " + port + ";\n";
        for (size_t w = 0; w < wire_.size(); ++w)
            if (!isPort_[w]) text += "  wire " + wire_[w] + ";\n";
        for (const std::string& line : instances_) text += line + "\n";
        for (const std::string& line : assigns_) text += line + "\n";
        text += "endmodule\n";
        return text;
    }

    const DescribedFile& file_;
    const TNet& net_;
    const std::vector<VerilogModule>& modules_;
    Scope scope_;
    std::vector<std::string> wire_;  // by wire index: its identifier
    std::vector<bool> isPort_;
    std::vector<int> drivers_;       // by wire index: the gate outputs that drive it
    std::vector<std::string> ports_, inputs_, outputs_, assigns_, instances_;
};

}  // namespace

std::string VerilogIdentifier(const std::string& name) { return IsPlain(name) ? name : "\\" + name + " "; }

std::vector<VerilogModule> WriteVerilog(const DescribedDesign& design) {
    // Every module is named first: a sub-network gate's instance names a module written after it.
    std::vector<VerilogModule> modules;
    Scope moduleNames;
    for (const DescribedFile& file : design.files) {
        VerilogModule module;
        module.name = moduleNames.Take(file.moduleName);
        module.fileStem = module.name.front() == '\\' ? module.name.substr(1, module.name.size() - 2) : module.name;
        modules.push_back(std::move(module));
    }
    for (size_t f = 0; f < design.files.size(); ++f)
        modules[f].text = ModuleWriter(design.files[f], modules).Text(modules[f].name);
    return modules;
}
