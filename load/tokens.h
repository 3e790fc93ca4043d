// The lines of a description file as the loader acts on them, each read once and a little ahead
// of its use, so that the wire names it holds can be fetched from a large table in time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "load/scanner.h"
#include "load/wire_names.h"
#include "platform/text_files.h"

struct Token {
    Element element = Element::Other;
    std::string_view value;  // "id" of an input or output, "type" of a gate
    uint32_t hash = 0;       // of an id

    Token() = default;
    explicit Token(std::string_view line);
    bool NamesWire() const { return element == Element::Input || element == Element::Output; }
};

class TokenSource {
public:
    virtual ~TokenSource() = default;
    // The next line's token, valid until the next call; false after the last line. Names met
    // ahead are hinted to the table, which is only read.
    virtual bool Next(const WireNameTable& names, const Token*& token) = 0;
};

// Tokens of the lines after the one the reader gave last. On a thread of its own, the reader reads
// and scans whole stretches ahead while the caller builds the net; the reader is then the thread's
// until the source is gone. Otherwise it is read here, and only lines that lie whole in the block
// read already are held ahead, so that nothing is read that would not be read anyway.
std::unique_ptr<TokenSource> ReadTokens(DescriptionLines& lines, bool onThread);
