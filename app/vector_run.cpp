#include "app/vector_run.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/job_queue.h"
#include "app/lanes.h"
#include "app/stretch_run.h"
#include "app/vectors.h"
#include "platform/processors.h"
#include "sim/compiled_net.h"
#include "sim/one_pass_net.h"

namespace {

// A job of read-ahead holds at most this many batches, at most this many bytes of packed inputs
// (which bounds it only for nets of 256 inputs or more) and of result lines (for 64 outputs or
// more): long enough that handing jobs between the threads costs little beside their work, small
// enough that a job stays in the cache. 16 and 256 batches gave no faster whole run of the bench's
// adder64, multiplier16 or random100k.
constexpr size_t kMaxBatchesPerJob = 64;
constexpr size_t kPackedBytesPerJob = size_t{1} << 19;
constexpr size_t kResultBytesPerJob = size_t{1} << 21;
// Short lines, kept as text for the reference, end a job at this many bytes, so that a file of
// short lines is read ahead in stretches too.
constexpr size_t kReferenceTextPerJob = size_t{1} << 16;
// A vector file of no more lines than this is settled by the reference alone: building the program
// costs about what 40 vectors cost the reference (1 us a gate against some 20 ns a gate and vector
// on random nets of 1 to 16 million gates), which a large net makes seconds.
constexpr size_t kLinesWithoutProgram = 8;
// Up to this many lines run on the one-pass engine where the net allows it. It needs no build and
// runs a batch some ten times as slowly as a program does. On random1m, 2,048 vectors took 0.19 s
// on it, and 2,049 took 0.20 s with the build on one processor and 0.13 to 0.14 s with it shared out.
constexpr size_t kLinesWithoutBuild = 2048;
// A run on every thread of a regular file has one thread more than asked, in the place of the
// reader it no longer needs, only for a program of at most this many operations. Pinned to two
// processors, three threads ran random4m's 100,000 vectors 1.15 to 1.25 times as slowly as two
// evaluating beside a reader; below this, reading and formatting a line costs about what
// evaluating it does.
constexpr size_t kMostOperationsForReaderThread = size_t{1} << 16;
// A run on every thread of a regular file has at most one evaluating thread for each this many
// bytes of it, and two at least: each thread more costs its start and a share of the hand-offs and
// of the contention for fresh pages of the results, which a short file's work does not repay.
constexpr uint64_t kBytesPerStretchThread = uint64_t{16} << 20;

void RunOnReference(TNet& net, std::string_view line, ConsoleOutput& output, LineEnd end) {
    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    VectorFromLine(line, inputs);
    EvaluateNet(net, inputs, outputs);
    std::string text = LineFromVector(outputs);
    text += LineEndText(end);
    output.Write(text);
}

// The vector lines, with the first ones read before the engine was chosen served again first.
class LineSource {
public:
    explicit LineSource(VectorLines& vectors) : vectors_(vectors) {}

    // Reads lines ahead, before any is served; true when the file has no more than count of them.
    // A failed read ends them too, and is raised once the lines before it are served.
    bool ReadAhead(size_t count) {
        try {
            std::string_view line;
            while (!ended_ && ahead_.size() <= count) {
                if (!vectors_.Next(line)) {
                    ended_ = true;
                    break;
                }
                ahead_.emplace_back(line);
            }
        } catch (...) {
            error_ = std::current_exception();
            ended_ = true;
        }
        return ended_ && ahead_.size() <= count;
    }

    // The lines read ahead and not yet served, to look at; Skip serves some without them.
    std::span<const std::string> Ahead() const { return std::span<const std::string>(ahead_).subspan(served_); }
    void Skip(size_t count) { served_ += std::min(count, ahead_.size() - served_); }

