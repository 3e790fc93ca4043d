// The jobs of an overlapped vector run and the threads that hand them on: one reads lines into
// jobs, some evaluate them, and the caller's writes their results in file order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/lanes.h"
#include "app/vector_lines.h"
#include "platform/text_files.h"
#include "sim/compiled_net.h"

// A stretch of the vector file, read ahead: full lines packed in batches for the program, and
// lines too short for it (their missing inputs are unknown) kept for the reference, in file order.
// The batches' result lines are made by whichever thread evaluates the job; the reference lines
// only when the results are written, on the thread that owns the net.
struct Job {
    struct Item {
        bool reference;
        size_t index;  // into batches, or into the reference lines
    };
    std::vector<PackedLines> batches;
    size_t batchCount = 0;
    std::string text;  // the reference lines, one after another
    std::vector<size_t> textEnds;
    std::vector<Item> items;
    std::exception_ptr error;  // the read that failed after these lines
    bool last = false;

    std::string results;  // of the batches, one after another
    std::vector<size_t> resultEnds;
    size_t evaluated = 0;  // batches whose results are made; the next one failed when evaluateError
    std::exception_ptr evaluateError;

    void Clear() {
        batchCount = 0;
        text.clear();
        textEnds.clear();
        items.clear();
        error = nullptr;
        last = false;
        results.clear();
        resultEnds.clear();
        evaluated = 0;
        evaluateError = nullptr;
    }
};

// What one evaluating thread holds: its own registers and its own scratch for the result lines.
struct JobEvaluator {
    CompiledNet& program;
    ResultLines writer;

    // Makes the result lines of the job's batches; a failure is kept in the job, to be raised
    // after the lines before it.
    void Evaluate(Job& job);
};

// Jobs handed between the reading thread, the evaluating threads and the writing one, which is the
// caller's. Results are written in the order the jobs were read, whichever thread evaluated them.
// The jobs are a fixed set and each list has room for all of them, so that handing one on never
// allocates.
class JobQueue {
public:
    explicit JobQueue(size_t jobs);

    // The reading side: a free job, waiting for one; nothing once the writing side has stopped or
    // another side has failed.
    Job* TakeFree();
    void GiveFilled(Job* job);
    // The reading side, or an evaluating one, failed outside a job: no more jobs are read, and the
    // writing side raises the first failure after the jobs read before it.
    void Fail(std::exception_ptr error);

    // An evaluating side: the oldest filled job nobody evaluates yet, waiting for one; nothing when
    // no more will come. The next job to be written is left to the writing side, which would
    // otherwise wait for it: other threads take only the jobs read ahead of it, so that when reading
    // is the bound they keep out of the way.
    Job* TakeToEvaluate();
    void GiveEvaluated(Job* job);

    // The writing side: the next job in file order, evaluated, by the caller's thread itself when no
    // other has taken it; while another thread evaluates it, the caller evaluates jobs read after it
    // rather than wait. Nothing when the reading side failed outside a job and none is left, with
    // Failure telling why.
    Job* TakeNextInOrder(JobEvaluator& evaluator);
    void GiveWritten(Job* job);
    std::exception_ptr Failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    // The writing side gives up: every other side ends at its next take.
    void Stop();

private:
    bool Taken(Job* job) const { return std::find(taken_.begin(), taken_.end(), job) != taken_.end(); }
    // With the lock held.
    void Evaluated(Job* job) {
        taken_.erase(std::find(taken_.begin(), taken_.end(), job));
        changed_.notify_all();
    }

    // The oldest job waiting to be evaluated other than the next one to be written.
    Job* AheadOfNext() const {
        for (size_t i = 0; i < waiting_.Size(); ++i)
            if (waiting_.At(i) != order_.Front()) return waiting_.At(i);
        return nullptr;
    }

    class List {
    public:
        explicit List(size_t room) : slots_(room) {}
        bool Empty() const { return size_ == 0; }
        size_t Size() const { return size_; }
        Job* Front() const { return slots_[first_]; }
        Job* At(size_t i) const { return slots_[(first_ + i) % slots_.size()]; }
        // Keeps the order of the others.
        void Remove(Job* job) {
            size_t i = 0;
            while (At(i) != job) ++i;
            for (; i + 1 < size_; ++i) slots_[(first_ + i) % slots_.size()] = At(i + 1);
            --size_;
        }
        void Push(Job* job) { slots_[(first_ + size_++) % slots_.size()] = job; }
        Job* Pop() {
            Job* job = slots_[first_];
            first_ = (first_ + 1) % slots_.size();
            --size_;
            return job;
        }

    private:
        std::vector<Job*> slots_;
        size_t first_ = 0, size_ = 0;
    };

    std::vector<Job> jobs_;
    List free_;
    List order_;    // filled and not yet written, in file order
    List waiting_;  // filled and not yet taken to be evaluated, in file order
    std::vector<Job*> taken_;  // being evaluated
    bool readingDone_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Threads started for a run, stopped and joined however the run ends.
class JobThreads {
public:
    JobThreads(JobQueue& queue, VectorLines& vectors) : queue_(queue), vectors_(vectors) {}
    ~JobThreads() {
        queue_.Stop();
        // A reader waiting on a pipe whose writer goes on would keep the run from ending.
        if (!threads_.empty()) vectors_.CancelReads();
        for (std::thread& thread : threads_) thread.join();
    }
    // False when no thread can be had.
    template <typename Work>
    bool Start(Work work) {
        try {
            threads_.emplace_back(std::move(work));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

private:
    JobQueue& queue_;
    VectorLines& vectors_;
    std::vector<std::thread> threads_;
};
