#include "app/stretch_run.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/lanes.h"
#include "app/stretches.h"
#include "platform/error.h"
#include "platform/placed_file.h"

namespace {

// A stretch whose place is not yet known holds at most this many bytes of results before it waits:
// a net of few inputs and many outputs makes far more results than lines.
constexpr size_t kHeldResults = size_t{1} << 21;
// Results are copied to their places in the file from this many threads on (the one that would
// have read among them). With fewer, one thread writing them in order keeps up, and a write costs
// less than a copy through the mapping's page faults: two evaluating threads measured slower
// placing, three and more faster.
constexpr size_t kLeastThreadsPlacing = 4;

enum class StretchEnd { Bytes, CtrlZ, ShortLine, Failure };

struct Stretch {
    std::string results;   // made and not yet written
    uint64_t lines = 0;
    uint64_t written = 0;  // bytes of results
    uint64_t at = 0;       // where its results go, once placed, counted from the run's first
    bool placed = false;
    bool finished = false;
    bool done = false;     // finished and written
    StretchEnd end = StretchEnd::Bytes;
    uint64_t shortLineAt = 0;
    std::exception_ptr error;

    void Reset() {
        results.clear();
        lines = written = at = 0;
        placed = finished = done = false;
        end = StretchEnd::Bytes;
        error = nullptr;
    }
};

class StretchRun {
public:
    StretchRun(CompiledNet& program, const VectorLines::Bytes& bytes, ConsoleOutput& output,
               const RunSettings& settings, size_t threads)
        : program_(program), bytes_(bytes), output_(output), end_(settings.lineEnd),
          width_(static_cast<size_t>(program.KnownInputs())),
          heldResults_(settings.heldResults > 0 ? settings.heldResults : kHeldResults),
          cuts_(bytes.begin, bytes.end, StretchBytes(bytes.end - bytes.begin, threads, settings.stretchBytes)) {
        limit_ = cuts_.Count();
        slots_.resize(2 * threads + 2);
        // Handing stretches on never allocates.
        writable_.reserve(slots_.size());
        lineBytes_ = static_cast<uint64_t>(program.OutputCount()) + LineEndText(end_).size();
        // A file whose offsets are ours takes every stretch at its place as soon as the lines before
        // it are counted, from every thread at once. Room for the most lines the bytes can hold:
        // each but the last has the program's inputs and a line end.
        int fd = threads >= kLeastThreadsPlacing ? output.PlacingFd() : -1;
        if (fd >= 0) placed_ = PlacedFile::Open(fd, ((bytes.end - bytes.begin) / (width_ + 1) + 1) * lineBytes_);
    }

    std::optional<uint64_t> Run(size_t threads, RunReport& report) {
        size_t beside = RunOnTwins(program_, threads, [this](CompiledNet& program) { WorkOrFail(program); });
        report.threads = beside + 1;
        report.placed = placed_ != nullptr;
        if (placed_) {
            // After a failure, only what was written in order before it stays.
            std::unique_ptr<PlacedFile> placed = std::move(placed_);
            Named([&] { placed->Finish(lineBytes_ * (failure_ ? linesReleased_ : linesPlaced_)); });
        }
        if (failure_) std::rethrow_exception(failure_);
        report.vectors += linesPlaced_;
        if (lastEnd_ == StretchEnd::ShortLine) return lastShortLineAt_;
        return std::nullopt;
    }

private:
    Stretch& Slot(size_t k) { return slots_[k % slots_.size()]; }

    uint64_t Cut(size_t k) {
        return cuts_.Cut(k, [this](uint64_t from) { return NextLineStart(bytes_.fd, from, bytes_.end); });
    }

    // A failure of stretch k, or of writing it; the first in file order is raised, a write's before
    // the stretch's own.
    void Fail(size_t k, std::exception_ptr error, bool writing) {
        if (!failure_ || k < failureAt_ || (k == failureAt_ && writing)) {
            failure_ = std::move(error);
            failureAt_ = k;
        }
        stopped_ = true;
        changed_.notify_all();
    }

