/*
 * Writes a net's wires as Value Change Dump text. The constructor walks the net and its sub-nets
 * once, building the header and keeping for each variable a code and a pointer to the wire's
 * value. WriteStep then reads through those pointers and appends what changed, and WriteEnd adds
 * the closing time. The net must therefore outlive the writer, and its Values must not be
 * reallocated; codes_, values_ and last_ are matched by index.
 */
#include "app/vcd_writer.h"

#include <cassert>
#include <unordered_set>

#include "gatesim/version.h"

namespace {

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where a trailing "[digits]" starts, or the name's size when it has none or nothing before it.
size_t BitSelectStart(std::string_view name) {
    // The shortest name with a bit select has four characters, as a[0]. For bus[12] the result is
    // 3; a[] and [3] count as plain names.
    if (name.size() < 4 || name.back() != ']') return name.size();
    size_t open = name.find_last_of('[');
    if (open == std::string_view::npos || open == 0 || open + 2 == name.size()) return name.size();
    for (size_t i = open + 1; i + 1 < name.size(); ++i)
        if (!IsDigit(name[i])) return name.size();
    return open;
}

std::string FoldedCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

// The file name of a gate's type without its folder and its ending.
std::string_view Stem(std::string_view path) {
    // The folder goes first, so that a dot in its name is not taken for the ending. A name that
    // starts with its only dot is kept whole.
    size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    return path;
}

// Short codes from the printable characters, as viewers expect: !, ", ... ~, !!, "!, ...
std::string Code(size_t index) {
    constexpr size_t kDigits = '~' - '!' + 1;
    std::string code;
    for (;;) {
        code += static_cast<char>('!' + index % kDigits);
        if (index < kDigits) return code;
        // The - 1 makes the longer codes start right after the shorter ones: 93 is ~, and 94
        // leaves 0 for both characters, giving !!. Without it the code !! would be skipped.
        index = index / kDigits - 1;
    }
}

char ValueChar(const TWireValue* value) {
    // A null pointer stands for an output that no wire drives.
    if (!value || (*value != 0 && *value != 1)) return 'x';
    return *value == 0 ? '0' : '1';
}

}  // namespace

std::string VcdIdentifier(std::string_view name) {
    size_t select = BitSelectStart(name);
    std::string identifier;
    identifier.reserve(name.size() + 1);
    // select is 0 only for an empty name, and testing it first keeps name[0] from being read then.
    // 2a-b[3] becomes _2a_b[3], its bit select untouched.
    if (select == 0 || IsDigit(name[0]) || name[0] == '$') identifier += '_';
    for (size_t i = 0; i < select; ++i) {
        char c = name[i];
        identifier += IsLetterOrDigit(c) || c == '_' || (c == '$' && !identifier.empty()) ? c : '_';
    }
    identifier.append(name.substr(select));
    return identifier;
}

// The names taken in one scope. Distinct wires can come to one identifier (two primary inputs of one
// name, "a b" beside "a_b"); the later gets _1, _2, ..., before a bit select.
class VcdWriter::ScopeNames {
public:
    // Made-up names are entered as taken too, so a later wire really called a_b_1 cannot clash
    // with one. A second d[3] becomes d_1[3].
    std::string Claim(const std::string& identifier) {
        if (taken_.insert(identifier).second) return identifier;
        size_t select = BitSelectStart(identifier);
        for (size_t n = 1;; ++n) {
            std::string candidate = identifier.substr(0, select) + "_" + std::to_string(n) + identifier.substr(select);
            if (taken_.insert(candidate).second) return candidate;
        }
    }

private:
    std::unordered_set<std::string> taken_;
};

VcdWriter::VcdWriter(const TNet& net, const NetNames& names, DumpedWires wires)
    : wires_(wires == DumpedWires::All) {
    header_ = "$version gatesim " GATESIM_VERSION " $end\n$timescale 1ns $end\n";
    Declare(net, names, 0, VcdIdentifier(Stem(names.files[0].name)));
    header_ += "$enddefinitions $end\n";
    last_.assign(values_.size(), ' ');
}

void VcdWriter::DeclareVariable(const std::string& name, const TWireValue* value) {
    codes_.push_back(Code(values_.size()));
    values_.push_back(value);
    header_ += "$var wire 1 " + codes_.back() + " " + name + " $end\n";
}

void VcdWriter::Declare(const TNet& net, const NetNames& names, size_t file, const std::string& scope) {
    const NamedFile& named = names.files[file];
    assert(named.wires.size() == net.Values.size() && named.outputs.size() == static_cast<size_t>(net.OutputCount));
    header_ += "$scope module " + scope + " $end\n";
    ScopeNames taken;
    // An output that is an input, or two outputs of one wire, is one variable.
    std::vector<bool> declared(net.Values.size());
    // The first to claim a name gets it without a suffix, so inputs come first, then outputs, then
    // the inner wires.
    auto declareWire = [&](int32_t wire) {
        auto w = static_cast<size_t>(wire);
        if (declared[w]) return;
        declared[w] = true;
        DeclareVariable(taken.Claim(VcdIdentifier(named.wires[w])), &net.Values[w]);
    };
    for (int32_t w = 0; w < net.InputCount; ++w) declareWire(w);
    // Outputs without a wire have no index to be recognised by, so their names are compared
    // instead, regardless of case.
    std::unordered_set<std::string> unwired;
    for (int32_t j = 0; j < net.OutputCount; ++j) {
        int32_t wire = net.Outputs[static_cast<size_t>(j)];
        const std::string& name = named.outputs[static_cast<size_t>(j)];
        if (wire >= 0)
            declareWire(wire);
        else if (unwired.insert(FoldedCase(name)).second)
            DeclareVariable(taken.Claim(VcdIdentifier(name)), nullptr);
    }
    if (wires_)
        for (size_t w = 0; w < net.Values.size(); ++w) declareWire(static_cast<int32_t>(w));
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        if (!gate.SubNet) continue;
        // The gate's index tells apart gates of one type, as in and2_0 and and2_3. Scopes and
        // wires claim from the same set, so they cannot share a name either.
        std::string name = VcdIdentifier(Stem(named.gateTypes[g])) + "_" + std::to_string(g);
        Declare(*gate.SubNet, names, named.subFiles[g], taken.Claim(name));
    }
    header_ += "$upscope $end\n";
}

// Appends to out. The first step lists each variable between $dumpvars and $end, later ones just
// those whose character differs from last_.
void VcdWriter::WriteStep(uint64_t time, std::string& out) {
    size_t start = out.size();
    out += '#';
    out += std::to_string(time);
    out += '\n';
    if (!started_) out += "$dumpvars\n";
    // Marks the end of the time line; if out is no longer than this after the loop, nothing
    // changed and the time line is taken back.
    size_t changes = out.size();
    for (size_t v = 0; v < values_.size(); ++v) {
        char value = ValueChar(values_[v]);
        if (started_ && value == last_[v]) continue;
        last_[v] = value;
        out += value;
        out += codes_[v];
        out += '\n';
    }
    if (!started_) {
        out += "$end\n";
        started_ = true;
    } else if (out.size() == changes) {
        // A step that changes nothing needs no time of its own.
        out.resize(start);
    }
}

// The steps give only the times at which values begin, so this shows how long the last ones hold:
// after steps 0 to 2 it writes #3. With no step written there is nothing to close.
void VcdWriter::WriteEnd(uint64_t time, std::string& out) const {
    if (!started_) return;
    out += '#';
    out += std::to_string(time);
    out += '\n';
}
