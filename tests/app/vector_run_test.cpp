#include "app/vector_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "load/loader.h"
#include "platform/error.h"
#include "support/loaded_net.h"
#include "support/nets.h"
#include "support/run_vector.h"
#include "support/temp_dir.h"

namespace {

// The full adder whose result lines hold 0, 1 and 2.
const char* const kNet = kFullAdderOfThreeValues;

// The ways a run can go: reading and evaluating in turn, or reading ahead beside one evaluating
// thread or several.
struct Mode {
    const char* name;
    bool overlap;
    size_t threads;
    RunSettings Settings(const ReadAheadHook& hook = {}, LineEnd end = LineEnd::CrLf) const {
        RunSettings settings;
        settings.overlap = overlap;
        settings.threads = threads;
        settings.hook = hook;
        settings.lineEnd = end;
        return settings;
    }
};
const Mode kModes[] = {{"in turn", false, 1}, {"overlapped", true, 1}, {"2 threads", true, 2}, {"5 threads", true, 5}};

struct NetRun : LoadedNet {
    NetRun() : LoadedNet(kNet) {}

    // What the program writes for the vector file, read back from a file; what the run threw, if
    // anything, in error.
    std::string Output(const std::string& vectors, const RunSettings& settings, std::exception_ptr* error = nullptr,
                       RunReport* report = nullptr) {
        std::string in = dir.Write("vectors.in", vectors);
        std::string out = dir.Path() + "/results.txt";
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        {
            VectorLines lines(FileHandle(OpenForReading(in)));
            ConsoleOutput output(fd, Passing::InBlocks);
            try {
                RunReport done = RunVectors(net, lines, output, settings);
                if (report) *report = done;
            } catch (...) {
                if (!error) throw;
                *error = std::current_exception();
            }
            output.Flush();
        }
        ::close(fd);
        return dir.Read("results.txt");
    }
};

// Full lines, short lines that leave inputs unknown, lines with more characters than inputs,
// CR LF and LF, in stretches long enough to span many batches and read-ahead jobs.
std::string MixedVectors(std::string& expected, TNet& net) {
    std::mt19937 random(11);
    std::string vectors;
    auto add = [&](const std::string& line, bool crlf) {
        vectors += line + (crlf ? "\r\n" : "\n");
        std::string inputs;
        for (size_t k = 0; k < 3 && k < line.size(); ++k) inputs += line[k] == '0' ? '0' : '1';
        expected += RunVector(net, inputs) + "\r\n";
    };
    auto bits = [&](size_t n) {
        std::string line;
        for (size_t k = 0; k < n; ++k) line += static_cast<char>('0' + random() % 2);
        return line;
    };
    for (int k = 0; k < 30000; ++k) add(bits(2), k % 2 == 0);  // more reference text than one job holds
    for (int k = 0; k < 9000; ++k) {
        unsigned pick = random() % 100;
        add(pick < 3 ? bits(random() % 3) : pick < 10 ? bits(3) + "x1" : bits(3), pick % 2 == 0);
    }
    for (int k = 0; k < 5000; ++k) add(bits(3), false);
    return vectors;
}

TEST(RunVectors, EveryWayOfRunningGivesEveryResultInFileOrder) {
    NetRun run;
    std::string expected;
    std::string vectors = MixedVectors(expected, run.net);
    std::string expectedLf = expected;
    expectedLf.erase(std::remove(expectedLf.begin(), expectedLf.end(), '\r'), expectedLf.end());
    size_t lines = static_cast<size_t>(std::count(expected.begin(), expected.end(), '\n'));
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        RunReport report;
        std::string got = run.Output(vectors, mode.Settings(), nullptr, &report);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(report.vectors, lines);
        EXPECT_TRUE(report.compiled);
        EXPECT_GT(report.referenceVectors, 30000u);
        EXPECT_EQ(report.threads, mode.threads);
        got = run.Output(vectors, mode.Settings({}, LineEnd::Lf));
        EXPECT_TRUE(got == expectedLf);
        EXPECT_EQ(run.Output("", mode.Settings()), "");
        EXPECT_EQ(run.Output("1", mode.Settings()), RunVector(run.net, "1") + "\r\n");
    }
}

