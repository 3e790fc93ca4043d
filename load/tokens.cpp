#include "load/tokens.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/processors.h"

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

namespace {

// Waits until done(), which changes only with counter: a spin of some tens of microseconds first,
// since the other side is usually that close, then the system's wait.
template <typename Done>
void AwaitChange(std::atomic<uint32_t>& counter, Done done) {
    for (int spins = 0; spins < 256; ++spins) {
        if (done()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    for (uint32_t seen = counter.load(std::memory_order_acquire); !done(); seen = counter.load(std::memory_order_acquire))
        counter.wait(seen, std::memory_order_acquire);
}

}  // namespace

TokenFeed::TokenFeed(DescriptionLines& lines) : lines_(lines) {
    if (!SeveralProcessors()) return;
    try {
        reader_ = std::thread([this] { Read(); });
    } catch (const std::system_error&) {
        // Each batch is then read when it is asked for.
    }
}

TokenFeed::~TokenFeed() {
    if (!reader_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    // The reader waits only on the count of batches handed back, and only for it to change.
    returned_.fetch_add(1, std::memory_order_release);
    returned_.notify_one();
    reader_.join();
}

// Lines until the batch is full, its text would overflow, or the file ends. A line that does not
// fit is kept for the next batch: its view stays valid until the next line is read.
void TokenFeed::Fill(Batch& batch) {
    batch.count = 0;
    size_t used = 0;
    try {
        if (!batch.tokens) {
            batch.tokens.reset(new Token[kBatchTokens]);
            batch.text.reset(new char[kBatchText]);
            batch.textCapacity = kBatchText;
        }
        for (;;) {
            std::string_view line;
            if (hasPending_) {
                line = pending_;
                hasPending_ = false;
            } else if (!lines_.Next(line)) {
                batch.last = true;
                return;
            }
            if (used + line.size() > batch.textCapacity) {
                if (batch.count > 0) {
                    pending_ = line;
                    hasPending_ = true;
                    return;
                }
                // A line longer than a batch's text gets a text of its own size.
                batch.textCapacity = line.size();
                batch.text.reset(new char[batch.textCapacity]);
            }
            char* copy = batch.text.get() + used;
            if (!line.empty()) std::memcpy(copy, line.data(), line.size());
            used += line.size();
            batch.tokens[batch.count++].Read(std::string_view(copy, line.size()));
            if (batch.count == kBatchTokens) return;
        }
    } catch (...) {
        batch.error = std::current_exception();
        batch.last = true;
    }
}

void TokenFeed::Read() {
    for (uint32_t number = 0;; ++number) {
        auto room = [&] {
            return stop_.load(std::memory_order_acquire) ||
                   number - returned_.load(std::memory_order_acquire) < kBatches;
        };
        AwaitChange(returned_, room);
        if (stop_.load(std::memory_order_acquire)) return;
        Batch& batch = batches_[number % kBatches];
        Fill(batch);
        filled_.store(number + 1, std::memory_order_release);
        filled_.notify_one();
        if (batch.last) return;
    }
}

// Hands the batch read back for filling and takes the next; false once the lines have ended.
bool TokenFeed::Advance() {
    for (;;) {
        if (finished_) return false;
        if (current_ && current_->last) {
            finished_ = true;
            if (current_->error) std::rethrow_exception(current_->error);
            return false;
        }
        if (!reader_.joinable()) {
            current_ = &batches_[0];
            Fill(*current_);
        } else {
            if (current_) {
                returned_.store(taking_, std::memory_order_release);
                returned_.notify_one();
            }
            uint32_t number = taking_++;
            AwaitChange(filled_, [&] { return filled_.load(std::memory_order_acquire) - number - 1 < kBatches; });
            current_ = &batches_[number % kBatches];
        }
        at_ = 0;
        if (current_->count > 0) return true;
    }
}
