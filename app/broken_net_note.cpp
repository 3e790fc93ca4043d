#include "app/broken_net_note.h"

#include <cstdio>
#include <vector>

namespace {

// The signs of a sub-network, once in the hierarchy is enough to tell.
struct SubNetSigns {
    bool neverApplies = false;  // an input the net never sets: no </net> after its outputs
    bool outputNoWire = false;
};

bool NeverAppliesInputs(const TNet& net) { return net.WireCount < net.InputCount; }

// Walked with a stack of its own: sub-networks may nest thousands deep.
SubNetSigns SignsBelow(const TNet& top) {
    SubNetSigns signs;
    std::vector<const TNet*> stack{&top};
    while (!stack.empty() && !(signs.neverApplies && signs.outputNoWire)) {
        const TNet& net = *stack.back();
        stack.pop_back();
        for (const TGate& gate : net.Gates) {
            if (!gate.SubNet) continue;
            const TNet& sub = *gate.SubNet;
            signs.neverApplies = signs.neverApplies || NeverAppliesInputs(sub);
            for (int32_t wire : sub.Outputs) signs.outputNoWire = signs.outputNoWire || wire < 0;
            stack.push_back(&sub);
        }
    }
    return signs;
}

// "outputs 2, 3 and 5 of the 7", the first few by number.
std::string OutputsNamingNoWire(const TNet& net, size_t count) {
    constexpr size_t kNumbersShown = 4;
    auto total = static_cast<size_t>(net.OutputCount);
    if (count == total) return total == 1 ? "the output names no wire" : "all " + std::to_string(total) + " outputs name no wire";
    std::vector<std::string> numbers;
    for (size_t j = 0; j < total && numbers.size() < kNumbersShown; ++j)
        if (net.Outputs[j] < 0) numbers.push_back(std::to_string(j + 1));
    if (count == 1) return "output " + numbers[0] + " of the " + std::to_string(total) + " names no wire";
    std::string list;
    for (size_t k = 0; k < numbers.size(); ++k)
        list += (k == 0 ? "" : k + 1 == numbers.size() && count == numbers.size() ? " and " : ", ") + numbers[k];
    if (count > numbers.size()) list += " and " + std::to_string(count - numbers.size()) + " more";
    return "outputs " + list + " of the " + std::to_string(total) + " name no wire";
}

// The name as one would type it after gatesim-check: quoted for the shell where it needs it, and
// control bytes shown as \xNN rather than sent to the terminal.
std::string Typed(const std::string& name) {
    bool plain = !name.empty();
    for (unsigned char c : name)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("_-./+,:@%").find(static_cast<char>(c)) != std::string_view::npos);
    if (plain) return name;
    std::string typed = "'";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            typed += escaped;
        } else if (c == '\'') {
            typed += "'\\''";
        } else {
            typed += static_cast<char>(c);
        }
    }
    return typed + "'";
}

}  // namespace

std::optional<std::string> BrokenNetNote(const TNet& net, size_t lines, bool anyKnown, const std::string& netAsGiven) {
    std::vector<std::string> seen;
    size_t noWire = 0;
    for (int32_t wire : net.Outputs) noWire += wire < 0;
    SubNetSigns below = SignsBelow(net);
    if (net.OutputCount == 0) seen.push_back("the net has no outputs, so every result line is empty");
    if (noWire > 0) seen.push_back(OutputsNamingNoWire(net, noWire));
    if (below.outputNoWire) seen.push_back("an output of a sub-network names no wire");
    bool topNeverApplies = NeverAppliesInputs(net);
    if (topNeverApplies || below.neverApplies)
        seen.push_back(std::string(topNeverApplies && below.neverApplies ? "the net and a sub-network have"
                                   : topNeverApplies                     ? "the net has"
                                                                         : "a sub-network has") +
                       " no </net> after the outputs, so " + (topNeverApplies && below.neverApplies ? "their" : "its") +
                       " inputs are never applied");
    // Outputs that all name no wire say this already.
    if (lines > 0 && net.OutputCount > 0 && !anyKnown && noWire < static_cast<size_t>(net.OutputCount))
        seen.push_back("every output was 2 on every line (" + std::to_string(lines) + (lines == 1 ? " line)" : " lines)"));
    if (seen.empty()) return std::nullopt;
    std::string note = "gatesim: note: ";
    for (size_t k = 0; k < seen.size(); ++k) note += (k == 0 ? "" : "; ") + seen[k];
    return note + "; run gatesim-check " + Typed(netAsGiven) + " to see why\n";
}
