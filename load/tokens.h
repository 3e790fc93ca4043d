// The lines of a description file as the loader acts on them, each read once and a little ahead
// of its use, so that the wire names it holds can be fetched from a large table in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "load/description_lines.h"
#include "load/scanner.h"
#include "load/wire_names.h"
#include "sim/net.h"

// The kind a gate line's type names; any other type is a sub-network file.
// Byte by byte, so that no comparison is left to a call on every gate line.
inline TGateKind GateKindOf(std::string_view type) {
    auto is = [type](const char (&name)[4]) { return type[0] == name[0] && type[1] == name[1] && type[2] == name[2]; };
    if (type.size() == 2) return type[0] == 'o' && type[1] == 'r' ? gkOr : gkSubNet;
    if (type.size() != 3) return gkSubNet;
    if (is("and")) return gkAnd;
    if (is("xor")) return gkXor;
    if (is("not")) return gkNot;
    return gkSubNet;
}

// Below the bytes per gate output line of the densest descriptions measured (74).
inline constexpr size_t kFileBytesPerGateOutput = 64;
// The first bytes of a file that the estimate of its wire names counts in.
inline constexpr size_t kWireNamesSample = size_t{1} << 20;

// The wire names of a file of fileSize bytes, from its first kWireNamesSample bytes: every gate
// output line a name of its own, as in a net written in signal-flow order, and the primary inputs
// once. A table grown when half full holds its old slots and its new ones at once and rewrites
// every name; on a net of 16 million names that was a fifth of the load. A tenth is taken off so
// that a count a little above a power of two does not double the table: falling short costs one
// growth near the end. With fewer first bytes, a sparse guess.
size_t ExpectedWireNames(std::string_view firstBytes, uint64_t fileSize);

struct alignas(64) Token {
    Element element = Element::Other;
    // The line as the format's writers write it: "<input id='", "<output id='" or "<gate type='"
    // opens it, so that the element and attribute stand where the reading found them.
    bool written = false;
    std::string_view line;  // as read, valid while the token is
    // "id" of an input or output, hashed for the table; "type" of a gate, its hash left unset.
    WireName value;

    Token() = default;
    explicit Token(std::string_view line) { Read(line); }
    // Reads in place: a token built aside and copied in costs a stall on every line.
    void Read(std::string_view line);
    bool NamesWire() const { return element == Element::Input || element == Element::Output; }
};
static_assert(sizeof(Token) == 64, "a token fills one cache line");

// Tokens of the lines after the one the reader gave last. Only lines that lie whole in the block
// read already are held ahead, so that nothing is read that would not be read anyway.
class TokenRing {
public:
    explicit TokenRing(DescriptionLines& lines) : lines_(lines) {}

    // The next line's token, valid until the next call; false after the last line. Names met
    // ahead are hinted to the table, which is only read.
    bool Next(const WireNameTable& names, const Token*& token);

private:
    // How far ahead a name's slot is fetched, and how far ahead, once the slot has come in, the name:
    // about one memory latency of lines each, as tried on random1m's table of a million names.
    static constexpr size_t kSlotAhead = 16, kNameAhead = 6;

    void Push(std::string_view line, const WireNameTable& names);

    DescriptionLines& lines_;
    Token tokens_[kSlotAhead];
    size_t first_ = 0;
    size_t count_ = 0;
};

// Defined here, so that the loader's loop takes it in: a call per line costs more than its work.
inline bool TokenRing::Next(const WireNameTable& names, const Token*& token) {
    std::string_view line;
    if (count_ == 0) {
        if (!lines_.Next(line)) return false;
        Push(line, names);
    }
    while (count_ < kSlotAhead && lines_.NextInBlock(line)) Push(line, names);
    if (count_ > kNameAhead)
        if (const Token& near = tokens_[(first_ + kNameAhead) % kSlotAhead]; near.NamesWire())
            names.PrefetchName(near.value.hash);
    token = &tokens_[first_];
    first_ = (first_ + 1) % kSlotAhead;
    --count_;
    return true;
}
