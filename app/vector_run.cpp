#include "app/vector_run.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/lanes.h"
#include "app/vectors.h"
#include "platform/processors.h"
#include "sim/compiled_net.h"

namespace {

// A job of read-ahead holds at most this many batches, and at most this many bytes of packed inputs
// (which bounds it only for nets of 256 inputs or more): long enough that handing jobs between
// the threads costs little beside their work, small enough that a job stays in the cache. 16 and
// 256 batches gave no faster whole run of the bench's adder64, multiplier16 or random100k.
constexpr size_t kMaxBatchesPerJob = 64;
constexpr size_t kPackedBytesPerJob = size_t{1} << 19;
// Short lines, kept as text for the reference, end a job at this many bytes, so that a file of
// short lines is read ahead in stretches too.
constexpr size_t kReferenceTextPerJob = size_t{1} << 16;
// One job being read, one being evaluated and one ready for whichever side is faster at the moment.
constexpr size_t kJobsInFlight = 3;

void RunOnReference(TNet& net, std::string_view line, ConsoleOutput& output) {
    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    VectorFromLine(line, inputs);
    EvaluateNet(net, inputs, outputs);
    output.WriteLine(LineFromVector(outputs));
}

// A stretch of the vector file, read ahead: full lines packed in batches for the program, and
// lines too short for it (their missing inputs are unknown) kept for the reference, in file order.
struct Job {
    struct Item {
        bool reference;
        size_t index;  // into batches, or into the reference lines
    };
    std::vector<PackedLines> batches;
    size_t batchCount = 0;
    std::string text;                // the reference lines, one after another
    std::vector<size_t> textEnds;
    std::vector<Item> items;
    std::exception_ptr error;        // the read that failed after these lines
    bool last = false;

    void Clear() {
        batchCount = 0;
        text.clear();
        textEnds.clear();
        items.clear();
        error = nullptr;
        last = false;
    }
};

// Reads lines into jobs. A job ends after some batches or at the end of the file, so that the
// reading and the evaluation of neighbouring jobs can overlap.
class JobFiller {
public:
    JobFiller(const CompiledNet& program, VectorLines& vectors, const ReadAheadHook& hook)
        : vectors_(vectors),
          hook_(hook),
          width_(static_cast<size_t>(program.KnownInputs())),
          batchesPerJob_(std::clamp<size_t>(kPackedBytesPerJob / (width_ * CompiledNet::kBatch / 8 + 1), 1,
                                            kMaxBatchesPerJob)) {}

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
            // A read that fails (a line too long for memory) comes after the results of the lines
            // before it, as when every line is written before the next is read.
            job.error = std::current_exception();
            job.last = true;
        }
        try {
            EndBatch(job);
        } catch (...) {
            if (!job.error) job.error = std::current_exception();
            job.last = true;
        }
    }

private:
    void StartBatch(Job& job) {
        if (job.batches.size() <= job.batchCount) job.batches.emplace_back();
        packing_ = &job.batches[job.batchCount];
        packing_->Clear(width_);
    }

    void EndBatch(Job& job) {
        if (!packing_) return;
        packing_->Finish();
        job.items.push_back({false, job.batchCount++});
        packing_ = nullptr;
    }

    VectorLines& vectors_;
    const ReadAheadHook& hook_;
    size_t width_;
    size_t batchesPerJob_;
    PackedLines* packing_ = nullptr;  // the batch being filled, in the job being filled
    size_t jobsFilled_ = 0, linesRead_ = 0;
};

// Writes a job's results in file order; rethrows the read error that ended it.
void Drain(const Job& job, TNet& net, CompiledNet& program, ConsoleOutput& output, ResultLines& writer,
           std::string& results) {
    for (const Job::Item& item : job.items) {
        if (item.reference) {
            size_t start = item.index == 0 ? 0 : job.textEnds[item.index - 1];
            RunOnReference(net, std::string_view(job.text).substr(start, job.textEnds[item.index] - start), output);
        } else {
            const PackedLines& batch = job.batches[item.index];
            program.Run(batch.Words());
            results.clear();
            writer.Append(program, batch.Count(), results);
            output.Write(results);
        }
    }
    if (job.error) std::rethrow_exception(job.error);
}

