#include "app/vector_run.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "app/lanes.h"
#include "app/vectors.h"
#include "platform/processors.h"
#include "sim/compiled_net.h"

namespace {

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
    JobFiller(const CompiledNet& program, VectorLines& vectors)
        : vectors_(vectors),
          width_(static_cast<size_t>(program.KnownInputs())),
          // Jobs long enough that handing them between threads costs little beside their work, yet
          // small enough to stay in the cache.
          batchesPerJob_(std::clamp<size_t>(
              kPackedBytesPerJob / (width_ * CompiledNet::kBatch / 8 + 1), 1,
              64)) {}

    void Fill(Job& job) {
        job.Clear();
        try {
            std::string_view line;
            while (job.batchCount < batchesPerJob_ && job.text.size() < kReferenceTextPerJob) {
                if (!vectors_.Next(line)) {
                    job.last = true;
                    break;
                }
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
    static constexpr size_t kPackedBytesPerJob = 1 << 19;
    static constexpr size_t kReferenceTextPerJob = 1 << 16;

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
    size_t width_;
    size_t batchesPerJob_;
    PackedLines* packing_ = nullptr;  // the batch being filled, in the job being filled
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

// Jobs handed from the reading thread to the evaluating one and back.
class JobQueue {
public:
    explicit JobQueue(size_t jobs) : jobs_(jobs) {
        for (Job& job : jobs_) free.push_back(&job);
    }

    std::deque<Job*> free, full;

    // The first job of the list, waiting for one; nothing once the evaluating side has given up.
    Job* Take(std::deque<Job*>& from) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !from.empty(); });
        if (stopped_) return nullptr;
        Job* job = from.front();
        from.pop_front();
        return job;
    }
    void Give(std::deque<Job*>& to, Job* job) {
        std::lock_guard lock(mutex_);
        to.push_back(job);
        changed_.notify_all();
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    std::vector<Job> jobs_;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

void RunCompiled(TNet& net, CompiledNet& program, VectorLines& vectors, ConsoleOutput& output, bool overlap) {
    JobFiller filler(program, vectors);
    ResultLines writer;
    std::string results;
    if (overlap) {
        // Reading runs on a thread of its own; evaluating stays here, on the thread with the deep
        // stack that the reference needs for deeply nested nets.
        JobQueue queue(3);
        std::thread reader;
        try {
            reader = std::thread([&] {
                while (Job* job = queue.Take(queue.free)) {
                    filler.Fill(*job);
                    bool last = job->last;
                    queue.Give(queue.full, job);
                    if (last) return;
                }
            });
        } catch (const std::system_error&) {
            overlap = false;  // no thread to be had: read and evaluate in turn
        }
        if (overlap) {
            try {
                for (;;) {
                    // Only this side stops the queue, so a job always comes.
                    Job* job = queue.Take(queue.full);
                    Drain(*job, net, program, output, writer, results);
                    bool last = job->last;
                    queue.Give(queue.free, job);
                    if (last) break;
                }
            } catch (...) {
                queue.Stop();
                reader.join();
                throw;
            }
            reader.join();
            return;
        }
    }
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
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, net.InputCount);
    if (!program) {
        std::string_view line;
        while (vectors.Next(line)) RunOnReference(net, line, output);
        return;
    }
    RunCompiled(net, *program, vectors, output, overlap);
}
