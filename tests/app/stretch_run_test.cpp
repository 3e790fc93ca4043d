// A regular vector file read on every thread gives the bytes of the one reader, however it is cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "app/vector_run.h"
#include "load/loader.h"
#include "support/loaded_net.h"
#include "support/nets.h"

namespace {

// The full adder whose result lines hold 0, 1 and 2.
const char* const kNet = kFullAdderOfThreeValues;

struct Fixture : LoadedNet {
    Fixture() : LoadedNet(kNet) {}

    // The bytes written after a head line, and the lines run; placing, into a file that allows
    // the results to be copied to their places.
    std::string Run(const std::string& vectors, const RunSettings& settings, size_t* count, bool placing = false,
                    bool* placed = nullptr) {
        std::string in = dir.Write("vectors.in", vectors);
        const TempDir& outDir = placing ? memory : dir;
        std::string out = outDir.Path() + "/results.txt";
        int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        {
            VectorLines lines(FileHandle(OpenForReading(in)));
            ConsoleOutput output(fd, Passing::InBlocks, "results.txt");
            if (placing) output.AllowPlacing();
            // The stretches' bytes follow those written before them, off a page's start.
            output.Write("head\n");
            RunReport report = RunVectors(net, lines, output, settings);
            *count = report.vectors;
            if (placed) *placed = report.placed;
            // What a one reader wrote after them, from the first short line on, follows them too.
            output.Flush();
        }
        ::close(fd);
        return outDir.Read("results.txt");
    }

    TempDir memory{MemoryFolder()};
};

std::string Bits(std::mt19937& random, size_t n) {
    std::string line;
    for (size_t k = 0; k < n; ++k) line += static_cast<char>('0' + random() % 2);
    return line;
}

// Lines of every kind the splitter knows, full ones mostly.
std::string FullLines(std::mt19937& random, size_t count) {
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        unsigned pick = random() % 20;
        std::string line = Bits(random, 3);
        if (pick == 0) line += Bits(random, 200);       // longer than most stretches
        if (pick == 1) line += "\x1a" "junk\rmore";       // Ctrl-Z inside the line, after its inputs
        if (pick == 2) line.insert(1, "\r");             // a lone CR, dropped
        if (pick == 3) line += "xyz";                    // characters past the inputs
        text += line + (pick % 2 ? "\r\n" : "\n");
    }
    return text;
}

TEST(RunVectorsOnEveryThread, GivesTheBytesOfOneReaderForEveryCut) {
    Fixture run;
    std::mt19937 random(5);
    struct File {
        const char* what;
        std::string bytes;
    };
    std::vector<File> files = {
        {"full lines", FullLines(random, 600)},
        {"a line longer than the stretches of 1000 bytes", FullLines(random, 100) + Bits(random, 2500) + "\n" +
                                                              FullLines(random, 100)},
        {"no final line end", FullLines(random, 150) + "101"},
        {"a final CR", FullLines(random, 150) + "101\r"},
        {"Ctrl-Z at a line start", FullLines(random, 150) + "\x1a" + FullLines(random, 100)},
        {"Ctrl-Z at the start", "\x1a" + FullLines(random, 100)},
        {"an empty file", ""},
        {"Ctrl-Z ending the last line", FullLines(random, 150) + "110\x1a"},
        {"a short line", FullLines(random, 150) + "1\n" + FullLines(random, 150)},
        {"short lines and a Ctrl-Z after them", FullLines(random, 100) + "\n01\r\n" + FullLines(random, 100) + "\x1a" +
                                                    FullLines(random, 50)},
        {"Ctrl-Z inside the inputs", FullLines(random, 100) + "1\x1a" "11\n" + FullLines(random, 100)},
        {"CR LF only", [&] {
             std::string text;
             for (int k = 0; k < 300; ++k) text += Bits(random, 3) + "\r\n";
             return text;
         }()},
    };
    RunSettings one;
    one.overlap = false;
    one.threads = 1;
    for (const File& file : files) {
        size_t expectedCount = 0;
        std::string expected = run.Run(file.bytes, one, &expectedCount);
        ASSERT_EQ(expected.substr(0, 5), "head\n") << file.what;
        for (bool placing : {false, true})
            for (size_t threads : {2, 3, 8})
                for (uint64_t stride : {1, 2, 3, 7, 64, 1000, 0})
                    for (size_t held : {0, 1}) {
                        SCOPED_TRACE(std::string(file.what) + ", " + std::to_string(threads) +
                                     " threads, stretches of " + std::to_string(stride) + " bytes, held " +
                                     std::to_string(held) + (placing ? ", placed" : ", written in order"));
                        RunSettings settings;
                        settings.overlap = true;
                        settings.threads = threads;
                        settings.stretchBytes = stride;
                        settings.heldResults = held;
                        size_t count = 0;
                        bool placed = false;
                        std::string got = run.Run(file.bytes, settings, &count, placing, &placed);
                        EXPECT_EQ(count, expectedCount);
                        // A file that ends before its first line has nothing to place; two
                        // threads write in order whatever the file allows, and so does a file
                        // that is not held in memory. Cut by the program, a file this short runs
                        // on two threads whatever was asked.
                        if (expectedCount > 0) {
                            EXPECT_EQ(placed, placing && threads >= 3 && stride > 0 && HasMemoryFolder());
                        }
                        ASSERT_TRUE(got == expected) << got.size() << " bytes, " << expected.size() << " expected";
                    }
    }
}

}  // namespace
