// Memory that runs out at any one allocation, on whichever thread makes it: the load, the build and
// the run on several threads end with std::bad_alloc on the caller's thread, or succeed, and never
// end the process. A program of its own, since it replaces the global operator new.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "app/vector_run.h"
#include "load/loader.h"
#include "load/sharded_load.h"
#include "platform/system_files.h"
#include "sim/compiled_net.h"
#include "sim/one_pass_net.h"
#include "sim/page_warmer.h"
#include "support/temp_dir.h"

namespace {

// While armed, the allocation that finds the count at 0 fails, and only that one.
std::atomic<bool> armed{false};
std::atomic<long> allocationsBeforeFailure{0};

}  // namespace

void* operator new(std::size_t size) {
    if (armed.load(std::memory_order_relaxed) &&
        allocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// Runs work once counting its allocations, then again with one of them failing, for each of the
// first ones (where threads start and buffers are first had) and for every so many after; check is
// told after each try whether it raised std::bad_alloc. The threads make the count vary a little
// from run to run, so a few more are tried than the first run made.
void FailAllocationsInTurn(const std::function<void()>& work, const std::function<void(bool failed)>& check) {
    constexpr long kUncounted = 1L << 40, kEachOf = 1000, kSpreadOver = 100;
    allocationsBeforeFailure = kUncounted;
    armed = true;
    work();
    armed = false;
    long count = kUncounted - allocationsBeforeFailure.load();
    ASSERT_GT(count, 0);
    for (long k = 0; k < count + count / 4; k += k < kEachOf ? 1 : std::max(1L, count / kSpreadOver)) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count) + " failing");
        bool failed = false;
        allocationsBeforeFailure = k;
        armed = true;
        try {
            work();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        armed = false;
        check(failed);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Gates in signal-flow order, each reading two wires before it, so that the net settles in one pass.
std::string FlowNet(int inputs, int gates, int outputs, unsigned seed) {
    std::mt19937 random(seed);
    const char* kinds[] = {"and", "or", "xor", "not"};
    std::string text = "<net>\n";
    for (int k = 0; k < inputs; ++k) text += "<input id='i" + std::to_string(k) + "'>\n";
    auto wire = [&](int w) { return w < inputs ? "i" + std::to_string(w) : "w" + std::to_string(w - inputs); };
    for (int g = 0; g < gates; ++g) {
        const char* kind = kinds[random() % 4];
        text += std::string("<gate type='") + kind + "'>\n";
        for (int i = 0; i < (kind[0] == 'n' ? 1 : 2); ++i)
            text += "<input id='" + wire(static_cast<int>(random() % static_cast<unsigned>(inputs + g))) + "'>\n";
        text += "<output id='" + wire(inputs + g) + "'>\n</gate>\n";
    }
    for (int j = 0; j < outputs; ++j) text += "<output id='" + wire(inputs + gates - 1 - j) + "'>\n";
    return text + "</net>\n";
}

// Now and then a line too short, for the reference between the batches, unless shortLines is false.
std::string RandomVectors(int inputs, int lines, unsigned seed, bool shortLines = true) {
    std::mt19937 random(seed);
    std::string text;
    for (int n = 0; n < lines; ++n) {
        int length = shortLines && n % 997 == 0 ? inputs / 2 : inputs;
        for (int k = 0; k < length; ++k) text += static_cast<char>('0' + random() % 2);
        text += '\n';
    }
    return text;
}

TEST(FailedAllocation, RunOnSeveralThreadsReportsItAfterWholeResultLines) {
    TempDir dir;
    dir.Write("net.txt", FlowNet(12, 300, 10, 1));
    TNet net;
    {
        CurrentDir inside(dir.Path());
        LoadNet(net, "net.txt");
    }
    // Lines all full, which every thread reads stretches of, and a short one first, from which on
    // one thread reads; written in order to a sink, or copied to their places in a file.
    TempDir memory(MemoryFolder());
    std::string results = memory.Path() + "/results.txt";
    for (bool placing : {false, true})
    for (bool shortLines : {true, false}) {
        SCOPED_TRACE(std::string(shortLines ? "short lines" : "full lines") + (placing ? ", placed" : ""));
        std::string vectors = dir.Write("net.txt.in", RandomVectors(12, 40000, 2, shortLines));
        // The sink's string has room for every line, so that collecting them never allocates.
        std::string out, expected;
        out.reserve(size_t{1} << 20);
        auto run = [&] {
            out.clear();
            VectorLines lines(FileHandle(OpenForReading(vectors)));
            FileHandle file(placing ? ::open(results.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644) : -1);
            ConsoleOutput output = placing ? ConsoleOutput(file.Get(), Passing::InBlocks, "results.txt")
                                           : ConsoleOutput([&](std::string_view bytes) { out.append(bytes); });
            if (placing) output.AllowPlacing();
            RunSettings settings;
            settings.overlap = true;
            settings.threads = 4;
            settings.lineEnd = LineEnd::Lf;
            settings.stretchBytes = 20000;
            RunReport report = RunVectors(net, lines, output, settings);
            output.Flush();
            // The file's lines are placed, but for those after the first short line.
            if (placing && !shortLines && HasMemoryFolder()) {
                ASSERT_TRUE(report.placed);
            }
        };
        auto collect = [&] {
            if (placing) out = memory.Read("results.txt");
        };
        run();
        collect();
        expected = out;
        ASSERT_EQ(expected.size(), 40000u * 11);
        FailAllocationsInTurn(run, [&](bool failed) {
            collect();
            if (!failed) {
                ASSERT_EQ(out, expected);
                return;
            }
            ASSERT_LE(out.size(), expected.size());
            ASSERT_EQ(out, expected.substr(0, out.size()));
            ASSERT_TRUE(out.empty() || out.back() == '\n');
        });
    }
}

TEST(FailedAllocation, BuildOnSeveralThreadsRaisesIt) {
    TempDir dir;
    dir.Write("net.txt", FlowNet(16, 2000, 16, 3));
    TNet net;
    {
        CurrentDir inside(dir.Path());
        LoadNet(net, "net.txt");
    }
    size_t operations = CompiledNet::Compile(net, net.InputCount, 4)->OperationCount();
    size_t built = 0;
    FailAllocationsInTurn(
        [&] {
            built = 0;
            if (std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, net.InputCount, 4))
                built = program->OperationCount();
        },
        [&](bool failed) {
            if (!failed) {
                ASSERT_EQ(built, operations);
            }
        });
}

TEST(FailedAllocation, OnePassEngineOnSeveralThreadsRaisesIt) {
    TempDir dir;
    dir.Write("net.txt", FlowNet(16, 2000, 16, 4));
    TNet net;
    {
        CurrentDir inside(dir.Path());
        LoadNet(net, "net.txt");
    }
    bool made = false;
    FailAllocationsInTurn(
        [&] {
            made = false;
            made = OnePassNet::Make(net, 4, [](OnePassNet&) {}) != nullptr;
        },
        [&](bool failed) {
            if (!failed) {
                ASSERT_TRUE(made);
            }
        });
}

TEST(FailedAllocation, OnePassRunsSharedOutRaiseItOrKeepTheirResults) {
    // Three batches on three threads, so that the steps are built: where their room is refused the
    // walks keep to the gate list, with the same results; where the slots' is, one batch a run.
    TempDir dir;
    dir.Write("net.txt", FlowNet(16, 2000, 16, 6));
    TNet net;
    {
        CurrentDir inside(dir.Path());
        LoadNet(net, "net.txt");
    }
    std::vector<uint64_t> words(static_cast<size_t>(net.InputCount) * OnePassNet::kWords);
    std::mt19937_64 bits(9);
    for (uint64_t& word : words) word = bits();
    auto results = [](OnePassNet& engine, size_t batch) {
        std::vector<uint64_t> all;
        for (int32_t j = 0; j < engine.OutputCount(); ++j)
            all.insert(all.end(), engine.OutputWords(static_cast<size_t>(j), batch),
                       engine.OutputWords(static_cast<size_t>(j), batch) + OnePassNet::kWords);
        return all;
    };
    // Then the same words in every batch of a run of as many as the engine takes together, where
    // the room for their slots may have been refused: each gives the same results, or none count.
    auto outputs = [&](OnePassNet& engine, std::vector<uint64_t>& all, int batches) {
        for (int batch = 0; batch < batches; ++batch) engine.Run(words.data());
        all = results(engine, 0);
        std::vector<const uint64_t*> same(engine.Batches(), words.data());
        engine.Run(same.data(), same.size());
        for (size_t b = 0; b < same.size(); ++b)
            if (results(engine, b) != all) all.clear();
    };
    std::vector<uint64_t> expected, got;
    // A first batch walks the gate list itself.
    outputs(*OnePassNet::Make(net, 1), expected, 1);
    got.reserve(expected.size());
    bool made = false;
    FailAllocationsInTurn(
        [&] {
            made = false;
            std::unique_ptr<OnePassNet> engine = OnePassNet::Make(net, 4, [](OnePassNet&) {}, 3);
            made = engine != nullptr;
            if (engine) outputs(*engine, got, 3);
        },
        [&](bool failed) {
            if (!failed) {
                ASSERT_TRUE(made);
                ASSERT_EQ(got, expected);
            }
        });
}

TEST(FailedAllocation, ShardedLoadWithItsWarmerRaisesIt) {
    TempDir dir;
    std::string path = dir.Write("net.txt", FlowNet(16, 600, 16, 5));
    TNet whole;
    LoadNet(whole, path);
    size_t gates = 0;
    FailAllocationsInTurn(
        [&] {
            gates = 0;
            TNet net;
            PageWarmer warmer;
            ShardedLoadShape shape;
            shape.threads = 4;
            shape.stretchBytes = 4096;
            auto subNet = [](std::string_view, size_t&) -> std::unique_ptr<TNet> { return nullptr; };
            LoadSharded(net, BytesOf(FileHandle(OpenForReading(path))), shape, subNet, &warmer);
            gates = net.Gates.size();
        },
        [&](bool failed) {
            if (!failed) {
                ASSERT_EQ(gates, whole.Gates.size());
            }
        });
}

}  // namespace
