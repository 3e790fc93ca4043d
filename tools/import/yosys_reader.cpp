/*
 * Runs Yosys on Verilog files in a temporary folder and turns the JSON it writes into a Design.
 * The two halves, RunYosys and ReadYosysJson, share nothing but the JSON text. Each module body
 * goes through a ModuleReader of its own, which names nets from the input ports, then the output
 * ports, then the visible wires, and last from the cells; the first name a net gets stays. Once
 * the modules are read, their names are made readable and the instances are changed to match.
 */
#include "tools/import/yosys_reader.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/common/child_process.h"
#include "tools/common/tool_error.h"

namespace {

using Json = nlohmann::ordered_json;

// The top name is pasted into the script, so a blank, semicolon or line end in it would start
// another argument or command. "$" may stand inside a name but not at its start.
bool IsIdentifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '$') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    return true;
}

// Flattening comes before the optimising passes, so that they work across module borders. The
// gates named to abc are the keys of kTwoInput in ModuleReader::Cell; a gate added here needs a
// case there. design.json has no folder, so it lands in the child's working folder, where RunYosys
// reads it.
std::string Script(const YosysRequest& request) {
    std::string script = request.top.empty() ? "hierarchy -check -auto-top\n" : "hierarchy -check -top " + request.top + "\n";
    script += "proc\n";
    if (request.flatten) script += "flatten\n";
    script +=
        "opt\n"
        "memory\n"
        "opt\n"
        "techmap\n"
        "opt -fast\n"
        "abc -g AND,NAND,OR,NOR,XOR,XNOR\n"
        "opt_clean\n"
        "write_json design.json\n";
    return script;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text,
// such as "/a.v" becoming "./a.v", is not replaced again without end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string RunYosys(const YosysRequest& request) {
    if (!request.top.empty() && !IsIdentifier(request.top))
        throw EUsageError("--top needs a plain Verilog module name, not '" + request.top + "'");
    TemporaryFolder folder;
    WriteWholeFile(folder.Path() + "/script.ys", Script(request));
    // Absolute names start with "/", so Yosys never takes one for an option, a quoted name or a
    // name in its own share folder; links are named plainly in Yosys's working folder.
    std::vector<std::string> arguments{"yosys", "-q", "-s", "script.ys", "-f", "verilog -sv", "--"};
    // From the name Yosys sees to the one the user gave, so that its messages can be turned back.
    std::map<std::string, std::string> spelledAs;
    for (const std::string& file : request.files) {
        // The child works in the temporary folder, where a name relative to this process's folder
        // would lead nowhere. The normal form drops "." and ".." parts by text alone, without
        // following links.
        std::string absolute = std::filesystem::absolute(file).lexically_normal().string();
        if (::access(absolute.c_str(), R_OK) != 0) throw EBadInput(file, 0, "cannot open for reading");
        // Yosys's Verilog preprocessor breaks on a line end inside a file name; such a file is read
        // through a link of a plain name.
        bool plain = std::none_of(absolute.begin(), absolute.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
        if (!plain) {
            // The argument list grows by one with each file, so its size makes the link names
            // unique: seven arguments stand before the files, so a link for the first is
            // "source7.v".
            std::string link = "source" + std::to_string(arguments.size()) + ".v";
            std::error_code error;
            std::filesystem::create_symlink(absolute, folder.Path() + "/" + link, error);
            if (error) throw EBadInput(file, 0, "cannot link for Yosys: " + error.message());
            // The link's bare name is enough because the child starts in the folder that holds it.
            // It also becomes the key in spelledAs, since messages will show this name.
            absolute = link;
        }
        arguments.push_back(absolute);
        spelledAs[absolute] = file;
    }
    std::string consoleName = folder.Path() + "/console.txt";
    FileHandle console = OpenForChildOutput(consoleName, 0600);
    ChildOptions options;
    options.workDir = folder.Path();
    // Both streams share one descriptor, so messages stay in the order they were written. A file,
    // unlike a pipe, needs no reading while the child runs.
    options.stdoutFd = console.Get();
    options.stderrFd = console.Get();
    int code = RunChild(arguments, options);
    console.Close();
    if (code < 0) throw EBadInput("", 0, "cannot run yosys; install the Debian package yosys");
    std::string messages = ReadWholeFile(consoleName);
    // Names are put back before the text is split, because a file name with a line end in it would
    // otherwise break a message apart after the error lines had been picked out.
    for (const auto& [absolute, spelled] : spelledAs) ReplaceAll(messages, absolute, spelled);
    std::stringstream lines(messages);
    std::string line, errors;
    while (std::getline(lines, line)) {
        if (line.find("ERROR") != std::string::npos)
            errors += (errors.empty() ? "" : "\n") + line;
        else if (!line.empty())
            Warn("", 0, "yosys: " + line);
    }
    if (code != 0) {
        // A failure that printed no line with ERROR still needs a message.
        if (errors.empty()) errors = "yosys failed with exit code " + std::to_string(code);
        throw EBadInput("", 0, errors, MessageLines::Several);
    }
    return ReadWholeFile(folder.Path() + "/design.json");
}

namespace {

struct Location {
    std::string file;
    int line = 0;
};

// Yosys writes src as "file:line.column-line.column", several joined by "|".
Location LocationOf(const Json& attributes) {
    if (!attributes.contains("src") || !attributes["src"].is_string()) return {};
    std::string src = attributes["src"].get<std::string>();
    src = src.substr(0, src.find('|'));
    size_t colon = src.rfind(':');
    if (colon == std::string::npos) return {src, 0};
    return {src.substr(0, colon), std::atoi(src.c_str() + colon + 1)};
}

// A Yosys bit is a net number or one of the strings "0", "1", "x", "z".
using Bit = Json;

// Reads one module. It keeps references to the JSON, which must outlive it, and Read moves the
// finished module out, so a reader serves for a single call.
class ModuleReader {
public:
    ModuleReader(const std::string& name, const Json& body, const Json& modules, const std::string& description)
        : body_(body), modules_(modules) {
        module_.name = name;
        Location where = LocationOf(body.value("attributes", Json::object()));
        module_.sourceFile = where.file.empty() ? description : where.file;
        moduleLine_ = where.line;
    }

    // The order of the steps decides the names, as NetOfBit keeps the first it is given. A missing
    // key makes at() throw a Json exception, which ReadYosysJson reports as EBadInput.
    Module Read() {
        const Json& ports = body_.at("ports");
        for (const auto& [name, port] : ports.items()) {
            std::string direction = port.at("direction");
            if (direction == "inout")
                throw EBadInput(module_.sourceFile, moduleLine_, "inout port '" + name + "' is not supported");
            if (direction != "input") continue;
            const Json& bits = port.at("bits");
            for (size_t k = 0; k < bits.size(); ++k) {
                std::string bitName = BitName(name, port, k);
                if (!bits[k].is_number())
                    throw EBadInput(module_.sourceFile, moduleLine_, "input '" + bitName + "' is tied to a constant");
                int net = NetOfBit(bits[k], bitName);
                // Two input bits may share one net number. The second then gets a net of its own,
                // so that the module keeps one input per port bit; the number still leads to the
                // first net.
                if (std::find(module_.inputs.begin(), module_.inputs.end(), net) != module_.inputs.end())
                    net = module_.AddNet(bitName);
                module_.inputs.push_back(net);
            }
        }
        std::vector<int> inputNets = module_.inputs;
        // The ports are gone through again rather than handled in one loop, so that inputs name
        // their nets first even when an output is declared before them.
        for (const auto& [name, port] : ports.items()) {
            if (port.at("direction") != "output") continue;
            const Json& bits = port.at("bits");
            for (size_t k = 0; k < bits.size(); ++k) {
                std::string bitName = BitName(name, port, k);
                if (bits[k].is_number()) {
                    int bit = bits[k].get<int>();
                    // This must be asked before NetOfBit, which enters the bit. For "assign y =
                    // a", the bit already has the name "a", so y gets a net of its own behind a
                    // buffer.
                    bool taken = named_.count(bit) > 0;
                    int net = NetOfBit(bits[k], bitName);
                    if (!taken) {
                        module_.outputs.push_back(net);
                        continue;
                    }
                    // The bit already carries another port's name: a buffer gives this port its own.
                    int own = module_.AddNet(bitName);
                    module_.AddCell(CellKind::Buffer, {net}, {own}, moduleLine_);
                    module_.outputs.push_back(own);
                } else {
                    // A constant output does not use the shared constant nets of NetOf, because
                    // its net has to bear the port's name.
                    int own = module_.AddNet(bitName);
                    module_.AddCell(ConstantKind(bits[k], bitName), {}, {own}, moduleLine_);
                    module_.outputs.push_back(own);
                }
            }
        }
        const Json netnames = body_.value("netnames", Json::object());
        for (const auto& [name, net] : netnames.items()) {
            bool hidden = net.value("hide_name", 0) != 0;
            // Hidden names are Yosys's own inventions. Their nets are left for the cells to meet,
            // where they become "n" with the net number and are marked generated.
            if (hidden) continue;
            const Json& bits = net.at("bits");
            for (size_t k = 0; k < bits.size(); ++k)
                if (bits[k].is_number()) NetOfBit(bits[k], BitName(name, net, k));
        }
        // Cells come last, since NetOfBit would otherwise give made-up names to nets that have a
        // visible one.
        const Json cells = body_.value("cells", Json::object());
        for (const auto& [name, cell] : cells.items()) Cell(name, cell);
        return std::move(module_);
    }

private:
    // Bit k counts from the least significant. For [7:4] the offset is 4, so k = 1 is "[5]"; for
    // [4:7], where upto is set, it is 4 + (4 - 1 - 1), "[6]". A one-bit wire declared as [3:3]
    // keeps its index because its offset is not 0.
    static std::string BitName(const std::string& name, const Json& wire, size_t k) {
        size_t width = wire.at("bits").size();
        if (width == 1 && wire.value("offset", 0) == 0) return name;
        long offset = wire.value("offset", 0);
        bool upto = wire.value("upto", 0) != 0;
        long index = upto ? offset + static_cast<long>(width - 1 - k) : offset + static_cast<long>(k);
        return name + "[" + std::to_string(index) + "]";
    }

    CellKind ConstantKind(const Bit& bit, const std::string& what) {
        std::string value = bit.get<std::string>();
        if (value == "1") return CellKind::Const1;
        if (value != "0") Warn(module_.sourceFile, moduleLine_, "'" + what + "' is undefined (" + value + "); it reads as 0");
        return CellKind::Const0;
    }

    // The first name given to a net number stays; hidden nets get a made-up one.
    int NetOfBit(const Bit& bit, const std::string& name) {
        int number = bit.get<int>();
        // The 0 is a placeholder, replaced at once when the number is new.
        auto [it, added] = named_.try_emplace(number, 0);
        if (added) it->second = module_.AddNet(name.empty() ? "n" + std::to_string(number) : name, name.empty());
        return it->second;
    }

    // A constant used as a cell input gets one constant cell per module and value.
    int NetOf(const Bit& bit, int line) {
        if (bit.is_number()) return NetOfBit(bit, "");
        CellKind kind = ConstantKind(bit, "a cell input");
        // A reference to the member, so that the index set below is still there at the next use.
        // The shared cell carries the line of the first cell that needed it.
        int& net = kind == CellKind::Const1 ? one_ : zero_;
        if (net < 0) {
            net = module_.AddNet(kind == CellKind::Const1 ? "const1" : "const0", true);
            module_.AddCell(kind, {}, {net}, line);
        }
        return net;
    }

    // A constant cannot be driven, so the output gets a fresh net instead. Several nets may be
    // called "unconnected"; cells refer to nets by index, so they stay apart.
    int OutputNet(const Bit& bit, int line) {
        if (bit.is_number()) return NetOfBit(bit, "");
        Warn(module_.sourceFile, line, "a cell output is tied to a constant; it is left unconnected");
        return module_.AddNet("unconnected", true);
    }

    // Turns one Yosys cell into netlist cells. Simple gates go over one to one, the mixed gates
    // and the multiplexer are built from several, and a type that names a module becomes an
    // instance. What remains is an error.
    void Cell(const std::string& name, const Json& cell) {
        std::string type = cell.at("type");
        Location where = LocationOf(cell.value("attributes", Json::object()));
        int line = where.line;
        const Json& connections = cell.at("connections");
        // Looks up a one-bit port and returns its net; the port letter tells outputs from inputs.
        // A call can add nets, and a constant input can add a cell ahead of the gate being built.
        auto pin = [&](const char* port) -> int {
            if (!connections.contains(port) || connections[port].size() != 1)
                throw EBadInput(module_.sourceFile, line, "cell " + name + " of type " + type + " lacks port " + port);
            return port[0] == 'Y' ? OutputNet(connections[port][0], line) : NetOf(connections[port][0], line);
        };
        static const std::map<std::string, CellKind> kTwoInput = {
            {"$_AND_", CellKind::And},   {"$_OR_", CellKind::Or},   {"$_XOR_", CellKind::Xor},
            {"$_NAND_", CellKind::Nand}, {"$_NOR_", CellKind::Nor}, {"$_XNOR_", CellKind::Xnor},
        };
        if (auto known = kTwoInput.find(type); known != kTwoInput.end()) {
            module_.AddCell(known->second, {pin("A"), pin("B")}, {pin("Y")}, line);
        } else if (type == "$_NOT_") {
            module_.AddCell(CellKind::Not, {pin("A")}, {pin("Y")}, line);
        } else if (type == "$_BUF_") {
            module_.AddCell(CellKind::Buffer, {pin("A")}, {pin("Y")}, line);
        } else if (type == "$_ANDNOT_" || type == "$_ORNOT_") {
            // These gates invert B only: Y is A and not B, or A or not B. B is looked up first
            // because the inverter's net is named after it, "b" giving "b_n".
            int b = pin("B");
            int inverted = module_.AddNet(module_.nets[static_cast<size_t>(b)].name + "_n", true);
            module_.AddCell(CellKind::Not, {b}, {inverted}, line);
            module_.AddCell(type == "$_ANDNOT_" ? CellKind::And : CellKind::Or, {pin("A"), inverted}, {pin("Y")}, line);
        } else if (type == "$_MUX_") {
            // Y = S ? B : A
            int a = pin("A"), b = pin("B"), s = pin("S"), y = pin("Y");
            // The helper nets take their names from the output, so a multiplexer driving "y"
            // brings "y_ns", "y_a" and "y_b".
            std::string base = module_.nets[static_cast<size_t>(y)].name;
            int notS = module_.AddNet(base + "_ns", true), pickA = module_.AddNet(base + "_a", true),
                pickB = module_.AddNet(base + "_b", true);
            // With S = 1, notS is 0, so pickA is 0 and pickB is B, and the OR yields B. With S =
            // 0, pickB is 0 and the OR yields A.
            module_.AddCell(CellKind::Not, {s}, {notS}, line);
            module_.AddCell(CellKind::And, {a, notS}, {pickA}, line);
            module_.AddCell(CellKind::And, {b, s}, {pickB}, line);
            module_.AddCell(CellKind::Or, {pickA, pickB}, {y}, line);
        } else if (modules_.contains(type)) {
            Instance(name, type, cell, line);
        } else if (!type.empty() && (type[0] != '$' || type.rfind("$paramod", 0) == 0)) {
            // A type without a leading "$", or one Yosys derived from a module with parameters,
            // was meant as a module, so the message speaks of a module and not of a gate.
            throw EBadInput(module_.sourceFile, line, "module '" + type + "' of instance " + name + " is not defined");
        } else {
            // Other "$" types are Yosys's own cells with no counterpart here. "$_DFF_P_", for
            // example, also gets the note on combinational circuits.
            throw EBadInput(module_.sourceFile, line,
                            "cell " + type + " is not a combinational gate" +
                                (type.find("DFF") != std::string::npos || type.find("LATCH") != std::string::npos
                                     ? " (only combinational circuits are supported)"
                                     : ""));
        }
    }

    // Builds the wire lists from the ports of the module's definition, not from the connections of
    // the cell. Read goes through the same ports in the same order, bit 0 first, so position k
    // here meets input or output k there.
    void Instance(const std::string& name, const std::string& type, const Json& cell, int line) {
        const Json& connections = cell.at("connections");
        module_.AddCell(CellKind::Instance, {}, {}, line);
        // Constants below may add cells, so the instance is found again by its index.
        size_t index = module_.cells.size() - 1;
        std::vector<int> inputs, outputs;
        for (const auto& [port, wire] : modules_.at(type).at("ports").items()) {
            size_t width = wire.at("bits").size();
            std::string direction = wire.at("direction");
            // Null when the instance does not mention the port at all; such a port is treated like
            // one with too few bits.
            const Json* bits = connections.contains(port) ? &connections[port] : nullptr;
            if (direction == "input" && (bits == nullptr || bits->size() != width))
                Warn(module_.sourceFile, line, "input " + port + " of instance " + name + " is not fully connected; it reads 0");
            // The loop follows the port's width, so the lists have the module's length whatever is
            // connected. With two bits given to a four-bit input, bits 2 and 3 read the constant
            // 0; a missing output bit gets a net of its own.
            for (size_t k = 0; k < width; ++k) {
                bool present = bits != nullptr && k < bits->size();
                if (direction == "input")
                    inputs.push_back(present ? NetOf((*bits)[k], line) : NetOf(Json("0"), line));
                else
                    outputs.push_back(present ? OutputNet((*bits)[k], line) : module_.AddNet("unconnected", true));
            }
        }
        module_.cells[index].module = type;
        module_.cells[index].inputs = std::move(inputs);
        module_.cells[index].outputs = std::move(outputs);
    }

    const Json& body_;
    const Json& modules_;
    Module module_;
    int moduleLine_ = 0;
    std::map<int, int> named_;  // Yosys net number -> net
    // Net indexes of the shared constants, -1 until NetOf first needs one.
    int zero_ = -1, one_ = -1;
};


// "$paramod\mixer\INVERT=s32'00000000000000000000000000000001" reads as "mixer_INVERT_1".
std::string ReadableModuleName(const std::string& name) {
    if (name.rfind("$paramod", 0) != 0) return name;
    std::vector<std::string> parts;
    std::stringstream pieces(name);
    std::string piece;
    while (std::getline(pieces, piece, '\\')) parts.push_back(piece);
    // Names with no backslash part stay as they are. Otherwise the part before the first backslash
    // is dropped, so modules that differ only there come out alike and ReadYosysJson has to number
    // them.
    if (parts.size() < 2) return name;
    std::string readable = parts[1];
    for (size_t p = 2; p < parts.size(); ++p) {
        std::string parameter = parts[p];
        size_t equals = parameter.find('='), quote = parameter.find('\'');
        if (equals != std::string::npos && quote != std::string::npos && quote > equals) {
            // The digits behind the apostrophe become a decimal number, and the size and sign mark
            // before it go: "W=s32'" followed by 32 digits ending in 101 gives "W=5". The value is
            // read as unsigned, so four digits 1111 give 15. At most 63 digits are taken, which
            // keeps stoull within its range; other values stay as written.
            std::string bits = parameter.substr(quote + 1);
            if (!bits.empty() && bits.size() <= 63 && bits.find_first_not_of("01") == std::string::npos)
                parameter = parameter.substr(0, equals) + "=" + std::to_string(std::stoull(bits, nullptr, 2));
        }
        readable += "_" + parameter;
    }
    for (char& c : readable)
        if (c == '=') c = '_';
    return readable;
}

}  // namespace

// Broken JSON and JSON of an unexpected shape get separate messages. An EBadInput from
// ModuleReader passes both handlers, which catch Json exceptions only, and so keeps its own file
// and line.
Design ReadYosysJson(const std::string& json, const std::string& description) {
    Json document;
    try {
        document = Json::parse(json);
    } catch (const Json::exception& error) {
        throw EBadInput(description, 0, std::string("cannot read Yosys's JSON: ") + error.what());
    }
    Design design;
    try {
        const Json& modules = document.at("modules");
        bool haveTop = false;
        for (const auto& [name, body] : modules.items()) {
            const Json attributes = body.value("attributes", Json::object());
            // The presence of the attribute decides; its value is not looked at.
            if (attributes.contains("blackbox") || attributes.contains("whitebox")) continue;
            if (attributes.contains("top")) {
                // The size before the push is the index the module is about to get. Skipped
                // modules are not counted, so the index fits design.modules and not the JSON.
                design.top = design.modules.size();
                haveTop = true;
            }
            // The reader gets the whole module table too, as an instance may name a module that
            // comes later.
            design.modules.push_back(ModuleReader(name, body, modules, description).Read());
        }
        if (design.modules.empty()) throw EBadInput(description, 0, "the design holds no module");
        std::map<std::string, std::string> readable;
        std::set<std::string> taken;
        for (Module& module : design.modules) {
            std::string base = ReadableModuleName(module.name), name = base;
            // The first module to claim a name keeps it and later ones are numbered: two that both
            // read as "mixer" become "mixer" and "mixer_1".
            for (int suffix = 1; !taken.insert(name).second; ++suffix) name = base + "_" + std::to_string(suffix);
            readable[module.name] = name;
        }
        // A second loop, because an instance may refer to a module further on, whose final name is
        // known only when the first loop is done. The map is keyed by the raw names, which the
        // cells still hold here.
        for (Module& module : design.modules) {
            module.name = readable[module.name];
            for (::Cell& cell : module.cells)
                if (cell.kind == CellKind::Instance && readable.count(cell.module)) cell.module = readable[cell.module];
        }
        // With no module marked as top, the last one read is taken; the check for an empty design
        // above keeps the subtraction from wrapping.
        if (!haveTop) design.top = design.modules.size() - 1;
    } catch (const Json::exception& error) {
        throw EBadInput(description, 0, std::string("unexpected JSON from Yosys: ") + error.what());
    }
    return design;
}
