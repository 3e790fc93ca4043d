// What the loader reads, told as it reads it, for the tools that explain a description: the loader
// stays the one reader of the format, and a tool sees exactly what gatesim sees. Loading without an
// observer does none of this work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "load/errors.h"
#include "load/scanner.h"
#include "load/section_walk.h"
#include "sim/net.h"

// What the loader made of a line.
enum class LineUse {
    PrimaryInput,  // an input of the net
    GateOpened,    // a gate line: a gate of the net, made before its sub-network loads
    GateInput,
    GateOutput,
    GateClosed,
    NetOutput,     // wire is -1 for a name that matches no wire
    NetEnded,      // the "</net>" that ends reading
    Ignored,       // see LineRead::ignored for why
};

enum class IgnoredBecause {
    NotIgnored,
    FirstLine,        // never examined
    UnknownElement,   // an element name the format does not have
    WrongSection,     // a known element that means nothing in the section it was met in
    AfterEnd,         // after the "</net>" that ended reading: never examined
};

struct LineRead {
    std::string_view file;  // as the loader opened it
    int number = 0;         // from 1, lines ending at CR, LF or CR LF
    std::string_view raw;   // without its line end
    std::string_view text;  // trimmed, as the loader examines it
    size_t column = 0;      // of text in raw, from 1; where the element starts
    std::string_view element;  // as the loader names it: from the second character, lower-cased
    Element kind = Element::Other;
    Section section = Section::Inputs;  // the section whose test used or ignored the line
    LineUse use = LineUse::Ignored;
    IgnoredBecause ignored = IgnoredBecause::NotIgnored;
    // The attribute the loader read from the line ("id" or "type"), none for other lines. Its name
    // stands at attributeColumn, 0 when the line lacks "name=" and the value is read from where it
    // would stand; value is what the loader took, from valueColumn on.
    std::string_view attribute;
    size_t attributeColumn = 0;
    std::string_view value;
    size_t valueColumn = 0;
    int32_t wire = -1;       // input and output lines: the wire named
    bool newWire = false;    // the line gave the wire its index
    int32_t gate = -1;       // gate lines and the lines of a gate block: the gate's index
    TGateKind gateKind = gkNot;  // gate lines
};

struct FileRead {
    std::string_view name;      // as given: the top file's name, or a gate's type
    std::string_view fullPath;  // as messages show it
    size_t number = 0;          // distinct files from 0 (the top) in the order first read
    // Read before in this load: the net is a copy of that load's, and no lines of it follow.
    bool copied = false;
    size_t depth = 0;           // 0 for the top file
};

// Calls come in the order in which the loader acts. A line that ends a section is told after the
// change when the section it opens uses it, and before the change when it is what closes the
// section (a gate line, "</gate>"). A gate line is told before its sub-network's file is entered;
// a sub-network file that cannot be opened, or that includes itself, throws after its gate line
// was told and before it is entered.
class LoadObserver {
public:
    virtual ~LoadObserver() = default;
    virtual void FileEntered(const FileRead& /*file*/) {}
    // net is the loaded net of the file, complete with its sub-networks.
    virtual void FileLeft(const FileRead& /*file*/, const TNet& /*net*/) {}
    virtual void SectionChanged(Section /*from*/, Section /*to*/, const LineRead& /*cause*/) {}
    virtual void Line(const LineRead& /*line*/) {}
    // A NUL ended the text of the file being read before its bytes ended, at line and column (from
    // 1): just after the last line's text, or at the start of a line that was never told. Told
    // after the file's last line, before it is left.
    virtual void TextEndedAtNul(int /*line*/, size_t /*column*/) {}
    // A sub-network file that cannot be opened, or that includes itself, named by the gate line
    // told last. True goes on with an empty net in the gate's place, so that a tool can read the
    // rest; false lets the error end the load, as it does without an observer.
    virtual bool GoOnWithout(std::string_view /*name*/, const EError& /*error*/) { return false; }
};
