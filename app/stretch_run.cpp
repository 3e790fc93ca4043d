#include "app/stretch_run.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "app/lanes.h"
#include "app/stretches.h"

namespace {

// A stretch whose place is not yet known holds at most this many bytes of results before it waits:
// a net of few inputs and many outputs makes far more results than lines.
constexpr size_t kHeldResults = size_t{1} << 21;

enum class StretchEnd { Bytes, CtrlZ, ShortLine, Failure };

struct Stretch {
    std::string results;   // made and not yet written
    uint64_t lines = 0;
    uint64_t written = 0;  // bytes of results
    bool placed = false;
    bool finished = false;
    bool done = false;     // finished and written
    StretchEnd end = StretchEnd::Bytes;
    uint64_t shortLineAt = 0;
    std::exception_ptr error;

    void Reset() {
        results.clear();
        lines = written = 0;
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
    }

    std::optional<uint64_t> Run(size_t threads, RunReport& report) {
        size_t beside = RunOnTwins(program_, threads, [this](CompiledNet& program) { WorkOrFail(program); });
        // Counted as the threads that evaluate beside a reader were: one of them reads no more than the others.
        report.threads = std::max<size_t>(beside, 1);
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
            Emit(stretch.results);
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

    void Emit(std::string_view bytes) {
        if (!bytes.empty()) output_.Write(bytes);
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
            stretch.placed = true;
            linesPlaced_ += stretch.lines;
            lastEnd_ = stretch.end;
            lastShortLineAt_ = stretch.shortLineAt;
            writable_.push_back(head_);
            ++head_;
        }
        if (head_ < limit_ && head_ < next_ && !Slot(head_).placed && writable_.empty() && !writing_)
            Slot(head_).placed = true;
        changed_.notify_all();
    }

    // With the lock held: writes a stretch whose place is known, if there is one this thread may
    // write now; true when it wrote, or tried to.
    bool WriteOne(std::unique_lock<std::mutex>& lock) {
        if (stopped_ || writable_.empty() || writing_) return false;
        size_t k = writable_.front();
        writable_.erase(writable_.begin());
        writing_ = true;
        Stretch& stretch = Slot(k);
        lock.unlock();
        std::exception_ptr error;
        try {
            Emit(stretch.results);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        if (error) {
            Fail(k, error, true);
        } else if (stretch.end == StretchEnd::Failure) {
            Fail(k, stretch.error, false);
        }
        stretch.done = true;
        while (released_ < head_ && Slot(released_).done) ++released_;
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
