// A vector run whose lines are made on the fly (from a test table, or copied from a vector file)
// and whose result lines are paired with a record of each vector, in order: the lines go through
// a pipe into the very reader and engines that a vector file goes through.
#pragma once

#include <functional>
#include <string_view>

#include "app/vector_run.h"

// What the producer hands on: the vector line of each vector, and the record its consumer gets
// beside the result line.
class FeedWriter {
public:
    virtual ~FeedWriter() = default;
    // line holds no line end.
    virtual void Add(std::string_view line, std::string_view record) = 0;
    // The same, written in place: room for a line of lineSize characters and for its record of
    // recordSize bytes, which the caller fills before its next call.
    struct Room {
        char* line;
        char* record;
    };
    virtual Room Reserve(size_t lineSize, size_t recordSize) = 0;
};

using FeedProducer = std::function<void(FeedWriter& feed)>;
// result holds no line end.
using FeedConsumer = std::function<void(std::string_view record, std::string_view result)>;

// Runs produce on a thread of its own and consume on the caller's, once per vector in the order of
// the lines. What either throws, or the run, reaches the caller, after the vectors before it were
// consumed; the records in flight are bounded by the run's read-ahead, not by the vectors.
RunReport RunFed(TNet& net, const RunSettings& settings, const FeedProducer& produce, const FeedConsumer& consume);
