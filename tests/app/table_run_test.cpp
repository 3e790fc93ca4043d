// A test table read on every thread tells what the one reader tells, byte for byte: the failing
// rows, the JUnit cases of every row by its line, the summary, and a fault at its place after the
// rows before it, however the table is cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/junit_report.h"
#include "app/table_run.h"
#include "load/loader.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "sim/net.h"
#include "support/nets.h"
#include "support/temp_dir.h"

namespace {

std::string FileText(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Where two long texts part, with a little of each from there: a failure shows that, not a diff of
// thousands of lines.
std::string Parting(const std::string& got, const std::string& expected) {
    size_t at = std::mismatch(got.begin(), got.begin() + std::min(got.size(), expected.size()), expected.begin()).first - got.begin();
    if (at == got.size() && at == expected.size()) return "";
    size_t from = at < 80 ? 0 : at - 80;
    return "at byte " + std::to_string(at) + ": got \"" + got.substr(from, 160) + "\", expected \"" + expected.substr(from, 160) + "\"";
}

struct Outcome {
    std::string told;   // the output, then the JUnit file, then the error
    bool compiled = false;
    bool onePass = false;
    bool ran = false;  // to its end, with no error
};

struct Fixture {
    TempDir dir;
    TNet net;
    TableNames names{{"x", "y", "c"}, {"s", "co", "loop", "nothing"}};

    explicit Fixture(const std::string& description) {
        CurrentDir inside(dir.Path());
        dir.Write("net.txt", description);
        LoadNet(net, "net.txt");
    }

    Outcome Run(const std::string& table, const RunSettings& settings) {
        std::string path = dir.Write("t.test", table);
        std::string out = dir.Path() + "/out.txt", xml = dir.Path() + "/t.xml";
        ::unlink(xml.c_str());
        Outcome outcome;
        std::string error;
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        {
            ConsoleOutput output(fd, Passing::InBlocks, "out.txt");
            try {
                ReplacedFile junitFile(xml);
                TestTable testTable("t.test", OpenInputFile(path), names);
                JUnitReport junit(junitFile, "t.test", "net.txt");
                TableResults results = RunTestTable(net, testTable, "t.test", output, &junit, settings);
                output.Flush();
                junit.Finish(0);
                junitFile.Commit();
                outcome.compiled = results.report.compiled;
                outcome.onePass = results.report.onePass;
                outcome.ran = true;
            } catch (const EError& e) {
                error = ReportedMessage(e);
            }
        }
        ::close(fd);
        outcome.told = FileText(out) + "\n--- junit\n" + FileText(xml) + "\n--- error\n" + error;
        return outcome;
    }
};

// Rows of the full adder whose outputs loop and nothing are always unknown: most of them right,
// some wrong, some not checked; with comments, blank lines and every line end among them.
std::string PlainRows(std::mt19937& random, size_t count) {
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        unsigned x = random() % 2, y = random() % 2, c = random() % 2;
        std::string s(1, static_cast<char>('0' + (x ^ y ^ c))), co(1, static_cast<char>('0' + (x + y + c) / 2));
        unsigned pick = random() % 40;
        if (pick == 0) s = s == "0" ? "1" : "0";
        if (pick == 1) co = "x";
        if (pick == 2) co = "2";
        std::string line = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(c) + (pick == 3 ? "  " : " | ") + s +
                           " " + co + " 2 " + (pick == 4 ? "0" : "2");
        if (pick == 5) line += "   # a note";
        if (pick == 6) text += "\n# a comment line\n";
        if (pick == 7) text += " | \n";
        text += line + (pick == 8 ? "\r\n" : pick == 9 ? "\r" : "\n");
    }
    return text;
}

std::string Loop(std::mt19937& random, size_t bodyRows) {
    return "for i in 0..1\n  for j in 0..1\n (i) (j) 1 | (i^j^1) (i|j) 2 2\n  end\n" + PlainRows(random, bodyRows) + "end\n";
}

TEST(TableOnEveryThread, TellsWhatTheOneReaderTellsForEveryCut) {
    std::mt19937 random(7);
    const std::string header = "# the full adder\r\nx y c | s co loop nothing\n";
    struct Table {
        const char* what;
        std::string text;
    };
    std::vector<Table> tables = {
        {"plain rows only", header + PlainRows(random, 500)},
        {"no final line end", header + PlainRows(random, 200) + "1 1 1 | 1 1 2 2"},
        {"rows of other forms between plain ones",
         header + PlainRows(random, 150) + "1 1 2 | 2 2 2 2\n" + PlainRows(random, 100) + "* 1 0 | x x 2 2\n" +
             PlainRows(random, 3) + "1 0 0 | (x^y^c) 0 2 2\n" + PlainRows(random, 100)},
        {"loops between plain rows, one longer than many stretches",
         header + PlainRows(random, 120) + Loop(random, 2) + PlainRows(random, 80) + Loop(random, 150) +
             PlainRows(random, 60) + Loop(random, 0) + Loop(random, 1)},
        {"a fault in a later stretch", header + PlainRows(random, 300) + "1 1 1 | 1 1 2 2 0\n" + PlainRows(random, 100)},
        {"a fault after a loop", header + PlainRows(random, 100) + Loop(random, 3) + PlainRows(random, 100) + "end\n" +
                                      PlainRows(random, 20)},
        {"a loop without its end", header + PlainRows(random, 200) + "for i in 0..3\n" + PlainRows(random, 30)},
        {"a NUL ending the table", header + PlainRows(random, 200) + std::string("0 1\0 0 | 1 0 2 2\n", 17) + PlainRows(random, 50)},
        {"a NUL after a line end", header + PlainRows(random, 200) + std::string("\0", 1) + PlainRows(random, 50)},
        {"no rows", header},
    };
    // Without its loop of one gate, the adder runs on the one-pass engine when one reader reads its
    // few rows; the rows on every thread run on the program.
    std::string description = kFullAdderOfThreeValues;
    const std::string loop = "<gate type='not'>\n<input id='loop'>\n<output id='loop'>\n</gate>\n";
    description.erase(description.find(loop), loop.size());
    Fixture run(description);
    RunSettings one;
    one.overlap = false;
    one.threads = 1;
    for (const Table& table : tables) {
        Outcome expected = run.Run(table.text, one);
        bool rows = expected.ran && table.text != header;
        ASSERT_TRUE(expected.onePass || !rows) << table.what;
        for (size_t threads : {2, 3})
            for (uint64_t stride : {1, 7, 64, 1000}) {
                SCOPED_TRACE(std::string(table.what) + ", " + std::to_string(threads) + " threads, stretches of " +
                             std::to_string(stride) + " bytes");
                RunSettings settings;
                settings.overlap = true;
                settings.threads = threads;
                settings.stretchBytes = stride;
                Outcome got = run.Run(table.text, settings);
                EXPECT_TRUE((got.compiled && !got.onePass) || !rows);
                EXPECT_EQ(Parting(got.told, expected.told), "");
            }
    }
}

// Tables large enough to be read on every thread with the stretches' own sizes: a few pieces read by
// the table itself between the stretches, and so many close together that the table reads the rest.
TEST(TableOnEveryThread, LargeTablesWithFewPiecesAndManyCloseTogether) {
    std::mt19937 random(9);
    std::string description = kFullAdderOfThreeValues;
    const std::string loop = "<gate type='not'>\n<input id='loop'>\n<output id='loop'>\n</gate>\n";
    description.erase(description.find(loop), loop.size());
    Fixture run(description);
    std::string few = "x y c | s co loop nothing\n", close = few;
    for (int k = 0; k < 2; ++k) few += PlainRows(random, 16000) + Loop(random, 2) + "1 1 2 | 2 2 2 2\n";
    few += PlainRows(random, 3000);
    for (int k = 0; k < 300; ++k) close += PlainRows(random, 150) + Loop(random, 1);
    RunSettings one;
    one.overlap = false;
    one.threads = 1;
    RunSettings every;
    every.overlap = true;
    every.threads = 3;
    for (const std::string& table : {few, close}) {
        ASSERT_GT(table.size(), size_t{1} << 19);
        Outcome got = run.Run(table, every);
        EXPECT_TRUE(got.compiled);
        EXPECT_EQ(Parting(got.told, run.Run(table, one).told), "");
    }
}

// A net that keeps values from one row to the next is never read on every thread: its rows run in
// their order, whatever the settings.
TEST(TableOnEveryThread, AStatefulNetRunsItsRowsInOrder) {
    std::string description = kFullAdderOfThreeValues;
    description.erase(description.find("</net>"));
    Fixture run(description);
    ASSERT_FALSE(ResetsAllWires(run.net));
    std::mt19937 random(11);
    std::string table = "x y c | s co loop nothing\n" + PlainRows(random, 400);
    RunSettings one;
    one.overlap = false;
    one.threads = 1;
    Outcome expected = run.Run(table, one);
    for (uint64_t stride : {7, 1000}) {
        RunSettings settings;
        settings.overlap = true;
        settings.threads = 3;
        settings.stretchBytes = stride;
        Outcome got = run.Run(table, settings);
        EXPECT_FALSE(got.compiled);
        EXPECT_EQ(Parting(got.told, expected.told), "");
    }
}

}  // namespace