    // Nothing is meant to escape; what did would end the process without a report.
    void WorkOrFail(CompiledNet& program) {
        try {
            Work(program);
        } catch (...) {
            std::lock_guard lock(mutex_);
            Fail(0, std::current_exception(), false);
        }
    }

    void Work(CompiledNet& program) {
        PackedLines batch;
        ResultLines writer(end_);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (WriteOne(lock)) continue;
            if (stopped_ || next_ >= limit_) {
                // The stretches still running are written by their own threads when they end.
                return;
            }
            if (next_ >= released_ + slots_.size()) {
                changed_.wait(lock);
                continue;
            }
            size_t k = next_++;
            Slot(k).Reset();
            lock.unlock();
            RunStretch(k, program, batch, writer);
            lock.lock();
            Finished(k);
        }
    }

    void RunStretch(size_t k, CompiledNet& program, PackedLines& batch, ResultLines& writer) {
        Stretch& stretch = Slot(k);
        auto evaluate = [&] {
            if (batch.Count() == 0) return;
            batch.Finish();
            program.Run(batch.Words());
            writer.Append(program, batch.Count(), stretch.results);
            stretch.lines += batch.Count();
            batch.Clear(width_);
        };
        try {
            uint64_t from = Cut(k), to = Cut(k + 1);
            batch.Clear(width_);
            VectorLines lines(bytes_.fd, from, to);
            lines.KeepAtMost(width_);
            std::string_view line;
            try {
                for (;;) {
                    uint64_t lineAt = lines.Offset();
                    if (!lines.Next(line)) {
                        if (lines.EndedByCtrlZ()) stretch.end = StretchEnd::CtrlZ;
                        break;
                    }
                    if (line.size() < width_) {
                        stretch.end = StretchEnd::ShortLine;
                        stretch.shortLineAt = from + lineAt;
                        break;
                    }
                    batch.Add(line);
                    if (batch.Full()) {
                        evaluate();
                        if (stretch.results.size() >= heldResults_ && !Hand(k)) return;
                    }
                }
            } catch (...) {
                // The lines read before a failed read come first.
                stretch.error = std::current_exception();
                stretch.end = StretchEnd::Failure;
            }
            evaluate();
        } catch (...) {
            if (!stretch.error) stretch.error = std::current_exception();
            stretch.end = StretchEnd::Failure;
        }
    }

    // Writes the results of a stretch still running once its place is known; false when the run
    // has stopped, or when the stretch is no longer wanted.
    bool Hand(size_t k) {
        Stretch& stretch = Slot(k);
        std::unique_lock lock(mutex_);
        // A stretch at the head learns its place here, before any has finished.
        Place();
        // Waiting, it writes what others left to be written: that may be what its place waits for.
        while (!stretch.placed && !stopped_ && k < limit_)
            if (!WriteOne(lock)) changed_.wait(lock);
        if (!stretch.placed || stopped_) {
            stretch.end = StretchEnd::Failure;
            return false;
        }
        lock.unlock();
        try {
            Emit(stretch, stretch.results);
        } catch (...) {
            lock.lock();
            Fail(k, std::current_exception(), true);
            stretch.end = StretchEnd::Failure;
            return false;
        }
        stretch.written += stretch.results.size();
        stretch.results.clear();
        return true;
    }

    // A failure of the output file is told of its name, as its writes' are.
    template <typename Step>
    void Named(Step&& step) {
        if (output_.FileName().empty())
            step();
        else
            NamingFile(output_.FileName(), step);
    }

    void Emit(const Stretch& stretch, std::string_view bytes) {
        if (bytes.empty()) return;
        if (!placed_) {
            output_.Write(bytes);
            return;
        }
        if (stretch.at + stretch.written + bytes.size() > placed_->Room())
            throw std::logic_error("results beyond the room reserved for them");
        Named([&] { placed_->Copy(stretch.at + stretch.written, bytes); });
        std::lock_guard lock(watchMutex_);
        output_.Placed(bytes);
    }

