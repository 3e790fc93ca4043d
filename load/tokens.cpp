#include "load/tokens.h"

Token::Token(std::string_view line) {
    std::string_view t = TrimLine(line);
    element = ClassifyElement(t);
    if (NamesWire()) {
        value = ReadAttribute(t, "id");
        hash = WireNameTable::Hash(value);
    } else if (element == Element::Gate) {
        value = ReadAttribute(t, "type");
    }
}

bool TokenRing::Next(const WireNameTable& names, const Token*& token) {
    std::string_view line;
    if (count_ == 0) {
        if (!lines_.Next(line)) return false;
        Push(line, names);
    }
    while (count_ < kSlotAhead && lines_.NextInBlock(line)) Push(line, names);
    if (count_ > kNameAhead)
        if (const Token& near = tokens_[(first_ + kNameAhead) % kSlotAhead]; near.NamesWire())
            names.PrefetchName(near.hash);
    token = &tokens_[first_];
    first_ = (first_ + 1) % kSlotAhead;
    --count_;
    return true;
}

void TokenRing::Push(std::string_view line, const WireNameTable& names) {
    Token& token = tokens_[(first_ + count_++) % kSlotAhead];
    token = Token(line);
    if (token.NamesWire()) names.PrefetchSlot(token.hash);
}
