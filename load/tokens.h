// The lines of a description file as the loader acts on them, each read once and a little ahead
// of its use, so that the wire names it holds can be fetched from a large table in time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>

#include "load/scanner.h"
#include "load/wire_names.h"
#include "platform/text_files.h"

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

// The tokens of a large file, read a batch at a time on a thread of its own while the loader
// resolves the names of the batch before: reading and splitting the lines is as much of a load as
// the rest. The lines are copied into the batch, so that the reader can go on to the next block.
// Without a second processor, or a thread, each batch is read when it is asked for.
class TokenFeed {
public:
    explicit TokenFeed(DescriptionLines& lines);
    ~TokenFeed();
    TokenFeed(const TokenFeed&) = delete;
    TokenFeed& operator=(const TokenFeed&) = delete;

    // As TokenRing::Next. An error of the reading is thrown where its line would have come.
    bool Next(const WireNameTable& names, const Token*& token);

private:
    // Batches small enough that those in flight stay in the processors' caches, and enough of them
    // that neither side waits on the other often: on a virtual machine a wake-up costs as much as a
    // few thousand lines.
    static constexpr size_t kBatchTokens = 4096, kBatchText = kBatchTokens * 64;
    static constexpr uint32_t kBatches = 4;
    // As in TokenRing, within a batch.
    static constexpr size_t kSlotAhead = 16, kNameAhead = 6;

    struct Batch {
        std::unique_ptr<Token[]> tokens;  // both made at the first fill
        std::unique_ptr<char[]> text;
        size_t textCapacity = 0;
        size_t count = 0;
        bool last = false;
        std::exception_ptr error;
    };

    void Fill(Batch& batch);
    void Read();
    bool Advance();

    DescriptionLines& lines_;
    std::string_view pending_;  // a line read that did not fit the batch before
    bool hasPending_ = false;
    Batch batches_[kBatches];
    Batch* current_ = nullptr;
    uint32_t taking_ = 0;  // the number of the batch the loader takes next
    size_t at_ = 0;
    bool finished_ = false;

    // Counts of batches, wrapping: filled by the reader, and handed back by the loader.
    std::atomic<uint32_t> filled_{0};
    std::atomic<uint32_t> returned_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

inline bool TokenFeed::Next(const WireNameTable& names, const Token*& token) {
    if ((current_ == nullptr || at_ == current_->count) && !Advance()) return false;
    const Token* tokens = current_->tokens.get();
    size_t count = current_->count;
    if (at_ + kSlotAhead < count && tokens[at_ + kSlotAhead].NamesWire())
        names.PrefetchSlot(tokens[at_ + kSlotAhead].value.hash);
    if (at_ + kNameAhead < count && tokens[at_ + kNameAhead].NamesWire())
        names.PrefetchName(tokens[at_ + kNameAhead].value.hash);
    token = &tokens[at_++];
    return true;
}