    // With the lock held.
    void Finished(size_t k) {
        Stretch& stretch = Slot(k);
        stretch.finished = true;
        // A Ctrl-Z at a line start ends the file, a short line this run, and a failure both.
        if (stretch.end != StretchEnd::Bytes) limit_ = std::min(limit_, k + 1);
        Place();
        changed_.notify_all();
    }

    // With the lock held: the stretches at the head that are finished take their places, to be
    // written by any thread; the one running after them learns its own once everything before it
    // is written.
    void Place() {
        while (!stopped_ && head_ < limit_ && head_ < next_ && Slot(head_).finished) {
            Stretch& stretch = Slot(head_);
            if (!stretch.placed) stretch.at = lineBytes_ * linesPlaced_;
            stretch.placed = true;
            linesPlaced_ += stretch.lines;
            lastEnd_ = stretch.end;
            lastShortLineAt_ = stretch.shortLineAt;
            writable_.push_back(head_);
            ++head_;
        }
        // Written in place, it need not wait for the writes before it.
        if (head_ < limit_ && head_ < next_ && !Slot(head_).placed && ((writable_.empty() && !writing_) || placed_)) {
            Slot(head_).at = lineBytes_ * linesPlaced_;
            Slot(head_).placed = true;
        }
        changed_.notify_all();
    }

    // With the lock held: writes a stretch whose place is known, if there is one this thread may
    // write now; true when it wrote, or tried to.
    bool WriteOne(std::unique_lock<std::mutex>& lock) {
        if (stopped_ || writable_.empty() || (writing_ && !placed_)) return false;
        size_t k = writable_.front();
        writable_.erase(writable_.begin());
        // Copies in place go on side by side; writes one at a time, in file order.
        if (!placed_) writing_ = true;
        Stretch& stretch = Slot(k);
        lock.unlock();
        std::exception_ptr error;
        try {
            Emit(stretch, stretch.results);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        if (error) {
            Fail(k, error, true);
        } else if (stretch.end == StretchEnd::Failure && !placed_) {
            Fail(k, stretch.error, false);
        }
        stretch.done = true;
        while (released_ < head_ && Slot(released_).done) {
            Stretch& done = Slot(released_);
            // Copied in place, a stretch's own failure waits for the copies before it, whose
            // failures come first.
            if (placed_ && done.end == StretchEnd::Failure && done.error) Fail(released_, done.error, false);
            if (!stopped_) linesReleased_ += done.lines;
            ++released_;
        }
        Place();
        return true;
    }

    CompiledNet& program_;
    VectorLines::Bytes bytes_;
    ConsoleOutput& output_;
    LineEnd end_;
    size_t width_;
    size_t heldResults_;
    StretchCuts cuts_;
    uint64_t lineBytes_ = 0;                 // of every result line
    std::unique_ptr<PlacedFile> placed_;     // where the results are copied at their places, if so
    std::mutex watchMutex_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Stretch> slots_;
    size_t next_ = 0;      // the next stretch to run
    size_t limit_ = 0;     // stretches from here on are not run
    size_t head_ = 0;      // the first stretch not yet placed as finished
    size_t released_ = 0;  // stretches before it are written, and their slots free
    std::vector<size_t> writable_;
    bool writing_ = false;
    bool stopped_ = false;
    uint64_t linesPlaced_ = 0;
    uint64_t linesReleased_ = 0;  // of the stretches written in order before a failure
    StretchEnd lastEnd_ = StretchEnd::Bytes;
    uint64_t lastShortLineAt_ = 0;
    std::exception_ptr failure_;
    size_t failureAt_ = 0;
};

}  // namespace

std::optional<uint64_t> RunStretches(CompiledNet& program, const VectorLines::Bytes& bytes, ConsoleOutput& output,
                                     const RunSettings& settings, size_t threads, RunReport& report) {
    if (bytes.end <= bytes.begin) return std::nullopt;
    StretchRun run(program, bytes, output, settings, threads);
    return run.Run(threads, report);
}