TEST(RunVectors, ALargeProgramOnEveryThreadGivesTheResultsOfOneThread) {
    // A chain of 70,000 gates, too large a program for a thread in the reader's place: the threads
    // asked for read and evaluate the stretches themselves, and are told as many.
    std::string description = "<net>\n<input id='a'>\n<input id='b'>\n";
    const char* const kinds[] = {"xor", "and", "xor", "or"};
    std::string outputs;
    for (int k = 1; k <= 70000; ++k) {
        std::string before = k == 1 ? "b" : "w" + std::to_string(k - 1), wire = "w" + std::to_string(k);
        description += std::string("<gate type='") + kinds[k % 4] + "'>\n<input id='" + before + "'>\n<input id='" +
                       (k % 7 == 0 ? "b" : "a") + "'>\n<output id='" + wire + "'>\n</gate>\n";
        if (k % 9973 == 0 || k == 70000) outputs += "<output id='" + wire + "'>\n";
    }
    description += outputs + "</net>\n";
    LoadedNet chain(description.c_str());
    std::mt19937 random(5);
    std::string vectors;
    for (int k = 0; k < 3000; ++k) vectors += std::string{static_cast<char>('0' + random() % 2), static_cast<char>('0' + random() % 2)} + "\n";
    auto output = [&](bool overlap, size_t threads, RunReport& report) {
        RunSettings settings;
        settings.overlap = overlap;
        settings.threads = threads;
        settings.stretchBytes = 600;  // many stretches
        std::string in = chain.dir.Write("vectors.in", vectors), out = chain.dir.Path() + "/results.txt";
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        {
            VectorLines lines(FileHandle(OpenForReading(in)));
            ConsoleOutput console(fd, Passing::InBlocks);
            report = RunVectors(chain.net, lines, console, settings);
            console.Flush();
        }
        ::close(fd);
        return chain.dir.Read("results.txt");
    };
    RunReport alone, spread;
    std::string expected = output(false, 1, alone);
    ASSERT_TRUE(alone.compiled);
    EXPECT_EQ(expected.substr(0, 10), RunVector(chain.net, vectors.substr(0, 2)) + "\r\n");
    for (size_t threads : {2, 3}) {
        std::string got = output(true, threads, spread);
        EXPECT_TRUE(got == expected) << threads << " threads";
        EXPECT_EQ(spread.vectors, 3000u);
        EXPECT_EQ(spread.threads, threads);
    }
}

TEST(RunVectors, TheEngineFollowsTheLinesOfTheFile) {
    // A few lines take the reference alone; a short file, a net that one pass settles the one-pass
    // engine; more, or another net, the program. Every third line is too short for any but the
    // reference, the first one among them where the one-pass engine has no first batch to run early;
    // with none short, the one-pass engine's batches go together, the last one part full.
    NetRun loop;  // its not gate feeds itself: no one-pass engine
    TNet halfAdder;
    {
        CurrentDir inside(loop.dir.Path());
        loop.dir.Write("ha.txt", kHalfAdder);
        LoadNet(halfAdder, "ha.txt");
    }
    struct Case {
        TNet* net;
        size_t lines;
        bool onePass, compiled;
        bool shortFirst = false;
        bool noneShort = false;
    };
    const Case cases[] = {{&loop.net, 8, false, false},       {&loop.net, 9, false, true},
                          {&loop.net, 300, false, true},      {&halfAdder, 8, false, false},
                          {&halfAdder, 9, true, false},       {&halfAdder, 2048, true, false},
                          {&halfAdder, 2049, false, true},    {&halfAdder, 600, true, false, true},
                          {&halfAdder, 2048, true, false, false, true}, {&halfAdder, 1000, true, false, false, true}};
    // The one-pass engine's batches shared out over each count of threads, the same bytes.
    for (size_t threads : {1, 2, 3, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.lines) + (c.net == &loop.net ? " lines, loop" : " lines, half adder") +
                         (c.shortFirst ? ", a short line first" : "") + (c.noneShort ? ", none short" : "") + ", " +
                         std::to_string(threads) + " threads");
            std::string vectors, expected;
            size_t shortLines = 0;
            for (size_t k = 0; k < c.lines; ++k) {
                // Of a period that no batch's count of lines is a multiple of.
                std::string line = {static_cast<char>('0' + (k % 3 == 1)), static_cast<char>('0' + k / 7 % 2), '1'};
                if (!c.noneShort && k % 3 == (c.shortFirst ? 0 : 2)) {
                    line.resize(1);
                    ++shortLines;
                }
                vectors += line + "\n";
                expected += RunVector(*c.net, line.substr(0, static_cast<size_t>(c.net->InputCount))) + "\r\n";
            }
            RunReport report;
            std::string in = loop.dir.Write("lines.in", vectors);
            std::string out = loop.dir.Path() + "/lines.out";
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            {
                VectorLines lines(FileHandle(OpenForReading(in)));
                ConsoleOutput output(fd, Passing::InBlocks);
                RunSettings settings = kModes[2].Settings();
                settings.threads = threads;
                report = RunVectors(*c.net, lines, output, settings);
                output.Flush();
            }
            ::close(fd);
            std::ifstream file(out, std::ios::binary);
            std::stringstream got;
            got << file.rdbuf();
            EXPECT_TRUE(got.str() == expected);
            EXPECT_EQ(report.vectors, c.lines);
            EXPECT_EQ(report.onePass, c.onePass);
            EXPECT_EQ(report.compiled, c.compiled);
            EXPECT_EQ(report.referenceVectors, c.onePass || c.compiled ? shortLines : c.lines);
            if (c.onePass) {
                EXPECT_EQ(report.threads, threads);
            }
        }
    }
}

TEST(RunVectors, FailedReadIsReportedAfterTheResultsBeforeIt) {
    NetRun run;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        VectorLines folder(FileHandle(OpenForReading(run.dir.Path())));
        ConsoleOutput output(::open("/dev/null", O_WRONLY), Passing::InBlocks);
        try {
            RunVectors(run.net, folder, output, mode.Settings());
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Code(), 5);
        }
    }
}