    bool Next(std::string_view& line) {
        if (served_ < ahead_.size()) {
            line = ahead_[served_++];
            return true;
        }
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return vectors_.Next(line);
    }

private:
    VectorLines& vectors_;
    std::vector<std::string> ahead_;
    size_t served_ = 0;
    bool ended_ = false;
    std::exception_ptr error_;
};

void RunBatch(OnePassNet& engine, PackedLines& batch) {
    batch.Finish();
    engine.Run(batch.Words());
}

// The full lines that begin a file read ahead, as the one-pass engine's first batch.
void PackFirstBatch(const LineSource& lines, size_t width, PackedLines& batch) {
    batch.Clear(width);
    for (const std::string& line : lines.Ahead()) {
        if (line.size() < width || batch.Full()) break;
        batch.Add(line);
    }
}

// Batch after batch, each shared out over the engine's threads, in file order, as many batches at
// once as the engine walks together. The first batch, packed from the lines ahead, may have been
// run already.
void RunOnePass(TNet& net, OnePassNet& engine, PackedLines& first, LineSource& lines, ConsoleOutput& output,
                LineEnd end, RunReport& report) {
    auto width = static_cast<size_t>(engine.KnownInputs());
    ResultLines writer(end);
    std::string results;
    lines.Skip(first.Count());
    if (first.Count() > 0) {
        writer.Append(engine, first.Count(), results);
        output.Write(results);
        report.vectors += first.Count();
    }
    // Asked only once a line follows the first batch: a file of one batch does not pay for the steps.
    std::vector<PackedLines> group;
    size_t full = 0;  // the batches of group filled; the next is being filled
    auto writeGroup = [&] {
        size_t count = full + (full < group.size() && group[full].Count() > 0);
        if (count == 0) return;
        std::vector<const uint64_t*> words;
        for (size_t b = 0; b < count; ++b) {
            group[b].Finish();
            words.push_back(group[b].Words());
        }
        engine.Run(words.data(), count);
        for (size_t b = 0; b < count; ++b) {
            results.clear();
            writer.Append(OnePassNet::BatchResults{engine, b}, group[b].Count(), results);
            output.Write(results);
            report.vectors += group[b].Count();
            group[b].Clear(width);
        }
        full = 0;
    };
    std::string_view line;
    for (;;) {
        try {
            if (!lines.Next(line)) break;
        } catch (...) {
            writeGroup();
            throw;
        }
        if (line.size() >= width) {
            if (group.empty()) {
                group.resize(engine.Batches());
                for (PackedLines& batch : group) batch.Clear(width);
            }
            group[full].Add(line);
            if (group[full].Full() && ++full == group.size()) writeGroup();
        } else {
            writeGroup();
            RunOnReference(net, line, output, end);
            ++report.vectors;
            ++report.referenceVectors;
        }
    }
    writeGroup();
}

// Reads lines into jobs. A job ends after some batches or at the end of the file, so that the
// reading and the evaluation of neighbouring jobs can overlap.
class JobFiller {
public:
    JobFiller(const CompiledNet& program, LineSource& vectors, const ReadAheadHook& hook, LineEnd end)
        : vectors_(vectors), hook_(hook), width_(static_cast<size_t>(program.KnownInputs())) {
        size_t packed = width_ * CompiledNet::kBatch / 8 + 1;
        size_t results = (static_cast<size_t>(program.OutputCount()) + LineEndText(end).size()) * CompiledNet::kBatch;
        batchesPerJob_ = std::clamp<size_t>(std::min(kPackedBytesPerJob / packed, kResultBytesPerJob / results), 1,
                                            kMaxBatchesPerJob);
    }

    // A failed read ends the job, and is kept in it to be raised after its lines.
    void Fill(Job& job) {
        if (hook_) hook_(jobsFilled_, linesRead_);
        ++jobsFilled_;
        job.Clear();
        try {
            std::string_view line;
            while (job.batchCount < batchesPerJob_ && job.text.size() < kReferenceTextPerJob) {
                if (!vectors_.Next(line)) {
                    job.last = true;
                    break;
                }
                ++linesRead_;
                if (line.size() >= width_) {
                    if (!packing_) StartBatch(job);
                    packing_->Add(line);
                    if (packing_->Full()) EndBatch(job);
                } else {
                    EndBatch(job);
                    job.text.append(line);
                    job.textEnds.push_back(job.text.size());
                    job.items.push_back({true, job.textEnds.size() - 1});
                }
            }
        } catch (...) {
            // A read that fails comes after the results of the lines before it, as when every line
            // is written before the next is read.
            job.error = std::current_exception();
            job.last = true;
        }
        try {
            EndBatch(job);
        } catch (...) {
            // The lines of the batch are dropped, after those before them.
            packing_ = nullptr;
            if (!job.error) job.error = std::current_exception();
            job.last = true;
        }
    }

private:
    // A batch whose room could not be had is never packed, nor ended as if it held lines.
    void StartBatch(Job& job) {
        if (job.batches.size() <= job.batchCount) job.batches.emplace_back();
        PackedLines& batch = job.batches[job.batchCount];
        batch.Clear(width_);
        packing_ = &batch;
    }

