#include "load/tokens.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// How far ahead a name's slot is fetched, and how far ahead, once the slot has come in, the name.
constexpr size_t kSlotAhead = 16, kNameAhead = 6;

class TokenRing final : public TokenSource {
public:
    explicit TokenRing(DescriptionLines& lines) : lines_(lines) {}

    bool Next(const WireNameTable& names, const Token*& token) override {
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

private:
    void Push(std::string_view line, const WireNameTable& names) {
        Token& token = tokens_[(first_ + count_++) % kSlotAhead];
        token = Token(line);
        if (token.NamesWire()) names.PrefetchSlot(token.hash);
    }

    DescriptionLines& lines_;
    Token tokens_[kSlotAhead];
    size_t first_ = 0;
    size_t count_ = 0;
};

class ScannedTokens final : public TokenSource {
public:
    explicit ScannedTokens(DescriptionLines& lines) : lines_(lines) {
        for (Chunk& chunk : chunks_) free_.push_back(&chunk);
        scanner_ = std::thread([this] { Scan(); });
    }

    ~ScannedTokens() override {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        scanner_.join();
    }

    bool Next(const WireNameTable& names, const Token*& token) override {
        while (!current_ || at_ == current_->tokens.size()) {
            if (current_) {
                if (current_->error) std::rethrow_exception(current_->error);
                if (current_->last) return false;
                Give(free_, current_);
            }
            current_ = Take(full_);
            at_ = 0;
            if (!current_) return false;
        }
        const std::vector<Token>& tokens = current_->tokens;
        if (at_ + kSlotAhead < tokens.size() && tokens[at_ + kSlotAhead].NamesWire())
            names.PrefetchSlot(tokens[at_ + kSlotAhead].hash);
        if (at_ + kNameAhead < tokens.size() && tokens[at_ + kNameAhead].NamesWire())
            names.PrefetchName(tokens[at_ + kNameAhead].hash);
        token = &tokens[at_++];
        return true;
    }

private:
    // Tokens whose values lie in the chunk's text, so that they outlive the block they were read from.
    struct Chunk {
        std::vector<Token> tokens;
        std::string text;
        std::exception_ptr error;  // the read that failed after these lines
        bool last = false;
    };
    static constexpr size_t kChunkTokens = 8192, kChunkText = 1 << 18;

    void Scan() {
        while (Chunk* chunk = Take(free_)) {
            chunk->tokens.clear();
            chunk->text.clear();
            chunk->error = nullptr;
            try {
                Fill(*chunk);
            } catch (...) {
                chunk->error = std::current_exception();
                chunk->last = true;
            }
            // The text has stopped moving: the values can point into it now.
            for (size_t i = 0; i < chunk->tokens.size(); ++i)
                chunk->tokens[i].value =
                    std::string_view(chunk->text).substr(offsets_[i], chunk->tokens[i].value.size());
            bool last = chunk->last;
            Give(full_, chunk);
            if (last) return;
        }
    }

    void Fill(Chunk& chunk) {
        offsets_.clear();
        std::string_view line;
        while (chunk.tokens.size() < kChunkTokens && chunk.text.size() < kChunkText) {
            if (!lines_.Next(line)) {
                chunk.last = true;
                break;
            }
            Token token(line);
            offsets_.push_back(chunk.text.size());
            chunk.text.append(token.value);
            chunk.tokens.push_back(token);
        }
    }

    // Nothing once the source is being destroyed.
    Chunk* Take(std::deque<Chunk*>& from) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !from.empty(); });
        if (stopped_) return nullptr;
        Chunk* chunk = from.front();
        from.pop_front();
        return chunk;
    }

    void Give(std::deque<Chunk*>& to, Chunk* chunk) {
        {
            std::lock_guard lock(mutex_);
            to.push_back(chunk);
        }
        changed_.notify_all();
    }

    DescriptionLines& lines_;
    std::vector<size_t> offsets_;  // of the values in the chunk being filled
    Chunk chunks_[3];
    std::deque<Chunk*> free_, full_;
    Chunk* current_ = nullptr;
    size_t at_ = 0;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread scanner_;
};

}  // namespace

std::unique_ptr<TokenSource> ReadTokens(DescriptionLines& lines, bool onThread) {
    if (onThread) {
        try {
            return std::make_unique<ScannedTokens>(lines);
        } catch (const std::system_error&) {
            // No thread to be had: read on this one.
        }
    }
    return std::make_unique<TokenRing>(lines);
}
