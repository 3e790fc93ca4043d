#include "load/tokens.h"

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