// Jobs handed from the reading thread to the evaluating one and back. The jobs are a fixed set and
// each list has room for all of them, so that handing one on never allocates.
class JobQueue {
public:
    JobQueue() {
        for (Job& job : jobs_) free_.Push(&job);
    }

    // The reading side: a free job, waiting for one; nothing once the evaluating side has stopped.
    Job* TakeFree() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !free_.Empty(); });
        return stopped_ ? nullptr : free_.Pop();
    }
    void GiveFull(Job* job) { Give(full_, job); }
    // The reading side failed outside a job; the evaluating side raises it after the jobs before it.
    void Fail(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(error);
        changed_.notify_all();
    }

    // The evaluating side: the next filled job, waiting for one; nothing when the reading side has
    // failed and no job filled before its failure is left, with Failure telling why.
    Job* TakeFull() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || !full_.Empty(); });
        return full_.Empty() ? nullptr : full_.Pop();
    }
    void GiveFree(Job* job) { Give(free_, job); }
    std::exception_ptr Failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    // The evaluating side gives up: the reading side ends at its next take.
    void Stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    struct List {
        std::array<Job*, kJobsInFlight> slots{};
        size_t first = 0, size = 0;
        bool Empty() const { return size == 0; }
        void Push(Job* job) { slots[(first + size++) % slots.size()] = job; }
        Job* Pop() {
            Job* job = slots[first];
            first = (first + 1) % slots.size();
            --size;
            return job;
        }
    };

    void Give(List& to, Job* job) {
        std::lock_guard lock(mutex_);
        to.Push(job);
        changed_.notify_all();
    }

    std::array<Job, kJobsInFlight> jobs_;
    List free_, full_;
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Reading runs on a thread of its own; evaluating stays on the caller's, the thread with the deep
// stack that the reference needs for deeply nested nets. False, having done nothing, when no
// thread can be had.
bool RunOverlapped(TNet& net, CompiledNet& program, JobFiller& filler, ConsoleOutput& output) {
    JobQueue queue;
    std::thread reader;
    try {
        reader = std::thread([&] {
            // Whatever the reading side throws goes to the evaluating side: escaping the thread
            // would end the process without a report.
            try {
                while (Job* job = queue.TakeFree()) {
                    filler.Fill(*job);
                    bool last = job->last;
                    queue.GiveFull(job);
                    if (last) return;
                }
            } catch (...) {
                queue.Fail(std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    ResultLines writer;
    std::string results;
    try {
        for (;;) {
            Job* job = queue.TakeFull();
            if (!job) std::rethrow_exception(queue.Failure());
            Drain(*job, net, program, output, writer, results);
            bool last = job->last;
            queue.GiveFree(job);
            if (last) break;
        }
    } catch (...) {
        // A failed write, or the reading side's failure: the reader ends at its next take, and
        // holds no job this side waits for.
        queue.Stop();
        reader.join();
        throw;
    }
    reader.join();
    return true;
}

void RunCompiled(TNet& net, CompiledNet& program, VectorLines& vectors, ConsoleOutput& output, bool overlap,
                 const ReadAheadHook& hook) {
    JobFiller filler(program, vectors, hook);
    if (overlap && RunOverlapped(net, program, filler, output)) return;
    // Read and evaluate in turn.
    ResultLines writer;
    std::string results;
    Job job;
    do {
        filler.Fill(job);
        Drain(job, net, program, output, writer, results);
    } while (!job.last);
}

}  // namespace

void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output) {
    RunVectors(net, vectors, output, vectors.FromRegularFile() && SeveralProcessors());
}

void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output, bool overlap) {
    RunVectors(net, vectors, output, overlap, ReadAheadHook());
}

void RunVectors(TNet& net, VectorLines& vectors, ConsoleOutput& output, bool overlap, const ReadAheadHook& hook) {
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, net.InputCount);
    if (!program) {
        std::string_view line;
        while (vectors.Next(line)) RunOnReference(net, line, output);
        return;
    }
    RunCompiled(net, *program, vectors, output, overlap, hook);
}