TEST(RunVectors, FailureOfTheReadingSideArrivesAfterTheLinesReadBeforeIt) {
    // The reading side fails as it starts a stretch of lines, on its own thread when overlapped:
    // the caller gets the failure itself, after the results of every line read before it, in order.
    NetRun run;
    std::string expected;
    std::string vectors = MixedVectors(expected, run.net);
    struct Case {
        const char* what;
        void (*raise)();
        bool (*isIt)(std::exception_ptr);
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); },
         [](std::exception_ptr e) {
             try {
                 std::rethrow_exception(e);
             } catch (const std::bad_alloc&) {
                 return true;
             } catch (...) {
             }
             return false;
         }},
        {"failed read", [] { throw EInOutError(5); },
         [](std::exception_ptr e) {
             try {
                 std::rethrow_exception(e);
             } catch (const EInOutError& error) {
                 return error.Code() == 5;
             } catch (...) {
             }
             return false;
         }},
    };
    for (const Case& c : cases)
        for (const Mode& mode : kModes)
            for (size_t failingJob : {0u, 2u}) {
                SCOPED_TRACE(std::string(c.what) + ", " + mode.name + ", job " + std::to_string(failingJob));
                size_t linesBefore = 0;
                std::thread::id failedOn;
                auto hook = [&](size_t job, size_t linesRead) {
                    if (job != failingJob) return;
                    linesBefore = linesRead;
                    failedOn = std::this_thread::get_id();
                    c.raise();
                };
                std::exception_ptr error;
                std::string got = run.Output(vectors, mode.Settings(hook), &error);
                ASSERT_TRUE(error);
                EXPECT_TRUE(c.isIt(error));
                EXPECT_EQ(failedOn == std::this_thread::get_id(), !mode.overlap);
                if (failingJob > 0) {
                    EXPECT_GT(linesBefore, 0u);
                }
                size_t end = 0;
                for (size_t line = 0; line < linesBefore; ++line) end = expected.find('\n', end) + 1;
                EXPECT_TRUE(got == expected.substr(0, end)) << got.size() << " bytes, " << end << " expected";
            }
}

TEST(RunVectors, FailedWriteStopsTheReadingAhead) {
    ::signal(SIGPIPE, SIG_IGN);
    NetRun run;
    std::string vectors;
    for (int k = 0; k < 200000; ++k) vectors += "011\n";  // results well past one output block
    std::string in = run.dir.Write("many.in", vectors);
    struct Sink {
        const char* what;
        int (*open)();
        int code;
    };
    const Sink sinks[] = {
        {"closed pipe",
         [] {
             int ends[2];
             if (::pipe(ends) != 0) return -1;
             ::close(ends[0]);
             return ends[1];
         },
         EPIPE},
        {"full disk", [] { return ::open("/dev/full", O_WRONLY); }, 101},
    };
    for (const Sink& sink : sinks)
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(std::string(sink.what) + ", " + mode.name);
            int fd = sink.open();
            ASSERT_GE(fd, 0);
            VectorLines lines(FileHandle(OpenForReading(in)));
            ConsoleOutput output(fd, Passing::InBlocks);
            try {
                RunVectors(run.net, lines, output, mode.Settings());
                output.Flush();
                ADD_FAILURE() << "no error";
            } catch (const EInOutError& error) {
                EXPECT_EQ(error.Code(), sink.code);
            }
            ::close(fd);
        }
}

}  // namespace

TEST(RunVectors, FailedWriteEndsAReadWaitingOnAPipe) {
    // The writer of the vector lines goes quiet without closing its end: the reading side waits in
    // a read when the results can no longer be written, and the run must end all the same.
    ::signal(SIGPIPE, SIG_IGN);
    NetRun run;
    for (const Mode& mode : kModes) {
        if (!mode.overlap) continue;
        SCOPED_TRACE(mode.name);
        int input[2], output[2];
        ASSERT_EQ(::pipe(input), 0);
        ASSERT_EQ(::pipe(output), 0);
        ::close(output[0]);
        std::mutex mutex;
        std::condition_variable changed;
        bool runEnded = false;
        std::thread producer([&] {
            std::string lines;
            for (int k = 0; k < 40000; ++k) lines += "011\n";  // two jobs and a part of a third
            for (size_t done = 0; done < lines.size();) {
                ssize_t wrote = ::write(input[1], lines.data() + done, lines.size() - done);
                if (wrote <= 0) break;
                done += static_cast<size_t>(wrote);
            }
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return runEnded; });
            ::close(input[1]);
        });
        {
            VectorLines lines{FileHandle(input[0])};
            ConsoleOutput results(output[1], Passing::AtLineEnds);
            try {
                RunVectors(run.net, lines, results, mode.Settings());
                ADD_FAILURE() << "no error";
            } catch (const EInOutError& error) {
                EXPECT_EQ(error.Code(), EPIPE);
            }
        }
        {
            std::lock_guard lock(mutex);
            runEnded = true;
        }
        changed.notify_all();
        producer.join();
        ::close(output[1]);
    }
}
