// A monotonic stopwatch: a change of the wall clock during a load cannot spoil the figure.
#pragma once

#include <chrono>
#include <cstdint>

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    // Whole milliseconds since construction, truncated.
    int64_t ElapsedMilliseconds() const {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    }

    double ElapsedSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};
