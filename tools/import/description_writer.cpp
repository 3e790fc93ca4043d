/*
 * Turns modules into description text and decides which file each one goes to.
 * WriteDescriptionText puts the cells in signal-flow order, lowers them to WrittenGate records,
 * settles the wire names and only then composes the text, because a name depends on the names
 * mentioned before it. DescriptionFiles first gives every module in use its path, so that the gate
 * types of instances can be looked up while the texts are made. WriteDescriptionFiles puts the
 * finished texts on disk as one group.
 */
#include "tools/import/description_writer.h"

#include <filesystem>
#include <map>
#include <unordered_set>

#include "tools/common/child_process.h"
#include "tools/common/output_files.h"
#include "tools/common/tool_error.h"

namespace {

struct WrittenGate {
    std::string type;
    std::vector<int> inputs;
    std::vector<int> outputs;
};

// The constants rely on gates without inputs: an and over nothing is 1, an or over nothing is 0.
// For the inverting kinds this is only the first of two gates.
const char* PrimitiveOf(CellKind kind) {
    switch (kind) {
        case CellKind::And:
        case CellKind::Nand:
        case CellKind::Buffer:
        case CellKind::Const1: return "and";
        case CellKind::Or:
        case CellKind::Nor:
        case CellKind::Const0: return "or";
        case CellKind::Xor:
        case CellKind::Xnor: return "xor";
        case CellKind::Not: return "not";
        case CellKind::Instance: break;
    }
    // Reached for Instance, whose type WriteDescriptionText takes from typeOf instead.
    return "";
}

// Comments after "</net>" are never read by the loader; keep them on one line each.
std::string CommentSafe(const std::string& text) {
    std::string safe = text;
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 32) c = '?';
    // A comment may not hold two dashes in a row. Each pass turns the second one into "_", so
    // "a---b" becomes "a-_-b"; the loop ends because every pass uses up a dash.
    size_t at;
    while ((at = safe.find("--")) != std::string::npos) safe[at + 1] = '_';
    return safe;
}

}  // namespace

DescriptionText WriteDescriptionText(const Design& design, const Module& module,
                                     const std::function<std::string(const std::string&)>& typeOf) {
    // "</net>" is honoured only after an output line, so a file without one would keep its wires'
    // values from one vector to the next, and show none of them.
    if (module.outputs.empty())
        throw EBadInput(module.sourceFile, 0, "module '" + module.name + "' has no outputs, so there is nothing to simulate");
    // This also rejects undriven wires, double drivers and loops, so the code below can take each
    // net as having one source.
    std::vector<size_t> order = SignalFlowOrder(design, module);
    // A copy, since the wires added below belong to the written file and not to the design. Their
    // indices follow those of the module's own nets.
    std::vector<Net> nets = module.nets;
    std::vector<WrittenGate> gates;
    for (size_t c : order) {
        const Cell& cell = module.cells[c];
        switch (cell.kind) {
            case CellKind::Nand:
            case CellKind::Nor:
            case CellKind::Xnor: {
                std::string primitive = PrimitiveOf(cell.kind);
                // For y = nand(a, b) this adds the wire y_and, then writes an and gate from a and
                // b to y_and and a not gate from y_and to y.
                nets.push_back({nets[static_cast<size_t>(cell.outputs[0])].name + "_" + primitive, true});
                int fresh = static_cast<int>(nets.size()) - 1;
                gates.push_back({primitive, cell.inputs, {fresh}});
                gates.push_back({"not", {fresh}, cell.outputs});
                break;
            }
            case CellKind::Const0:
            case CellKind::Const1: gates.push_back({PrimitiveOf(cell.kind), {}, cell.outputs}); break;
            case CellKind::Instance: gates.push_back({typeOf(cell.module), cell.inputs, cell.outputs}); break;
            default: gates.push_back({PrimitiveOf(cell.kind), cell.inputs, cell.outputs}); break;
        }
    }

    // Names are handed out in the order the file mentions them, so the first spelling wins.
    std::vector<int> mentioned;
    // Position of each net in mentioned, or -1 while it has not come up. Sized after the loop
    // above so that the added wires have a place too. Nets that are never mentioned get no name
    // and cannot take one from a wire that is written.
    std::vector<int> slot(nets.size(), -1);
    auto mention = [&](int net) {
        if (slot[static_cast<size_t>(net)] >= 0) return;
        slot[static_cast<size_t>(net)] = static_cast<int>(mentioned.size());
        mentioned.push_back(net);
    };
    for (int net : module.inputs) mention(net);
    for (const WrittenGate& gate : gates) {
        for (int net : gate.inputs) mention(net);
        for (int net : gate.outputs) mention(net);
    }
    for (int net : module.outputs) mention(net);
    std::vector<std::string> names;
    std::vector<bool> generated;
    for (int net : mentioned) {
        names.push_back(nets[static_cast<size_t>(net)].name);
        generated.push_back(nets[static_cast<size_t>(net)].generated);
    }
    DescriptionText result;
    std::vector<std::string> carried = AssignCarriedNames(names, generated, result.renames);
    // Valid only for mentioned nets, since a slot of -1 would index far outside carried. The loops
    // below write the same lists that were mentioned above.
    auto nameOf = [&](int net) -> const std::string& { return carried[static_cast<size_t>(slot[static_cast<size_t>(net)])]; };

    std::string& text = result.text;
    text = "<net>\n";
    for (int net : module.inputs) {
        text += "<input id='" + nameOf(net) + "'>\n";
        result.inputNames.push_back(nameOf(net));
    }
    for (const WrittenGate& gate : gates) {
        text += "<gate type='" + gate.type + "'>\n";
        for (int net : gate.inputs) text += "<input id='" + nameOf(net) + "'>\n";
        for (int net : gate.outputs) text += "<output id='" + nameOf(net) + "'>\n";
        text += "</gate>\n";
    }
    for (int net : module.outputs) text += "<output id='" + nameOf(net) + "'>\n";
    text += "</net>\n";
    if (!result.renames.empty()) {
        text += "<!-- renamed wires, as the source names them and as this file does -->\n";
        for (const Rename& rename : result.renames)
            text += "<!-- " + CommentSafe(rename.from) + " : " + rename.to + " -->\n";
    }
    return result;
}

