/*
 * Checks that reading a net description in stretches on several threads builds the same net as one
 * thread does. Two tests load a file through an observer for reference, load it again through
 * LoadSharded or plain LoadNet, and compare the two nets field by field. The other three look at
 * the order of sub-network loading, read errors and nesting depth. Sub-network gates name their
 * files relatively, so those tests first make the temporary folder current.
 */
#include "load/sharded_load.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "load/loader.h"
#include "platform/error.h"
#include "platform/processors.h"
#include "platform/system_files.h"
#include "support/temp_dir.h"

namespace {

// Loading through an observer takes the single reading on one thread, whatever the file's size.
class Quiet : public LoadObserver {};

// Gives the reference net, and also serves as the sub-network loader in the callbacks below. The
// net stays on the heap because its gates point back to it through Owner, so its address must not
// change after loading.
std::unique_ptr<TNet> LoadOnOneThread(const std::string& path) {
    auto net = std::make_unique<TNet>();
    Quiet quiet;
    LoadNet(*net, path, &quiet);
    return net;
}

// Loads path with a forced thread count and stretch size. The callback reports a depth of 1 for
// whatever it loads, which holds just for sub-networks without sub-network gates of their own, as
// in the files written here.
std::unique_ptr<TNet> LoadShardedFile(const std::string& path, size_t threads, size_t stretch, size_t* depth = nullptr) {
    auto net = std::make_unique<TNet>();
    ShardedLoadShape shape;
    shape.threads = threads;
    shape.stretchBytes = stretch;
    auto subNet = [](std::string_view type, size_t& subDepth) {
        subDepth = 1;
        return LoadOnOneThread(std::string(type));
    };
    size_t got = LoadSharded(*net, BytesOf(FileHandle(OpenForReading(path))), shape, subNet, nullptr);
    if (depth) *depth = got;
    return net;
}

// Of Values and of a sub-network's gates the sizes alone are compared. The gate count is an ASSERT
// because the loop indexes both lists. A failed ASSERT leaves just this function, so a caller that
// loops has to ask HasFatalFailure itself.
void ExpectSameNet(const TNet& want, const TNet& got) {
    EXPECT_EQ(got.InputCount, want.InputCount);
    EXPECT_EQ(got.OutputCount, want.OutputCount);
    EXPECT_EQ(got.WireCount, want.WireCount);
    EXPECT_EQ(got.Values.size(), want.Values.size());
    EXPECT_EQ(got.Outputs, want.Outputs);
    EXPECT_EQ(got.GateInputs, want.GateInputs);
    EXPECT_EQ(got.GateOutputs, want.GateOutputs);
    ASSERT_EQ(got.Gates.size(), want.Gates.size());
    for (size_t i = 0; i < want.Gates.size(); ++i) {
        const TGate &w = want.Gates[i], &g = got.Gates[i];
        ASSERT_EQ(g.Kind, w.Kind) << "gate " << i;
        // Each gate must point at the net it now lies in, so this field is compared with got's own
        // address, not with want's.
        ASSERT_EQ(g.Owner, &got) << "gate " << i;
        ASSERT_EQ(g.InputCount, w.InputCount) << "gate " << i;
        ASSERT_EQ(g.OutputCount, w.OutputCount) << "gate " << i;
        ASSERT_EQ(g.FirstInput, w.FirstInput) << "gate " << i;
        ASSERT_EQ(g.FirstOutput, w.FirstOutput) << "gate " << i;
        ASSERT_EQ(g.SubNet != nullptr, w.SubNet != nullptr) << "gate " << i;
        if (w.SubNet) {
            ASSERT_EQ(g.SubNet->Gates.size(), w.SubNet->Gates.size()) << "gate " << i;
        }
    }
}

// Lines of every shape the reading tells apart, drawn at random: names that fold together, long
// names, duplicate primary inputs, names no gate drives, lines out of their section, a second
// "/net", sub-network gates, and the three line ends.
std::string RandomDescription(std::mt19937& random) {
    static const char* const kNames[] = {"a", "A", "b", "n7", "N7", "wire_with_a_long_name", "WIRE_WITH_A_LONG_NAME",
                                         "x12345678", "X12345678", "", "q"};
    static const char* const kEnds[] = {"\n", "\r\n", "\r"};
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto name = [&] {
        if (pick(4) == 0) return std::string(kNames[pick(std::size(kNames))]);
        // Inputs and outputs share these 400 names, so a name can be driven more than once, or
        // read and driven by nothing.
        return "w" + std::to_string(pick(400));
    };
    std::string text;
    auto line = [&](const std::string& content) { text += content + kEnds[pick(10) < 8 ? 0 : 1 + pick(2)]; };
    line(pick(3) == 0 ? "<input id='first line is never read'>" : "<net>");
    for (size_t i = pick(12); i > 0; --i) line("<input id='" + name() + "'>");
    if (pick(4) == 0) line("");
    size_t gates = pick(300);
    for (size_t g = 0; g < gates; ++g) {
        static const char* const kTypes[] = {"and", "or", "xor", "not", "AND", "sub.txt"};
        size_t form = pick(20);
        std::string type = kTypes[pick(5) == 0 ? pick(std::size(kTypes)) : pick(4)];
        // Two of the six table entries thus lead to sub.txt. The whole table is drawn from one
        // time in five, so about one gate in 15 is a sub-network (1/5 * 2/6).
        if (type == "AND") type = "sub.txt";
        line(form == 0 ? "  <GATE  type='" + type + "' >" : form == 1 ? "<gate x='1' type='" + type + "'>"
                                                                   : "<gate type='" + type + "'>");
        for (size_t k = pick(4); k > 0; --k) line(pick(10) == 0 ? "<Input id='" + name() + "' />" : "<input id='" + name() + "'>");
        for (size_t k = pick(3); k > 0; --k) line("<output id='" + name() + "'>");
        if (pick(15) == 0) line("<!-- a comment -->");
        if (pick(40) == 0) line("<gate type='or'>");
        if (pick(30) != 0) line(pick(10) == 0 ? " </GATE> " : "</gate>");
        if (pick(200) == 0) line("<output id='" + name() + "'>");
    }
    for (size_t i = pick(8); i > 0; --i) line(pick(6) == 0 ? "<input id='" + name() + "'>" : "<output id='" + name() + "'>");
    if (pick(5) != 0) line("</net>");
    for (size_t i = pick(4); i > 0; --i) line("<output id='" + name() + "'>");
    // Leaves the last line without its LF or CR, or turns a final CR LF into a lone CR. The text
    // is not empty here, since a first line is always written.
    if (pick(6) == 0) text.pop_back();
    if (pick(30) == 0) text.insert(pick(text.size() + 1), 1, '\0');
    return text;
}

TEST(LoadSharded, GivesTheNetOfTheSingleReadingForEveryShape) {
    TempDir dir;
    CurrentDir inside(dir.Path());
    dir.Write("sub.txt", "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='b'>\n</gate>\n"
                         "<output id='b'>\n</net>\n");
    std::mt19937 random(20261217);
    // Stretches of a few bytes cut nearly every line apart, the first line's among them; each costs
    // the threads a round, so they are tried on some of the nets.
    const std::vector<std::pair<size_t, size_t>> shapes = {{1, 4096}, {2, 4096}, {5, 4096}, {3, 1 << 20}};
    const std::vector<std::pair<size_t, size_t>> tiny = {{1, 1}, {3, 7}, {2, 64}, {5, 64}};
    for (int round = 0; round < 150; ++round) {
        std::string path = dir.Write("net.txt", RandomDescription(random));
        auto want = LoadOnOneThread(path);
        // Rounds 0, 10, 20 and so on, 15 of the 150, take the tiny stretches.
        for (auto [threads, stretch] : round % 10 == 0 ? tiny : shapes) {
            {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(threads) + " threads, stretch " +
                             std::to_string(stretch));
                auto got = LoadShardedFile(path, threads, stretch);
                ExpectSameNet(*want, *got);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(LoadSharded, LoadsSubNetworksInFileOrderAndStopsAtTheFirstError) {
    TempDir dir;
    CurrentDir inside(dir.Path());
    dir.Write("inv.txt", "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='b'>\n</gate>\n"
                         "<output id='b'>\n</net>\n");
    std::string text = "<net>\n<input id='x'>\n";
    // Each of these gates takes 61 bytes, so no stretch of 100 holds two whole ones.
    for (int g = 0; g < 50; ++g) text += "<gate type='inv.txt'>\n<input id='x'>\n<output id='x'>\n</gate>\n";
    text += "<gate type='missing.txt'>\n</gate>\n<gate type='also-missing.txt'>\n</gate>\n<output id='x'>\n</net>\n";
    std::string path = dir.Write("net.txt", text);
    for (size_t threads : {1, 4}) {
        std::vector<std::string> asked;
        // Notes the failing request too, since the name is stored before the load throws. There is
        // no lock around asked, so the test counts on the calls coming one at a time.
        auto subNet = [&](std::string_view type, size_t& depth) {
            asked.emplace_back(type);
            depth = 1;
            return LoadOnOneThread(std::string(type));
        };
        TNet net;
        ShardedLoadShape shape;
        shape.threads = threads;
        shape.stretchBytes = 100;
        try {
            LoadSharded(net, BytesOf(FileHandle(OpenForReading(path))), shape, subNet, nullptr);
            ADD_FAILURE() << "a missing sub-network file loaded";
        } catch (const EFOpenError& error) {
            // The name also-missing.txt contains missing.txt, so this check alone would accept the
            // error of the later gate; the next one rules that out.
            EXPECT_NE(std::string(error.Message()).find("missing.txt"), std::string::npos) << error.Message();
            EXPECT_EQ(std::string(error.Message()).find("also-missing"), std::string::npos) << error.Message();
        }
        // 50 inverters and the first missing file: each gate asks anew even for the same type, and
        // nothing is asked after the failure. It is an ASSERT because back() needs a non-empty
        // list.
        ASSERT_EQ(asked.size(), 51u);
        EXPECT_EQ(asked.back(), "missing.txt");
    }
}

TEST(LoadNet, LargeFileReadOnSeveralThreadsGivesTheSameNet) {
    if (!SeveralProcessors()) GTEST_SKIP() << "one processor: large files are read on one thread";
    TempDir dir;
    CurrentDir inside(dir.Path());
    dir.Write("inv.txt", "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='b'>\n</gate>\n"
                         "<output id='b'>\n</net>\n");
    // Past the size from which the loader shares the reading out, with names long and short and a
    // sub-network gate now and then.
    std::string text = "<net>\n";
    for (int i = 0; i < 64; ++i) text += "<input id='in" + std::to_string(i) + "'>\n";
    for (int g = 0; text.size() < (size_t{17} << 20); ++g) {
        text += g % 1000 == 0 ? "<gate type='inv.txt'>\n" : g % 3 == 0 ? "<gate type='xor'>\n" : "<gate type='and'>\n";
        // Past the first 64 gates, gate g reads the output of gate g - 64, so a name is looked up
        // well after the line that drives it: gate 100 reads wire36.
        text += "<input id='" + (g < 64 ? "in" + std::to_string(g) : "wire" + std::to_string(g - 64)) + "'>\n";
        // No line declares or drives the W names; two gates in a row read each one, gates 10 and
        // 11 both W5.
        text += "<input id='W" + std::to_string(g / 2) + "'>\n<output id='wire" + std::to_string(g) + "'>\n</gate>\n";
    }
    text += "<output id='wire7'>\n<output id='nowhere'>\n</net>\n";
    std::string path = dir.Write("large.txt", text);
    auto want = LoadOnOneThread(path);
    TNet got;
    LoadNet(got, path);
    ExpectSameNet(*want, got);
    // The comparison would also pass if both readings went wrong alike, so the output that nothing
    // drives is checked for -1 by itself.
    EXPECT_EQ(got.Outputs.back(), -1);
}

TEST(LoadSharded, ThrowsWhatReadingThrows) {
    TempDir dir;
    TNet net;
    // On Linux a folder can be opened for reading, but reading from it fails, so the error comes
    // from the bytes and not from the open. No gate line is reached, so the null callback is not
    // called.
    EXPECT_THROW(LoadSharded(net, BytesOf(FileHandle(OpenForReading(dir.Path()))), ShardedLoadShape{}, nullptr, nullptr),
                 EInOutError);
}

TEST(LoadSharded, ReportsTheNestingDepth) {
    TempDir dir;
    CurrentDir inside(dir.Path());
    dir.Write("inv.txt", "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='b'>\n</gate>\n"
                         "<output id='b'>\n</net>\n");
    std::string flat = dir.Write("flat.txt", "<net>\n<input id='a'>\n<gate type='and'>\n</gate>\n</net>\n");
    std::string nested = dir.Write("nested.txt", "<net>\n<input id='a'>\n<gate type='inv.txt'>\n</gate>\n</net>\n");
    size_t depth = 0;
    LoadShardedFile(flat, 2, 16, &depth);
    EXPECT_EQ(depth, 1u);
    LoadShardedFile(nested, 2, 16, &depth);
    // The callback reports 1 for inv.txt and the net around it adds one.
    EXPECT_EQ(depth, 2u);
}

}  // namespace