    // The item's room is had before the batch is finished: finishing turns its last lines, and a
    // second try after a failure would turn them back.
    void EndBatch(Job& job) {
        if (!packing_) return;
        job.items.reserve(job.items.size() + 1);
        packing_->Finish();
        job.items.push_back({false, job.batchCount++});
        packing_ = nullptr;
    }

    LineSource& vectors_;
    const ReadAheadHook& hook_;
    size_t width_;
    size_t batchesPerJob_;
    PackedLines* packing_ = nullptr;  // the batch being filled, in the job being filled
    size_t jobsFilled_ = 0, linesRead_ = 0;
};

// Writes a job's results in file order, running its reference lines on the way; rethrows the
// failure that ended it.
void Drain(const Job& job, TNet& net, ConsoleOutput& output, LineEnd end, RunReport& report) {
    // The results of neighbouring batches lie together, and go out in one piece.
    size_t written = 0, ready = 0;
    auto writeReady = [&] {
        if (ready > written) output.Write(std::string_view(job.results).substr(written, ready - written));
        written = ready;
    };
    for (const Job::Item& item : job.items) {
        if (item.reference) {
            writeReady();
            size_t start = item.index == 0 ? 0 : job.textEnds[item.index - 1];
            RunOnReference(net, std::string_view(job.text).substr(start, job.textEnds[item.index] - start), output, end);
            ++report.vectors;
            ++report.referenceVectors;
        } else {
            if (item.index >= job.evaluated) {
                writeReady();
                std::rethrow_exception(job.evaluateError);
            }
            ready = job.resultEnds[item.index];
            report.vectors += job.batches[item.index].Count();
        }
    }
    writeReady();
    if (job.error) std::rethrow_exception(job.error);
}

// Reading runs on a thread of its own, and evaluation on threads - 1 more beside the caller's,
// which writes the results and runs the reference, for it has the deep stack that deeply nested
// nets need. False, having done nothing, when not even the reading thread can be had; with fewer
// evaluating threads than asked the run goes on with those it has.
bool RunOverlapped(TNet& net, CompiledNet& program, VectorLines& vectors, JobFiller& filler, ConsoleOutput& output,
                   const RunSettings& settings, size_t threads, RunReport& report) {
    JobQueue queue(threads + 2);
    std::vector<std::unique_ptr<CompiledNet>> twins;
    for (size_t t = 1; t < threads; ++t) twins.push_back(program.Twin());
    JobThreads jobThreads(queue, vectors);
    bool reading = jobThreads.Start([&] {
        // Whatever the reading side throws goes to the writing side: escaping the thread would
        // end the process without a report.
        try {
            while (Job* job = queue.TakeFree()) {
                filler.Fill(*job);
                bool last = job->last;
                queue.GiveFilled(job);
                if (last) return;
            }
        } catch (...) {
            queue.Fail(std::current_exception());
        }
    });
    if (!reading) return false;
    report.threads = 1;
    for (std::unique_ptr<CompiledNet>& twin : twins) {
        bool started = jobThreads.Start([&queue, &twin, &settings] {
            // A failure in a job stays in the job; one outside any ends the reading, as the
            // reading side's own does.
            try {
                JobEvaluator evaluator{*twin, ResultLines(settings.lineEnd)};
                while (Job* job = queue.TakeToEvaluate()) {
                    evaluator.Evaluate(*job);
                    queue.GiveEvaluated(job);
                }
            } catch (...) {
                queue.Fail(std::current_exception());
            }
        });
        if (!started) break;
        ++report.threads;
    }
    JobEvaluator own{program, ResultLines(settings.lineEnd)};
    for (;;) {
        Job* job = queue.TakeNextInOrder(own);
        if (!job) std::rethrow_exception(queue.Failure());
        Drain(*job, net, output, settings.lineEnd, report);
        bool last = job->last;
        queue.GiveWritten(job);
        if (last) return true;
    }
}

void RunCompiled(TNet& net, CompiledNet& program, VectorLines& vectors, LineSource& lines, ConsoleOutput& output,
                 const RunSettings& settings, bool overlap, RunReport& report) {
    JobFiller filler(program, lines, settings.hook, settings.lineEnd);
    size_t threads = settings.threads > 0 ? settings.threads : UsableProcessors();
    if (overlap && RunOverlapped(net, program, vectors, filler, output, settings, threads, report)) return;
    // Read and evaluate in turn.
    report.threads = 1;
    JobEvaluator evaluator{program, ResultLines(settings.lineEnd)};
    Job job;
    do {
        filler.Fill(job);
        evaluator.Evaluate(job);
        Drain(job, net, output, settings.lineEnd, report);
    } while (!job.last);
}

}  // namespace

