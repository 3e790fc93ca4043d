#include "load/tokens.h"

#include <algorithm>

namespace {

// Files hold a name per 40 to 90 bytes; the table is read at random, so all of it is memory, and
// it starts smaller than that, growing where the names are there.
constexpr uint64_t kFileBytesPerName = 256;

}  // namespace

size_t ExpectedWireNames(std::string_view firstBytes, uint64_t fileSize) {
    if (firstBytes.size() < kWireNamesSample) return static_cast<size_t>(fileSize / kFileBytesPerName);
    std::string_view text = firstBytes.substr(0, kWireNamesSample);
    size_t inputs = 0, outputs = 0, firstGate = text.find("<gate");
    for (size_t at = text.find("<input"); at < firstGate; at = text.find("<input", at + 1)) ++inputs;
    for (size_t at = text.find("<output"); at != std::string_view::npos; at = text.find("<output", at + 1)) ++outputs;
    auto scaled = static_cast<uint64_t>(static_cast<double>(outputs) * static_cast<double>(fileSize) / kWireNamesSample);
    uint64_t estimate = std::min<uint64_t>(inputs + scaled, fileSize / kFileBytesPerGateOutput) / 10 * 9;
    return static_cast<size_t>(std::max(estimate, fileSize / kFileBytesPerName));
}

void Token::Read(std::string_view raw) {
    line = raw;
    std::string_view t = TrimLine(raw);
    written = true;
    std::string_view text;
    // Lines as the format's writers write them are told at once: in each of these prefixes the
    // element name ends at its space, and the attribute's first occurrence is the one there.
    if (t.starts_with("<input id='")) {
        element = Element::Input;
        text = ReadValueFrom(t, 11);
    } else if (t.starts_with("<output id='")) {
        element = Element::Output;
        text = ReadValueFrom(t, 12);
    } else if (t.starts_with("<gate type='")) {
        element = Element::Gate;
        value.text = ReadValueFrom(t, 12);
        return;
    } else if (t == "</gate>") {
        element = Element::EndGate;
        written = false;
        value.text = {};
        return;
    } else {
        written = false;
        element = ClassifyElement(t);
        if (!NamesWire()) {
            value.text = element == Element::Gate ? ReadAttribute(t, "type") : std::string_view();
            return;
        }
        text = ReadAttribute(t, "id");
    }
    value.Assign(text);
}

void TokenRing::Push(std::string_view line, const WireNameTable& names) {
    Token& token = tokens_[(first_ + count_++) % kSlotAhead];
    token.Read(line);
    if (token.NamesWire()) names.PrefetchSlot(token.value.hash);
}
