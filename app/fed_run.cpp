#include "app/fed_run.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/vector_lines.h"
#include "platform/console.h"
#include "platform/pipe.h"
#include "platform/text_files.h"

namespace {

// Lines go into the pipe, and their records across to the consumer, in pieces of about this many
// bytes of lines: one write and one lock for many vectors, and a piece as large as the console's
// block is written without being copied first.
constexpr size_t kLineBytesPerSend = size_t{1} << 18;

// Room for n bytes after the used ones of text. The text grows, and is cleared, only when it is
// too short: the room is written whole, and clearing it at every row cost as much as filling it.
char* Extend(std::string& text, size_t& used, size_t n) {
    if (used + n > text.size()) text.resize(std::max(2 * text.size(), used + n));
    char* at = text.data() + used;
    used += n;
    return at;
}

struct RecordBatch {
    std::string text;  // the records, in the first used bytes
    size_t used = 0;
    std::vector<size_t> ends;
};

// Records travel ahead of their lines: a batch is queued before its lines are written, so that
// every result line finds its record waiting. Batches come back once consumed, so that their room
// is had once rather than for every batch.
class RecordQueue {
public:
    // Takes batch, leaving it empty, with the room of one that came back where there is one.
    void Push(RecordBatch& batch) {
        RecordBatch spare;
        {
            std::lock_guard lock(mutex_);
            batches_.push_back(std::move(batch));
            if (!spare_.empty()) {
                spare = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        ready_.notify_one();
        spare.used = 0;
        spare.ends.clear();
        batch = std::move(spare);
    }
    // The next record; it stays valid until the next call.
    std::string_view Pop() {
        if (current_ && next_ == current_->ends.size()) {
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(*current_));
            current_.reset();
        }
        if (!current_) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return !batches_.empty(); });
            current_ = std::move(batches_.front());
            batches_.pop_front();
            next_ = 0;
        }
        size_t begin = next_ == 0 ? 0 : current_->ends[next_ - 1];
        size_t end = current_->ends[next_++];
        return std::string_view(current_->text).substr(begin, end - begin);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<RecordBatch> batches_;
    std::vector<RecordBatch> spare_;
    std::optional<RecordBatch> current_;
    size_t next_ = 0;
};

class PipeFeed : public FeedWriter {
public:
    PipeFeed(int fd, RecordQueue& queue) : output_(fd, Passing::InBlocks), queue_(queue) {}
    void Add(std::string_view line, std::string_view record) override {
        Room room = Reserve(line.size(), record.size());
        std::memcpy(room.line, line.data(), line.size());
        std::memcpy(room.record, record.data(), record.size());
    }
    Room Reserve(size_t lineSize, size_t recordSize) override {
        // Sent before the room is made rather than after it is filled: the room's vector comes
        // with the next call.
        if (linesUsed_ >= kLineBytesPerSend) Send();
        char* line = Extend(lines_, linesUsed_, lineSize + 1);
        line[lineSize] = '\n';
        char* record = Extend(batch_.text, batch_.used, recordSize);
        batch_.ends.push_back(batch_.used);
        return {line, record};
    }
    void Finish() {
        Send();
        output_.Flush();
    }

private:
    void Send() {
        if (batch_.ends.empty()) return;
        queue_.Push(batch_);
        output_.Write(std::string_view(lines_.data(), linesUsed_));
        linesUsed_ = 0;
    }
    ConsoleOutput output_;
    RecordQueue& queue_;
    RecordBatch batch_;
    std::string lines_;  // the lines, in the first linesUsed_ bytes
    size_t linesUsed_ = 0;
};

}  // namespace

RunReport RunFed(TNet& net, const RunSettings& settings, const FeedProducer& produce, const FeedConsumer& consume) {
    Pipe pipe = MakePipe();
    RecordQueue queue;
    std::exception_ptr producerError;
    FileHandle writeEnd = std::move(pipe.write);
    std::thread producer([&] {
        IgnoreBrokenPipeOnThisThread();
        try {
            PipeFeed feed(writeEnd.Get(), queue);
            try {
                produce(feed);
            } catch (...) {
                producerError = std::current_exception();
            }
            // The vectors made before a failure go on to the run as well: a table's rows before
            // its fault are told.
            feed.Finish();
        } catch (...) {
            if (!producerError) producerError = std::current_exception();
        }
        // The end of the lines, also after a failure: the run then ends on the lines before it.
        writeEnd.Close();
    });

    RunReport report;
    std::exception_ptr runError;
    {
        VectorLines lines(std::move(pipe.read));
        std::string carry;
        ConsoleOutput results([&](std::string_view bytes) {
            size_t start = 0;
            for (size_t end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1) {
                std::string_view line = bytes.substr(start, end - start);
                if (!carry.empty()) {
                    carry += line;
                    line = carry;
                }
                consume(queue.Pop(), line);
                carry.clear();
            }
            carry += bytes.substr(start);
        });
        try {
            RunSettings fed = settings;
            fed.lineEnd = LineEnd::Lf;
            report = RunVectors(net, lines, results, fed);
            results.Flush();
        } catch (...) {
            runError = std::current_exception();
        }
        // Leaving this block closes the read end, so that a producer still writing fails and ends.
    }
    producer.join();
    if (runError) std::rethrow_exception(runError);
    if (producerError) std::rethrow_exception(producerError);
    return report;
}
