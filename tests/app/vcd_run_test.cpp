/*
 * Runs generated and hand-written nets through RunVcd and checks both of its products: the result
 * lines must match those of RunVectors on the same vectors, and the dump must match one built with
 * VcdWriter. RunOn does the file work for both kinds of run and returns what actually reached the
 * disk. The random test draws nets and vectors from one seeded generator, so an added or removed
 * draw shifts every later case. For flat rounds it then settles each vector with EvaluateNet,
 * writes a step after each, and compares the whole dump.
 */
#include "app/vcd_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app/vcd_writer.h"
#include "app/vector_run.h"
#include "load/loader.h"
#include "support/nets.h"
#include "support/temp_dir.h"

namespace {

// Binary mode keeps CR LF as it was written, which the line end comparisons rely on. A file that
// is empty or cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Outcome {
    std::string results;
    std::string dump;
    RunReport report;
};

// RunVcd or, without names, RunVectors on the vector file's text, with what they wrote read back.
Outcome RunOn(const TempDir& dir, TNet& net, const NetNames* names, const std::string& vectors, DumpedWires wires,
            LineEnd end) {
    std::string in = dir.Write("vectors.in", vectors);
    // The random test calls this twice a round in one folder with the same file names, so O_TRUNC
    // is needed: without it a shorter output would keep the tail of a longer earlier one.
    std::string results = dir.Path() + "/results.out", dump = dir.Path() + "/dump.vcd";
    int resultsFd = ::open(results.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int dumpFd = ::open(dump.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Outcome outcome;
    {
        // The inner block destroys the reader and both outputs before their descriptors are closed
        // below.
        VectorLines lines(FileHandle(OpenForReading(in)));
        ConsoleOutput output(resultsFd, Passing::InBlocks), dumpOutput(dumpFd, Passing::InBlocks);
        if (names) {
            outcome.report = RunVcd(net, *names, lines, output, dumpOutput, {wires, end});
        } else {
            // Without names nothing is written to dumpOutput, so the dump reads back empty, and
            // wires has no effect.
            RunSettings settings;
            settings.lineEnd = end;
            outcome.report = RunVectors(net, lines, output, settings);
        }
        // Output passes in blocks, so what is still held must reach the files before they are read
        // back by path.
        output.Flush();
        dumpOutput.Flush();
    }
    ::close(resultsFd);
    ::close(dumpFd);
    outcome.results = ReadAll(results);
    outcome.dump = ReadAll(dump);
    return outcome;
}

TEST(RunVcd, ASubNetworkGateThatDoesNotActShowsItsPinsUnknown) {
    TempDir dir;
    CurrentDir inside(dir.Path());
    dir.Write("ha.txt", kHalfAdder);
    dir.Write("fa.txt",
              "<net>\n<input id='x'>\n<input id='y'>\n<input id='cin'>\n"
              "<gate type='ha.txt'>\n<input id='x'>\n<input id='y'>\n<output id='s1'>\n<output id='c1'>\n</gate>\n"
              "<gate type='ha.txt'>\n<input id='s1'>\n<input id='cin'>\n<output id='sum'>\n<output id='c2'>\n</gate>\n"
              "<gate type='or'>\n<input id='c1'>\n<input id='c2'>\n<output id='cout'>\n</gate>\n"
              "<output id='sum'>\n<output id='cout'>\n</net>\n");
    TNet net;
    NetNames names = LoadNamedNet(net, "fa.txt");
    // Without cin the second half adder never acts: its net still holds what the first vector left.
    Outcome outcome = RunOn(dir, net, &names, "111\n11\n", DumpedWires::Pins, LineEnd::Lf);
    EXPECT_EQ(outcome.results, "11\n22\n");
    // The codes run ! x, " y, # cin, $ sum, % cout, then & ' ( ) for the first half adder's a, b,
    // s, c and * + , - for the second's. In step 1 the first half adder's s, code (, stays 0 and
    // is not listed, yet pin * fed by that same wire turns x, because its gate did not act.
    const std::string steps =
        "#0\n$dumpvars\n1!\n1\"\n1#\n1$\n1%\n1&\n1'\n0(\n1)\n0*\n1+\n1,\n0-\n$end\n"
        "#1\nx#\nx$\nx%\nx*\nx+\nx,\nx-\n#2\n";
    // Without this guard a shorter dump would make the subtraction wrap and substr throw. Only the
    // end is compared, which leaves the header to the writer's own tests.
    ASSERT_GE(outcome.dump.size(), steps.size());
    EXPECT_EQ(outcome.dump.substr(outcome.dump.size() - steps.size()), steps) << outcome.dump;
    EXPECT_FALSE(outcome.report.compiled);
}

// A description of a few gates over random wires: feedback, several drivers of a wire, gates that
// drive primary inputs, outputs naming no wire, half adders as sub-network gates where asked, and
// now and then no "</net>", so that wires keep their values from one vector to the next.
std::string RandomDescription(std::mt19937& random, bool subNets, int& inputs) {
    // Both ends are included. The standard fixes mt19937's numbers but not the distribution's, so
    // another standard library may draw other nets from the same seed.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    inputs = pick(1, 6);
    // Wires below inputs are primary inputs and the rest are inner ones. With 3 inputs and 2 more,
    // w0 to w2 are primary and w3 and w4 inner; at least one inner wire keeps the range for gate
    // outputs below from being empty.
    int wires = inputs + pick(1, 8);
    auto wire = [&](int w) {
        std::string name = std::to_string(w);
        // The letter's case is drawn anew at each mention, so w3 and W3 must be taken as one wire.
        name.insert(name.begin(), pick(0, 1) ? 'W' : 'w');
        return name;
    };
    std::string text = "<net>\n";
    for (int k = 0; k < inputs; ++k) text += "<input id='" + wire(k) + "'>\n";
    int gates = pick(1, 12);
    for (int g = 0; g < gates; ++g) {
        int kind = pick(0, subNets ? 4 : 3);
        const char* const types[] = {"and", "or", "xor", "not", "ha.txt"};
        text += std::string("<gate type='") + types[kind] + "'>\n";
        // A half adder may get one input instead of its two, which leaves a pin unconnected.
        int ins = kind == 4 ? pick(1, 2) : pick(1, 3);
        for (int i = 0; i < ins; ++i) text += "<input id='" + wire(pick(0, wires - 1)) + "'>\n";
        int outs = kind == 4 ? 2 : 1;
        // About one output in 16 goes to a primary input. Raising that share would leave fewer
        // nets for the compiled engine, which the random test counts at its end.
        for (int i = 0; i < outs; ++i)
            text += "<output id='" + wire(pick(0, 15) == 0 ? pick(0, inputs - 1) : pick(inputs, wires - 1)) + "'>\n";
        text += "</gate>\n";
    }
    int outputs = pick(1, 5);
    for (int j = 0; j < outputs; ++j) text += "<output id='" + (pick(0, 9) ? wire(pick(0, wires - 1)) : "none") + "'>\n";
    if (pick(0, 9)) text += "</net>\n";
    return text;
}

// Full lines in stretches longer than a batch, short ones, long ones, and CR LF.
std::string RandomVectors(std::mt19937& random, int inputs) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::string text;
    for (int k = 0; k < 700; ++k) {
        // About one line in 20 has a drawn length, from empty to two characters more than the net
        // has inputs.
        int length = pick(0, 19) == 0 ? pick(0, inputs + 2) : inputs;
        for (int i = 0; i < length; ++i) text += "01x"[pick(0, 2)];
        text += pick(0, 3) == 0 ? "\r\n" : "\n";
    }
    return text;
}

TEST(RunVcd, WritesTheResultLinesOfTheRunWithoutItAndDumpsWhatTheReferenceSettles) {
    TempDir dir;
    CurrentDir inside(dir.Path());
    dir.Write("ha.txt", kHalfAdder);
    std::mt19937 random(20261217);
    int compiled = 0;
    for (int n = 0; n < 120; ++n) {
        // The periods 3, 4 and 5 share no factor, so each combination of these settings comes up
        // once in 60 rounds and twice in all.
        bool subNets = n % 3 == 0;
        DumpedWires wires = n % 4 == 1 ? DumpedWires::All : DumpedWires::Pins;
        LineEnd end = n % 5 == 0 ? LineEnd::CrLf : LineEnd::Lf;
        int inputs = 0;
        std::string description = RandomDescription(random, subNets, inputs);
        std::string vectors = RandomVectors(random, inputs);
        SCOPED_TRACE(description);
        dir.Write("net.txt", description);

        // Each run loads a net of its own: wires can keep values between vectors, and a shared net
        // would start the second run with what the first left.
        TNet plain;
        LoadNet(plain, "net.txt");
        Outcome expected = RunOn(dir, plain, nullptr, vectors, DumpedWires::Pins, end);
        TNet dumped;
        NetNames names = LoadNamedNet(dumped, "net.txt");
        Outcome got = RunOn(dir, dumped, &names, vectors, wires, end);
        ASSERT_EQ(got.results, expected.results);
        EXPECT_EQ(got.report.vectors, expected.report.vectors);
        compiled += got.report.compiled;
        if (subNets) continue;

        // Every vector settled with the reference and dumped as it stands.
        TNet reference;
        // Loaded once for all vectors of the round, so that values kept from one vector to the
        // next carry over here as they do in the run under test.
        LoadNet(reference, "net.txt");
        VcdWriter writer(reference, names, wires);
        std::string dump = writer.Header();
        TDynData in(static_cast<size_t>(reference.InputCount)), out(static_cast<size_t>(reference.OutputCount));
        std::istringstream lines(vectors);
        uint64_t time = 0;
        for (std::string line; std::getline(lines, line); ++time) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            VectorFromLine(line, in);
            EvaluateNet(reference, in, out);
            writer.WriteStep(time, dump);
        }
        // After the loop time equals the number of lines, 700, one past the last step.
        writer.WriteEnd(time, dump);
        ASSERT_EQ(got.dump, dump);
    }
    // Flat nets without a gate on a primary input take the compiled engine.
    EXPECT_GT(compiled, 10);
}

}  // namespace
