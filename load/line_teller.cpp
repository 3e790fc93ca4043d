#include "load/line_teller.h"

#include <algorithm>

void LineTeller::Start(std::string_view raw, int number) {
    read_.number = number;
    read_.raw = raw;
    read_.text = TrimLine(raw);
    read_.column = static_cast<size_t>(read_.text.data() - raw.data()) + 1;
    read_.element.clear();
    read_.kind = Element::Other;
    read_.use = LineUse::Ignored;
    read_.ignored = IgnoredBecause::NotIgnored;
    read_.attribute = {};
    read_.attributeColumn = 0;
    read_.value = {};
    read_.valueColumn = 0;
    read_.wire = -1;
    read_.newWire = false;
    read_.gate = -1;
    read_.gateKind = gkNot;
    told_ = false;
}

void LineTeller::Begin(const Token& token, int number) {
    Start(token.line, number);
    read_.element = ReadTagName(read_.text);
    read_.kind = token.element;
    if (token.element == Element::Gate)
        read_.attribute = "type";
    else if (token.NamesWire())
        read_.attribute = "id";
    if (read_.attribute.empty()) return;
    if (size_t at = FindAttribute(read_.text, read_.attribute); at != std::string_view::npos)
        read_.attributeColumn = read_.column + at;
    read_.value = token.value.text;
    size_t start = std::min(ValueStart(read_.text, read_.attribute), read_.text.size());
    read_.valueColumn = read_.column + start;
}

void LineTeller::SectionChanged(Section from, Section to) { observer_.SectionChanged(from, to, read_); }

void LineTeller::Unexamined(std::string_view raw, int number, Section section, IgnoredBecause why) {
    Start(raw, number);
    read_.section = section;
    read_.ignored = why;
    observer_.Line(read_);
}

void LineTeller::Used(LineUse use, Section section, int32_t wire, bool newWire, int32_t gate, TGateKind kind) {
    read_.section = section;
    read_.use = use;
    read_.wire = wire;
    read_.newWire = newWire;
    read_.gate = gate;
    read_.gateKind = kind;
    told_ = true;
    observer_.Line(read_);
}

void LineTeller::Finish(Section section) {
    if (told_) return;
    read_.section = section;
    read_.ignored = read_.kind == Element::Other ? IgnoredBecause::UnknownElement : IgnoredBecause::WrongSection;
    observer_.Line(read_);
}
