/*
 * Builds a record of each line of a description and hands it to the observer. One record, read_,
 * is refilled for every line: Begin fills it from the token, then Used completes and tells it, or
 * Finish tells it as ignored if Used did not. Unexamined does both steps at once for lines the
 * loader skips. The record's texts are views into the line, fixed names or element_, so the next
 * line may overwrite what they show.
 */
#include "load/line_teller.h"

#include <algorithm>

// Resets every field but file, element and section, which the callers must set themselves, or the
// previous line's values would show through.
void LineTeller::Start(std::string_view raw, int number, std::string_view text) {
    read_.number = number;
    read_.raw = raw;
    read_.text = text;
    // text must be a view into raw, for the column is the distance between their pointers: two
    // leading blanks give column 3.
    read_.column = static_cast<size_t>(read_.text.data() - raw.data()) + 1;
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
    using namespace std::string_view_literals;
    Start(token.line, number, TrimLine(token.line));
    std::string_view text = read_.text;
    read_.kind = token.element;
    // The lines as the format's writers write them, whose element and attribute stand where the
    // token's reading found them at once.
    struct Written {
        std::string_view prefix, element, attribute;
    };
    static constexpr Written kWritten[] = {{"<input id='", "input", "id"},
                                           {"<output id='", "output", "id"},
                                           {"<gate type='", "gate", "type"}};
    const Written* written = nullptr;
    if (token.written) {
        switch (token.element) {
            case Element::Input: written = &kWritten[0]; break;
            case Element::Output: written = &kWritten[1]; break;
            case Element::Gate: written = &kWritten[2]; break;
            default: break;
        }
    }
    // The columns come from the prefix's length alone, without a search. "<input id='" has 11
    // characters, so for an element at column 1 the name stands at 1 + 11 - 2 - 2 = 8 and the
    // value at 12.
    if (written) {
        read_.element = written->element;
        read_.attribute = written->attribute;
        // The prefix ends in the attribute's name, "=" and the opening apostrophe.
        read_.attributeColumn = read_.column + written->prefix.size() - written->attribute.size() - 2;
        read_.value = token.value.text;
        read_.valueColumn = read_.column + std::min(written->prefix.size(), text.size());
        return;
    }
    // The element name as ReadTagName gives it, in a buffer kept from line to line.
    element_.assign(RawTagName(text));
    for (char& c : element_)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Taken only after the assignment above, which may move the buffer.
    read_.element = element_;
    if (token.element == Element::Gate)
        read_.attribute = "type"sv;
    else if (token.NamesWire())
        read_.attribute = "id"sv;
    if (read_.attribute.empty()) return;
    size_t at = FindAttribute(text, read_.attribute);
    // Without "name=" this column stays 0, while the value still gets one, held to at most just
    // past the text's end.
    if (at != std::string_view::npos) read_.attributeColumn = read_.column + at;
    read_.value = token.value.text;
    read_.valueColumn = read_.column + std::min(ValueStartAt(at, read_.attribute), text.size());
}

// May come before the line is told, when read_ still has the section of an earlier line; from and
// to carry the change.
void LineTeller::SectionChanged(Section from, Section to) { observer_.SectionChanged(from, to, read_); }

void LineTeller::Unexamined(std::string_view raw, int number, Section section, IgnoredBecause why) {
    Start(raw, number, TrimLine(raw));
    // Start leaves the element alone, so it is cleared here.
    read_.element = {};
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

// Can be called after every line, as it does nothing once Used has told it. A "</gate>" met among
// the inputs moves the loader on to Gates, where nothing uses it, so it is told there as
// WrongSection.
void LineTeller::Finish(Section section) {
    if (told_) return;
    read_.section = section;
    read_.ignored = read_.kind == Element::Other ? IgnoredBecause::UnknownElement : IgnoredBecause::WrongSection;
    observer_.Line(read_);
}
