// A crew of threads that share out one step at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "sim/spin_wait.h"

// Threads that run one step at a time, each taking the step's next index until none is left, the
// calling thread among them. Between steps they spin a little, then sleep: a stretch's steps
// follow each other within milliseconds.
class Crew {
public:
    // A thread the system refuses (no room for its stack, too many threads) leaves the work to
    // those there; memory exhausted on the way raises std::bad_alloc, with the started ones ended.
    explicit Crew(size_t threads) {
        try {
            // Room first: a failure to grow after a thread started would leave that one running.
            workers_.reserve(threads > 1 ? threads - 1 : 0);
            for (size_t i = 1; i < threads; ++i) {
                try {
                    workers_.emplace_back([this] { Work(); });
                } catch (const std::system_error&) {
                    break;  // the threads there take the rest
                }
            }
        } catch (...) {
            Stop();
            throw;
        }
    }

    ~Crew() { Stop(); }

    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // The calling thread and the ones the system gave.
    size_t Threads() const { return workers_.size() + 1; }

    // step(i) for every i below count; rethrows the first exception a step threw.
    template <typename Step>
    void Run(size_t count, Step&& step) {
        RunBeside(count, step, [] {});
    }

    // The same, with the calling thread running own() first, beside the others' steps, and then
    // taking what is left of them. An exception of own() comes first.
    template <typename Step, typename Own>
    void RunBeside(size_t count, Step&& step, Own&& own) {
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        step_ = [&step](size_t i) { step(i); };
        done_.store(0, std::memory_order_relaxed);
        round_.fetch_add(1, std::memory_order_release);
        round_.notify_all();
        std::exception_ptr ownError;
        try {
            own();
        } catch (...) {
            ownError = std::current_exception();
        }
        Share();
        uint32_t workers = static_cast<uint32_t>(workers_.size());
        AwaitChange(done_, [&] { return done_.load(std::memory_order_acquire) == workers; });
        step_ = nullptr;
        std::exception_ptr error = std::exchange(error_, nullptr);
        if (ownError) std::rethrow_exception(ownError);
        if (error) std::rethrow_exception(error);
    }

private:
    void Stop() {
        stop_ = true;
        round_.fetch_add(1, std::memory_order_release);
        round_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    void Share() {
        for (size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) {
            try {
                step_(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex_);
                if (!error_) error_ = std::current_exception();
            }
        }
    }

    void Work() {
        for (uint32_t seen = 0;;) {
            AwaitChange(round_, [&] { return round_.load(std::memory_order_acquire) != seen; });
            seen = round_.load(std::memory_order_acquire);
            if (stop_) return;
            Share();
            done_.fetch_add(1, std::memory_order_acq_rel);
            done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::function<void(size_t)> step_;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    bool stop_ = false;  // written before a round's release, read after its acquire
    std::atomic<uint32_t> round_{0};
    std::atomic<uint32_t> done_{0};
    std::mutex errorMutex_;
    std::exception_ptr error_;
};