std::string ModuleFileStem(const std::string& moduleName) {
    std::string stem;
    for (char c : moduleName) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
        stem += keep ? c : '_';
    }
    // An empty name gives "_" and ".x" gives "_.x". Different modules can end up with the same
    // stem, as "a b" and "a_b" do; DescriptionFiles tells them apart.
    if (stem.empty() || stem[0] == '.' || stem[0] == '-') stem = "_" + stem;
    return stem;
}

std::vector<WrittenFile> DescriptionFiles(const Design& design, const std::string& topPath, bool absoluteTypes) {
    namespace fs = std::filesystem;
    std::vector<size_t> inUse = ModulesInUse(design);
    fs::path folder = fs::path(topPath).parent_path();
    // File systems may fold case too, so file names are kept apart without regard to it.
    std::unordered_set<std::string> taken{FoldedName(fs::path(topPath).filename().string())};
    std::map<std::string, std::string> fileOf;
    for (size_t m : inUse) {
        const std::string& name = design.modules[m].name;
        if (m == design.top) {
            fileOf[name] = topPath;
            continue;
        }
        std::string stem = ModuleFileStem(name), file = stem + ".txt";
        // insert both tests and reserves the name. After a_b.txt the next module with that stem
        // gets a_b_1.txt; the top file's name is reserved from the start, so no other module can
        // overwrite it.
        for (int suffix = 1; !taken.insert(FoldedName(file)).second; ++suffix)
            file = stem + "_" + std::to_string(suffix) + ".txt";
        fileOf[name] = (folder / file).string();
    }
    auto typeOf = [&](const std::string& module) {
        const std::string& path = fileOf.at(module);
        std::string type = absoluteTypes ? fs::absolute(path).lexically_normal().string()
                                         : fs::path(path).filename().string();
        // The type is written between apostrophes. ModuleFileStem leaves none in a module's file
        // name, so one can only come from the folder of an absolute path.
        if (type.find('\'') != std::string::npos)
            throw EBadInput("", 0, "the sub-network file name " + type + " holds an apostrophe, which a gate type cannot carry");
        return type;
    };
    // Starts only when fileOf is complete, because a module may hold instances of one that comes
    // later in inUse.
    std::vector<WrittenFile> written;
    for (size_t m : inUse) {
        const Module& module = design.modules[m];
        written.push_back({fileOf.at(module.name), module.name, WriteDescriptionText(design, module, typeOf)});
    }
    return written;
}

std::vector<WrittenFile> WriteDescriptionFiles(const Design& design, const std::string& topPath, bool absoluteTypes) {
    // All texts exist before the first Write, so a design that cannot be converted throws before
    // any output begins.
    std::vector<WrittenFile> written = DescriptionFiles(design, topPath, absoluteTypes);
    OutputFiles files;
    for (const WrittenFile& file : written) files.Write(file.path, file.description.text);
    files.Commit();
    return written;
}