RunReport RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output, const RunSettings& settings) {
    RunReport report;
    vectors.KeepAtMost(static_cast<size_t>(net.InputCount));
    LineSource lines(vectors);
    bool few = lines.ReadAhead(kLinesWithoutProgram);
    if (!few && lines.ReadAhead(kLinesWithoutBuild)) {
        PackedLines first;
        auto runFirst = [&](OnePassNet& engine) {
            // A run shared out waits for the check anyway: more than a batch of lines is walked
            // together from the start.
            if (engine.RunThreads() > 1 && lines.Ahead().size() > OnePassNet::kBatch) return;
            PackFirstBatch(lines, static_cast<size_t>(engine.KnownInputs()), first);
            if (first.Count() > 0) RunBatch(engine, first);
        };
        size_t threads = settings.threads > 0 ? settings.threads : UsableProcessors();
        if (std::unique_ptr<OnePassNet> engine = OnePassNet::Make(net, 0, runFirst, threads)) {
            report.onePass = true;
            report.threads = engine->RunThreads();
            RunOnePass(net, *engine, first, lines, output, settings.lineEnd, report);
            return report;
        }
    }
    std::unique_ptr<CompiledNet> program = few ? nullptr : CompiledNet::Compile(net, net.InputCount);
    if (!program) {
        std::string_view line;
        while (lines.Next(line)) {
            RunOnReference(net, line, output, settings.lineEnd);
            ++report.vectors;
            ++report.referenceVectors;
        }
        return report;
    }
    report.compiled = true;
    bool overlap = settings.overlap.value_or(SeveralProcessors());
    size_t threads = settings.threads > 0 ? settings.threads : UsableProcessors();
    std::optional<VectorLines::Bytes> bytes = vectors.RegularBytes();
    if (overlap && threads > 1 && bytes) {
        // The lines read ahead to choose the engine are read again, in their stretches. The thread
        // that would have read beside the N evaluating ones reads and evaluates stretches too, where
        // reading is a real share of the work; a large program's stretches are its evaluation
        // alone, and one thread more than processors only takes turns with the others.
        if (settings.stretchBytes == 0) {
            uint64_t useful = (bytes->end - bytes->begin) / kBytesPerStretchThread;
            threads = static_cast<size_t>(std::clamp<uint64_t>(useful, 2, threads));
        }
        size_t stretchThreads = program->OperationCount() <= kMostOperationsForReaderThread ? threads + 1 : threads;
        std::optional<uint64_t> rest = RunStretches(*program, *bytes, output, settings, stretchThreads, report);
        // Counted as the threads that evaluate beside a reader were: the one in the reader's place
        // reads no more than the others.
        if (stretchThreads > threads) report.threads = std::max<size_t>(report.threads - 1, 1);
        if (!rest) return report;
        // From the first line too short for the program on, one reader runs the lines, as for a pipe.
        VectorLines restLines(bytes->fd, *rest, bytes->end);
        restLines.KeepAtMost(static_cast<size_t>(net.InputCount));
        LineSource source(restLines);
        size_t splitThreads = report.threads;
        RunCompiled(net, *program, restLines, source, output, settings, overlap, report);
        report.threads = std::max(splitThreads, report.threads);
        return report;
    }
    RunCompiled(net, *program, vectors, lines, output, settings, overlap, report);
    return report;
}
