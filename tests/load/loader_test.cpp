/*
 * Checks LoadNet from network text to wired TNet, mostly by writing small files to a temporary
 * folder, loading the first and comparing counts, wire numbers and outputs. Load and LoadText do
 * the writing and loading, and RunVector then feeds a string of input bits through the net, so a
 * wrong wire shows up as a wrong bit. Tables of cases pin how lines are assigned to the input,
 * gate and output sections. Further tests cover size limits, error classes and messages, circular
 * and very deep nesting, and loading from bytes in memory, which is held to the results of loading
 * from disk.
 */
#include "load/loader.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/nets.h"
#include "support/run_vector.h"
#include "support/temp_dir.h"

namespace {

// Two half adders and an or gate. With x=1, y=1, cin=0 the first gives s1=0 and c1=1, the second
// gives sum=0 and c2=0, and cout is 1. The sum is listed first among the outputs, so the result
// reads "01".
const char* const kFullAdder =
    "<net>\n<input id='x'>\n<input id='y'>\n<input id='cin'>\n"
    "<gate type='ha.txt'>\n<input id='x'>\n<input id='y'>\n<output id='s1'>\n<output id='c1'>\n</gate>\n"
    "<gate type='ha.txt'>\n<input id='s1'>\n<input id='cin'>\n<output id='sum'>\n<output id='c2'>\n</gate>\n"
    "<gate type='or'>\n<input id='c1'>\n<input id='c2'>\n<output id='cout'>\n</gate>\n"
    "<output id='sum'>\n<output id='cout'>\n</net>\n";

// Keeps the folder together with the net loaded from it. Members are destroyed in reverse order,
// so the net goes before its folder.
struct Loaded {
    TempDir dir;
    // Held by pointer so that the net keeps one address: its gates point back to it through Owner.
    std::unique_ptr<TNet> net = std::make_unique<TNet>();
};

// Writes the files into a fresh folder and loads the first from there.
std::unique_ptr<Loaded> Load(const std::vector<std::pair<std::string, std::string>>& files) {
    auto loaded = std::make_unique<Loaded>();
    for (const auto& [name, text] : files) loaded->dir.Write(name, text);
    // LoadNet gets the bare file name below, so the folder has to be the current one before the
    // call.
    CurrentDir inside(loaded->dir.Path());
    // The list must name at least one file, since front() is read unconditionally.
    LoadNet(*loaded->net, files.front().first);
    return loaded;
}

std::unique_ptr<Loaded> LoadText(const std::string& text) { return Load({{"net.txt", text}}); }


// Cuts one gate's wires out of a list shared by all gates of a net; a gate stores only a start
// index and a count. The range must lie within the list. The braces pick the vector's range
// constructor, as its iterators do not convert to int32_t.
std::vector<int32_t> Wires(const std::vector<int32_t>& all, uint32_t first, int32_t count) {
    return {all.begin() + first, all.begin() + first + count};
}

// Wires are numbered in the order their names are given: inputs 0 and 1, then the xor output 2 and
// the and output 3. Both gates read wires 0 and 1.
TEST(LoadNet, HalfAdder) {
    auto loaded = LoadText(kHalfAdder);
    TNet& net = *loaded->net;
    EXPECT_EQ(net.InputCount, 2);
    EXPECT_EQ(net.WireCount, 4);
    // An ASSERT, because the lines below index both gates and must not run on a shorter list.
    ASSERT_EQ(net.Gates.size(), 2u);
    EXPECT_EQ(net.Gates[0].Kind, gkXor);
    EXPECT_EQ(net.Gates[1].Kind, gkAnd);
    EXPECT_EQ(net.Gates[1].Owner, &net);
    EXPECT_EQ(Wires(net.GateInputs, net.Gates[1].FirstInput, net.Gates[1].InputCount), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Wires(net.GateOutputs, net.Gates[1].FirstOutput, net.Gates[1].OutputCount), std::vector<int32_t>{3});
    EXPECT_EQ(net.Outputs, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(net.OutputCount, 2);
    EXPECT_EQ(RunVector(net, "11"), "01");
}

// Both ha.txt gates name the same file, yet each must own a separate net whose gates point to that
// net and not to its twin.
TEST(LoadNet, FullAdderLoadsOneHalfAdderPerGate) {
    auto loaded = Load({{"fa.txt", kFullAdder}, {"ha.txt", kHalfAdder}});
    TNet& net = *loaded->net;
    ASSERT_EQ(net.Gates.size(), 3u);
    ASSERT_EQ(net.Gates[0].Kind, gkSubNet);
    EXPECT_NE(net.Gates[0].SubNet.get(), net.Gates[1].SubNet.get());
    EXPECT_EQ(net.Gates[1].SubNet->Gates[0].Owner, net.Gates[1].SubNet.get());
    struct Case {
        const char* vector;
        const char* expected;
    };
    // Vectors are x, y, cin and results are sum, cout. "111" takes both carries' paths into
    // account: s1=0 and c1=1, then sum=1 and c2=0, so "11".
    for (Case c : {Case{"000", "00"}, {"100", "10"}, {"110", "01"}, {"111", "11"}, {"001", "10"}}) {
        SCOPED_TRACE(c.vector);
        EXPECT_EQ(RunVector(net, c.vector), c.expected);
    }
}

// Sections come in a fixed order, inputs, gates, outputs, and a line that does not fit ends the
// current one for good. In the case with a comment between inputs, input b therefore comes too
// late, and both lines for output c, the one inside the gate block included, count as outputs of
// the net.
TEST(LoadNet, SectionRulesAndScannerQuirks) {
    struct Case {
        const char* name;
        // A std::string, so that a text can hold a NUL. That case passes its length, 45 bytes,
        // because conversion from a plain literal would stop at the NUL.
        std::string text;
        int32_t inputCount;
        size_t gateCount;
        // Holds -1 for an output whose name has no wire; such an output still takes its place in
        // the list.
        std::vector<int32_t> outputs;
        // Stays 0 unless a /net line is reached in the output section. In the NUL case the text
        // breaks off at "</n", so the output is wired to 0 but the count is never set.
        int32_t wireCount;
    };
    const Case cases[] = {
        {"first line skipped even when it is an input", "<input id='z'>\n<input id='a'>\n<output id='a'>\n</net>\n",
         1, 0, {0}, 1},
        {"fewer than two lines", "<input id='a'>", 0, 0, {}, 0},
        {"empty file", "", 0, 0, {}, 0},
        {"element names fold, self-closing input counts",
         "<net>\n<INPUT id='a' />\n<Input id='b' x='1'>\n<gate type='and'>\n<input id='a'>\n<output id='y'>\n"
         "</GATE>\n<OUTPUT id='y'>\n</Net>\n",
         2, 1, {2}, 3},
        {"empty self-closing input is no input", "<net>\n<input/>\n<gate type='or'>\n</gate>\n", 0, 1, {}, 0},
        {"tab after the element name", "<net>\n<input\tid='a'>\n<input id='b'>\n<output id='b'>\n</net>\n", 0, 0,
         {-1}, 0},
        {"wire names differing in case are one wire",
         "<net>\n<input id='a'>\n<gate type='not'>\n<input id='A'>\n<output id='Y'>\n</gate>\n<output id='y'>\n"
         "</net>\n",
         1, 1, {1}, 2},
        {"duplicate inputs: a gate is wired to the later one",
         "<net>\n<input id='a'>\n<input id='a'>\n<output id='A'>\n</net>\n", 2, 0, {1}, 2},
        {"gate blocks followed directly by /net leave WireCount 0",
         "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='y'>\n</gate>\n</net>\n", 1, 1, {},
         0},
        {"a comment between inputs opens the gate section early",
         "<net>\n<input id='a'>\n<!-- c -->\n<input id='b'>\n<gate type='and'>\n<input id='a'>\n<input id='b'>\n"
         "<output id='c'>\n</gate>\n<output id='c'>\n</net>\n",
         1, 0, {-1, -1}, 1},
        {"a gate without /gate swallows the next gate line",
         "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<gate type='xor'>\n<output id='y'>\n"
         "</gate>\n<output id='y'>\n</net>\n",
         1, 1, {1}, 2},
        {"gate line in the output section is ignored",
         "<net>\n<input id='a'>\n<output id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='a'>\n"
         "</gate>\n</net>\n",
         1, 0, {0, 0}, 1},
        {"/net outside the output section is ignored",
         "<net>\n</net>\n<input id='a'>\n<output id='x'>\n</net>\n<output id='y'>\n", 0, 0, {-1}, 0},
        {"later lines after /net are never read",
         "<net>\n<input id='a'>\n<output id='a'>\n</net>\n<output id='a'>\n", 1, 0, {0}, 1},
        {"xid before id is read", "<net>\n<input xid='p' id='q'>\n<output id='p'>\n</net>\n", 1, 0, {0}, 1},
        // LF CR leaves an empty line, which ends the input section before b.
        {"CR, LF CR and CR CR LF line ends",
         "<net>\r<input id='a'>\n\r<input id='b'>\r\r\n<output id='a'>\n</net>", 1, 0, {0}, 1},
        {"NUL ends the text", std::string("<net>\n<input id='a'>\n<output id='a'>\n</n\0et>\n", 45), 1, 0, {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = LoadText(c.text);
        TNet& net = *loaded->net;
        EXPECT_EQ(net.InputCount, c.inputCount);
        EXPECT_EQ(net.Gates.size(), c.gateCount);
        EXPECT_EQ(net.Outputs, c.outputs);
        // Unwired outputs are counted too, so this holds even for the cases that expect -1.
        EXPECT_EQ(net.OutputCount, static_cast<int32_t>(c.outputs.size()));
        EXPECT_EQ(net.WireCount, c.wireCount);
    }
}

TEST(LoadNet, LargeFileLoadsEveryLine) {
    // A chain of xor gates over many blocks of the file and a wire-name table grown many times,
    // with names spelt in both cases, and lines after /net that are never used; the last case is a
    // file large enough to have its table sized from its first MiB and its pages warmed.
    const int gates = 150000;
    std::string text = "<net>\n<input id='a'>\n<input id='b'>\n";
    for (int k = 0; k < gates; ++k) {
        // Odd gates spell the previous wire with a capital: gate 1 reads "W0", which gate 0 wrote
        // as "w0". Half the chain would come apart if names were not folded.
        std::string in = k == 0 ? "a" : (k % 2 ? "W" : "w") + std::to_string(k - 1);
        text += "<gate type='xor'>\n<input id='" + in + "'>\n<input id='B'>\n<output id='w" + std::to_string(k) +
                "'>\n</gate>\n";
    }
    text += "<output id='W" + std::to_string(gates - 1) + "'>\n<output id='a'>\n</net>\n";
    // The second tail ends in an output line for b, which would appear as a third output if
    // anything after /net were used. The third adds 8 MiB of blank lines.
    for (const std::string& after : {std::string(), std::string(200000, '\n') + "<output id='b'>\n",
                                     std::string(size_t{8} << 20, '\n')}) {
        SCOPED_TRACE(after.size() > 1000000 ? "a large file" : after.empty() ? "ends at /net" : "lines after /net");
        // Keeps the last case at 16 MiB or more. The gates must supply at least 8 MiB of that, so
        // lowering their number too far stops the test here instead of quietly dropping the
        // large-file case.
        ASSERT_TRUE(after.size() < 1000000 || text.size() + after.size() >= size_t{16} << 20);
        auto loaded = LoadText(text + after);
        TNet& net = *loaded->net;
        EXPECT_EQ(net.Gates.size(), static_cast<size_t>(gates));
        EXPECT_EQ(net.WireCount, gates + 2);
        // Inputs take wires 0 and 1 and gate k writes wire k + 2, so the last gate writes wire
        // gates + 1.
        EXPECT_EQ(net.Outputs, (std::vector<int32_t>{gates + 1, 0}));
        // b is xored in an even number of times.
        EXPECT_EQ(RunVector(net, "01"), "00");
        // The chain reduces to a, so both outputs repeat the first bit of the vector.
        EXPECT_EQ(RunVector(net, "11"), "11");
    }
}

TEST(LoadNet, LinesThatEndSectionsAreExaminedByTheNextSection) {
    // "input b" after a comment opens the output section; the output line that opens it counts.
    auto loaded = LoadText("<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='y'>\n"
                           "</gate>\n<output id='y'>\n<output id='a'>\n</net>\n");
    // The line for y both ends the gate section and is the first output. Were it used up by ending
    // the section, only wire 0 would be listed.
    EXPECT_EQ(loaded->net->Outputs, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(RunVector(*loaded->net, "0"), "10");
}

// Without /net the count of wires is never set, but running the gates still needs a value for each
// named wire, here a and y.
TEST(LoadNet, ValuesCoverEveryNameEvenWithoutNet) {
    auto loaded = LoadText("<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='y'>\n</gate>\n");
    EXPECT_EQ(loaded->net->WireCount, 0);
    EXPECT_EQ(loaded->net->Values.size(), 2u);
}

// 150 inputs and the gate's output p make 151 wires; the first 120 inputs and p make 121 outputs.
TEST(LoadNet, NetWiderThanTheOldFixedTables) {
    std::string text = "<net>\n";
    for (int i = 0; i < 150; ++i) text += "<input id='i" + std::to_string(i) + "'>\n";
    text += "<gate type='xor'>\n";
    for (int i = 0; i < 150; ++i) text += "<input id='i" + std::to_string(i) + "'>\n";
    text += "<output id='p'>\n</gate>\n";
    for (int i = 0; i < 120; ++i) text += "<output id='i" + std::to_string(i % 150) + "'>\n";
    text += "<output id='p'>\n</net>\n";
    auto loaded = LoadText(text);
    TNet& net = *loaded->net;
    EXPECT_EQ(net.WireCount, 151);
    EXPECT_EQ(net.OutputCount, 121);
    std::string vector(150, '0');
    // Three ones give odd parity, so p is 1. Inputs 140 and 149 are not among the 120 echoed
    // outputs and can show only through p, which catches a gate that drops its later inputs.
    vector[3] = vector[140] = vector[149] = '1';
    std::string expected = vector.substr(0, 120) + "1";
    EXPECT_EQ(RunVector(net, vector), expected);
}

// Each top file breaks off after its gate line, since the error must come from loading the
// sub-network that line names.
TEST(LoadNet, ErrorsCarryClassAndMessage) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* className;
        // The "@" marks where the folder's path goes, as that path is known only at run time. Each
        // message needs one, because the code below splits the text there.
        std::string message;  // after the folder's path and "/"
    };
    const std::string gate = "<net>\n<gate type='";
    // Type names are compared by case, unlike element names, so "AND" is taken for a file. In the
    // longer cycle, top.txt leads to a.txt, then b.txt, then "./a.txt": the repeat is found
    // despite the new spelling, and the message shows the spelling used by the gate that closes
    // the loop.
    const Case cases[] = {
        {"missing sub-network file", {{"top.txt", gate + "nothere.txt'>\n"}}, "EFOpenError",
         "Cannot open file \"@/nothere.txt\". No such file or directory"},
        {"type in capitals names a file", {{"top.txt", gate + "AND'>\n"}}, "EFOpenError",
         "Cannot open file \"@/AND\". No such file or directory"},
        {"folder as a sub-network file", {{"top.txt", gate + "sub'>\n"}, {"sub/x", ""}}, "EFOpenError",
         "Cannot open file \"@/sub\". Is a directory"},
        // The message names the folder: the folder is what is opened.
        {"empty type", {{"top.txt", gate + "'>\n"}}, "EFOpenError", "Cannot open file \"@/\". Is a directory"},
        {"file naming itself", {{"top.txt", gate + "top.txt'>\n"}}, "ECircularSubNet",
         "Sub-network file \"@/top.txt\" includes itself"},
        {"cycle through another file and another spelling",
         {{"top.txt", gate + "a.txt'>\n"}, {"a.txt", gate + "b.txt'>\n"}, {"b.txt", gate + "./a.txt'>\n"}},
         "ECircularSubNet", "Sub-network file \"@/./a.txt\" includes itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [name, text] : c.files) dir.Write(name, text);
        CurrentDir inside(dir.Path());
        TNet net;
        try {
            LoadNet(net, c.files.front().first);
            // Reached only when loading succeeds. It records a failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no error";
        } catch (const EError& error) {
            size_t at = c.message.find('@');
            // For the message starting with Cannot open file, "@" is at index 18: the first 18
            // characters are kept, the path is added, and the rest follows from index 19.
            std::string expected = c.message.substr(0, at);
            expected.append(dir.Path()).append(c.message, at + 1);
            EXPECT_EQ(error.ClassName(), c.className);
            EXPECT_EQ(error.Message(), expected);
        }
    }
}

// The two names differ as text, so the cycle can be caught only by recognising that both lead to
// one file.
TEST(LoadNet, CycleThroughASymbolicLinkIsCaught) {
    TempDir dir;
    dir.Write("top.txt", "<net>\n<gate type='link.txt'>\n");
    // The target is relative to the link's own folder. Without the link the load would fail for a
    // missing file instead, so the test stops here.
    ASSERT_EQ(::symlink("top.txt", (dir.Path() + "/link.txt").c_str()), 0);
    CurrentDir inside(dir.Path());
    TNet net;
    EXPECT_THROW(LoadNet(net, "top.txt"), ECircularSubNet);
}

// In pair.txt the first half adder gives s = a xor b, and the second gives u = s and b, the only
// output. The first ha.txt gate names one output of the half adder's two, so its carry is left
// unconnected.
TEST(LoadNet, SameFileUsedByManyGatesWithoutACycle) {
    // Two levels that each use the level below twice: four half adders, each with values of its own.
    auto loaded = Load({{"top.txt", "<net>\n<input id='a'>\n<input id='b'>\n"
                                    "<gate type='pair.txt'>\n<input id='a'>\n<input id='b'>\n<output id='p'>\n</gate>\n"
                                    "<gate type='pair.txt'>\n<input id='b'>\n<input id='b'>\n<output id='q'>\n</gate>\n"
                                    "<output id='p'>\n<output id='q'>\n</net>\n"},
                        {"pair.txt", "<net>\n<input id='a'>\n<input id='b'>\n"
                                     "<gate type='ha.txt'>\n<input id='a'>\n<input id='b'>\n<output id='s'>\n</gate>\n"
                                     "<gate type='ha.txt'>\n<input id='s'>\n<input id='b'>\n<output id='t'>\n"
                                     "<output id='u'>\n</gate>\n<output id='u'>\n</net>\n"},
                        {"ha.txt", kHalfAdder}});
    TNet& net = *loaded->net;
    // pair(a, b) is b and not a.
    EXPECT_EQ(RunVector(net, "01"), "10");
    // The first pair has a=1, b=1, so s=0 and u=0. The second pair is fed b twice, so it gives 0
    // for every vector.
    EXPECT_EQ(RunVector(net, "11"), "00");
    EXPECT_EQ(RunVector(net, "10"), "00");
    // These are the first half adder of the first pair and the second of the second pair, reached
    // through different nets at both levels.
    const TNet* first = net.Gates[0].SubNet->Gates[0].SubNet.get();
    const TNet* last = net.Gates[1].SubNet->Gates[1].SubNet.get();
    EXPECT_NE(first, last);
    EXPECT_EQ(last->Gates[0].Owner, last);
}

// Loads a chain of sub-network files on a thread with a small stack and returns the class and
// message of the error, or nothing when the chain loads.
std::pair<std::string, std::string> LoadChainOnSmallStack(int depth) {
    TempDir dir;
    for (int level = 0; level < depth; ++level) {
        // Files n0 to n(depth-1) each name the next, and the last holds a not gate. The whole
        // chain therefore inverts its input once, whatever the depth.
        std::string type = level + 1 < depth ? "n" + std::to_string(level + 1) + ".txt" : "not";
        dir.Write("n" + std::to_string(level) + ".txt",
                  "<net>\n<input id='a'>\n<gate type='" + type + "'>\n<input id='a'>\n<output id='y'>\n</gate>\n"
                  "<output id='y'>\n</net>\n");
    }
    CurrentDir inside(dir.Path());
    struct Outcome {
        std::string className, message;
        std::string result;
    } outcome;
    // Captures nothing, so it converts to the plain function pointer pthread_create takes; results
    // travel through the argument. Errors are caught inside because an exception must not leave a
    // thread's start function.
    auto run = [](void* argument) -> void* {
        auto& out = *static_cast<Outcome*>(argument);
        try {
            // Local to the thread, so the nested nets are also destroyed on the small stack,
            // before the function returns.
            TNet net;
            LoadNet(net, "n0.txt");
            out.result = RunVector(net, "1");
        } catch (const EError& error) {
            out.className = error.ClassName();
            out.message = error.Message();
        }
        return nullptr;
    };
    // A stack of our own: one of exactly this size, where a size alone could get a larger stack
    // cached from an earlier thread.
    constexpr size_t kStack = size_t{2} << 20;
    // The extra 4096 bytes leave room to round the start up to a page boundary. A start at 0x1010
    // becomes 0x2000, which skips 4080 bytes and still leaves kStack bytes.
    std::vector<char> stack(kStack + 4096);
    void* base = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(stack.data()) + 4095) & ~uintptr_t{4095});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, base, kStack);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, run, &outcome), 0);
    // The join must come before outcome is read and before the vector holding the thread's stack
    // goes out of scope.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    if (outcome.className.empty()) {
        EXPECT_EQ(outcome.result, "0");
    }
    // The level at which the stack runs out depends on frame sizes, so the folder and "/n" are
    // replaced by "@". A message for n812.txt then starts with @812.txt, and a message of another
    // form is left as it is.
    std::string prefix = "Stack overflow: sub-network file \"" + dir.Path() + "/n";
    if (outcome.message.rfind(prefix, 0) == 0) outcome.message = "@" + outcome.message.substr(prefix.size());
    return {outcome.className, outcome.message};
}

