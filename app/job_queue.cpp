/*
 * Moves each job from free_ to order_ and waiting_, through taken_ and back to free_, all under
 * one mutex. A job in order_ that is in neither waiting_ nor taken_ has been evaluated; no other
 * mark says so. One condition variable serves every side, so changes wake all waiters.
 */
#include "app/job_queue.h"

void JobEvaluator::Evaluate(Job& job) {
    try {
        for (size_t b = 0; b < job.batchCount; ++b) {
            const PackedLines& batch = job.batches[b];
            program.Run(batch.Words());
            writer.Append(program, batch.Count(), job.results);
            job.resultEnds.push_back(job.results.size());
            // Counted last, so a throw in the third batch leaves evaluated at 2.
            job.evaluated = b + 1;
        }
    } catch (...) {
        job.evaluateError = std::current_exception();
    }
}

JobQueue::JobQueue(size_t jobs) : jobs_(jobs), free_(jobs), order_(jobs), waiting_(jobs) {
    taken_.reserve(jobs);
    for (Job& job : jobs_) free_.Push(&job);
}

Job* JobQueue::TakeFree() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || failure_ || !free_.Empty(); });
    return stopped_ || failure_ ? nullptr : free_.Pop();
}

void JobQueue::GiveFilled(Job* job) {
    std::lock_guard lock(mutex_);
    // Both pushes share one lock: a job in waiting_ is also in order_, whose front AheadOfNext
    // reads.
    order_.Push(job);
    waiting_.Push(job);
    if (job->last) readingDone_ = true;
    changed_.notify_all();
}

void JobQueue::Fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(error);
    readingDone_ = true;
    changed_.notify_all();
}

Job* JobQueue::TakeToEvaluate() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || readingDone_ || AheadOfNext() != nullptr; });
    // After readingDone_, jobs ahead are still handed out before null is returned.
    Job* job = stopped_ ? nullptr : AheadOfNext();
    if (!job) return nullptr;
    waiting_.Remove(job);
    taken_.push_back(job);
    return job;
}

void JobQueue::GiveEvaluated(Job* job) {
    std::lock_guard lock(mutex_);
    Evaluated(job);
}

Job* JobQueue::TakeNextInOrder(JobEvaluator& evaluator) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // readingDone_ does not end this wait: without a failure, a call after the last job was
        // returned would block.
        changed_.wait(lock, [&] { return failure_ || !order_.Empty(); });
        if (order_.Empty()) return nullptr;
        Job* next = order_.Front();
        bool own = !waiting_.Empty() && waiting_.Front() == next;
        if (!own && !Taken(next)) {
            order_.Pop();
            return next;
        }
        if (!own && waiting_.Empty()) {
            changed_.wait(lock, [&] { return !Taken(next) || !waiting_.Empty(); });
            continue;
        }
        // This is next itself or, while another thread has next, the oldest job after it.
        Job* job = waiting_.Pop();
        taken_.push_back(job);
        lock.unlock();
        evaluator.Evaluate(*job);
        lock.lock();
        Evaluated(job);
    }
}

void JobQueue::GiveWritten(Job* job) {
    std::lock_guard lock(mutex_);
    free_.Push(job);
    changed_.notify_all();
}

void JobQueue::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}