TEST(LoadNet, NestingBeyondTheStackIsAnErrorNotACrash) {
#ifdef __SANITIZE_THREAD__
    // Under ThreadSanitizer the room the guard measures does not follow the frames it guards (a
    // 2 MiB stack read as full at 50 levels, a 16 MiB one never at 5,000); the plain and
    // AddressSanitizer builds run this.
    GTEST_SKIP() << "stack room is not measured under ThreadSanitizer";
#endif
    // An empty pair means the chain loaded. At 50 levels the 2 MiB stack leaves about 41,900 bytes
    // for each.
    EXPECT_EQ(LoadChainOnSmallStack(50), (std::pair<std::string, std::string>{}));
    // At 5,000 levels only about 419 bytes remain for each, so the guard has to step in.
    auto [className, message] = LoadChainOnSmallStack(5000);
    EXPECT_EQ(className, "EStackOverflow");
    // The "@" is there only if the message began with the expected words and path, so this checks
    // the prefix without fixing the level.
    EXPECT_EQ(message.substr(0, 1), "@");
    EXPECT_NE(message.find(".txt\" is nested too deeply"), std::string::npos) << message;
}

// Bytes handed over in memory load as the same files read from a folder do, line ends, a NUL
// and sub-networks included.
TEST(LoadNet, FromBytesInMemoryAsFromFiles) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::string halfAdder = kHalfAdder;
    // The NUL case replaces the last 7 bytes with a NUL and a /net line, so both ways of loading
    // must stop at the same byte. Its length of 8 is given because the literal starts with the
    // NUL.
    const Files cases[] = {
        {{"ha.txt", halfAdder}},
        {{"fa.txt", kFullAdder}, {"ha.txt", halfAdder}},
        {{"crlf.txt", "<net>\r\n<input id='a'>\r<input id='b'>\n\r<gate type='and'>\r\n<input id='a'>\n"
                      "<input id='b'>\n<output id='c'>\n</gate>\n<output id='c'>\n</net>"}},
        {{"nul.txt", halfAdder.substr(0, halfAdder.size() - 7) + std::string("\0</net>\n", 8)}},
        {{"empty.txt", ""}},
    };
    for (const Files& files : cases) {
        SCOPED_TRACE(files.front().first);
        auto fromDisk = Load(files);
        FilesInMemory inMemory;
        for (const auto& [name, text] : files) inMemory.Add(name, text);
        TNet net;
        LoadNet(net, files.front().first, files.front().second, inMemory);
        EXPECT_EQ(net.InputCount, fromDisk->net->InputCount);
        EXPECT_EQ(net.WireCount, fromDisk->net->WireCount);
        EXPECT_EQ(net.Outputs, fromDisk->net->Outputs);
        EXPECT_EQ(net.GateInputs, fromDisk->net->GateInputs);
        ASSERT_EQ(net.Gates.size(), fromDisk->net->Gates.size());
        // Tries every input combination: 4 for two inputs, 8 for three, and one empty vector for
        // none. The shift needs fewer than 32 inputs.
        for (uint32_t vector = 0; vector < (1u << net.InputCount); ++vector) {
            std::string bits;
            // Bit i becomes character i, so with three inputs the value 1 is written "100".
            for (int32_t i = 0; i < net.InputCount; ++i) bits += (vector >> i) & 1 ? '1' : '0';
            EXPECT_EQ(RunVector(net, bits), RunVector(*fromDisk->net, bits)) << bits;
        }
    }
}

// Messages carry the bare name here, with no folder in front, since these files have no path on
// disk.
TEST(LoadNet, FromBytesInMemoryNamesWhatItCannotLoad) {
    FilesInMemory files;
    // The top text is not loop.txt itself: loading enters loop.txt once from the top, and the gate
    // inside it then closes the cycle.
    files.Add("loop.txt", "<net>\n<gate type='loop.txt'>\n");
    struct Case {
        const char* top;
        const char* className;
        const char* message;
    };
    const Case cases[] = {
        {"<net>\n<gate type='nothere.txt'>\n", "EFOpenError", "Cannot open file \"nothere.txt\". No such file or directory"},
        {"<net>\n<gate type='loop.txt'>\n", "ECircularSubNet", "Sub-network file \"loop.txt\" includes itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        TNet net;
        try {
            LoadNet(net, "top.txt", c.top, files);
            ADD_FAILURE() << "no error";
        } catch (const EError& error) {
            EXPECT_EQ(error.ClassName(), c.className);
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

}  // namespace
