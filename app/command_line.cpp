/*
 * Turns the arguments into one run: Parse checks them into an Options, then Run opens the files,
 * loads the net and sends the vectors or the rows of a test table through it. File names are made
 * absolute before the load, because loading changes the current folder. The loaded net stays in
 * keptNet, which LoadTop fills and both Run and RunTable read. Failures travel as exceptions: a
 * wrong command line ends in RunCommandLine with status 2, and an error during the run ends in Run
 * with status 1. Files are committed at the end, once the results have been flushed.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "app/broken_net_note.h"
#include "app/net_names.h"
#include "app/option_parser.h"
#include "app/result_formats.h"
#include "app/table_run.h"
#include "app/vcd_run.h"
#include "app/vector_file_names.h"
#include "app/vector_run.h"
#include "gatesim/version.h"
#include "load/loader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/control_bytes.h"
#include "platform/error.h"
#include "platform/file_chooser.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/replaced_file.h"

namespace {

constexpr const char* kUsage =
    "Usage: gatesim NET [VECTORS] [-o OUT] [--threads N] [--vcd FILE [--vcd-wires]] [--stats] [--crlf] [-q]\n";

// Printed by Parse for --help. The defaults, the refused combinations and the exit statuses told
// here are decided in Parse, NamesOf, Run and RunTable, so a change there needs one here too.
constexpr const char* kHelp =
    "Usage: gatesim NET [VECTORS] [OPTION]...\n"
    "  or:  gatesim NET --test TABLE [OPTION]...\n"
    "  or:  gatesim\n"
    "Settle a logic-gate network for every input vector of a vector file.\n"
    "\n"
    "Without arguments gatesim asks for the description file in its dialogue. Given\n"
    "NET, a description file, it loads the network, settles it for every line of\n"
    "VECTORS (default: NET.in; - reads standard input) and writes one result line\n"
    "per vector: the outputs as digits 0 and 1, and 2 for an output that could not\n"
    "be settled. Sub-network files are found in NET's folder; VECTORS, OUT and the\n"
    "--vcd FILE are taken from the folder gatesim was started in.\n"
    "\n"
    "  -o, --output OUT   write the result lines to OUT (default: standard output);\n"
    "                     OUT appears only once the whole run has succeeded\n"
    "      --threads N    read and evaluate on N threads (default: the\n"
    "                     processors the process may use)\n"
    "      --vcd FILE     also write the run as a Value Change Dump: one time step\n"
    "                     per vector, 2 written as x; the run takes one thread\n"
    "      --vcd-wires    with --vcd, dump every wire of the net and its sub-networks\n"
    "      --format F     write the results by name: table (aligned columns of the\n"
    "                     inputs and outputs), csv, jsonl (a JSON object a line) or\n"
    "                     test (a test table of the vectors and their results);\n"
    "                     lines, the default, writes the result lines\n"
    "      --bus          with --format, wires NAME[0] to NAME[N-1] as one column\n"
    "      --test TABLE   check the net against the test table TABLE (see\n"
    "                     gatesim-test(5)): write each failing row as\n"
    "                     TABLE:LINE: output 'NAME' is V, expected W (inputs ...)\n"
    "                     and then \"N passed, M failed\"\n"
    "      --junit FILE   with --test, also write the rows as JUnit XML to FILE\n"
    "      --stats        after the run, write the load time, the vectors, vectors\n"
    "                     per second, the engine and the threads to standard error\n"
    "      --crlf         end result lines with CR LF, as the dialogue does\n"
    "                     (default: LF)\n"
    "  -q, --quiet        write no note when the results look like those of a\n"
    "                     broken description\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "A vector line gives input k by its character k: 0 is 0, any other character 1,\n"
    "and a line too short leaves its last inputs unknown. Lines end at LF or CR LF; a\n"
    "lone CR is dropped; Ctrl-Z ends its line and, at the start of one, the file.\n"
    "\n"
    "Errors are written to standard error as \"gatesim: error: MESSAGE\".\n"
    "Exit status: 0 on success, 1 after an error, 2 for a wrong command line,\n"
    "3 when some row of a test table failed.\n";

// An optional field that is empty means the argument was not given, which differs from an empty
// name: Parse refuses the latter. By the time Run gets these, the combinations that do not go
// together have been refused.
struct Options {
    std::string net;
    std::optional<std::string> vectors;
    std::optional<std::string> output;
    // 0 stands for no --threads, since the range handed to NumberOption starts at 1; Run passes it
    // on as it is.
    unsigned threads = 0;
    std::optional<std::string> vcd;
    bool vcdWires = false;
    bool stats = false;
    bool crlf = false;
    bool quiet = false;
    std::optional<std::string> test;
    std::optional<std::string> junit;
    ResultFormat format = ResultFormat::Lines;
    bool bus = false;
};

// Parse calls this last, because the checks against VECTORS and --vcd read options.vectors and
// options.vcd, which must be filled by then.
void ParseNamedResults(const ParsedCommandLine& line, Options& options) {
    if (line.Has("test")) options.test = line.Value("test");
    if (options.test && options.test->empty()) throw EUsageError("--test needs a file name");
    if (line.Has("junit")) options.junit = line.Value("junit");
    if (options.junit && options.junit->empty()) throw EUsageError("--junit needs a file name");
    if (options.junit && !options.test) throw EUsageError("--junit needs --test TABLE");
    if (line.Has("format")) {
        std::optional<ResultFormat> format = ResultFormatNamed(line.Value("format"));
        if (!format) throw EUsageError("invalid format '" + line.Value("format") + "' for --format (lines, table, csv, jsonl or test)");
        options.format = *format;
    }
    options.bus = line.Has("bus");
    // The format stays Lines when --format is absent, so --bus alone is refused here, and so is
    // --bus beside --test.
    if (options.bus && options.format == ResultFormat::Lines) throw EUsageError("--bus needs --format table, csv, jsonl or test");
    // Asks whether --format was written rather than what it chose: --test T --format lines is
    // refused too, though lines is the default.
    if (options.test && line.Has("format")) throw EUsageError("--test writes its own report; --format does not go with it");
    if (options.test && options.vectors) throw EUsageError("--test TABLE takes the place of VECTORS");
    // Here the chosen format counts, not the presence of the option: --format lines --vcd F
    // passes, while --format csv --vcd F is refused.
    if ((options.test || options.format != ResultFormat::Lines) && options.vcd)
        throw EUsageError(std::string(options.test ? "--test" : "--format") + " does not go with --vcd");
}

// Nothing when the run is only --help or --version.
std::optional<Options> Parse(int argc, char** argv) {
    // Skips the program's name, so argc must be at least 1. Each entry gives the long name, the
    // short letter or 0 for none, and whether a value follows.
    ParsedCommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                              {{"output", 'o', true}, {"threads", 0, true}, {"vcd", 0, true},
                                               {"vcd-wires", 0, false}, {"stats", 0, false}, {"crlf", 0, false},
                                               {"quiet", 'q', false}, {"test", 0, true}, {"junit", 0, true},
                                               {"format", 0, true}, {"bus", 0, false},
                                               {"help", 'h', false}, {"version", 0, false}});
    // Answered before the operands are counted, so that --help needs no NET. The text goes through
    // stdio, and RunCommandLine flushes it and checks that it got out.
    if (line.Has("help")) {
        std::fputs(kHelp, stdout);
        return std::nullopt;
    }
    if (line.Has("version")) {
        std::fputs(VersionText("gatesim").c_str(), stdout);
        return std::nullopt;
    }
    Options options;
    if (line.Has("threads"))
        options.threads = static_cast<unsigned>(NumberOption("threads", line.Value("threads"), 1, 4096));
    // At most NET and VECTORS: with a third operand the run is refused rather than the extra name
    // being ignored.
    if (line.operands.size() > 2) throw ExtraOperand(line, 2);
    if (line.operands.empty()) throw EUsageError("no description file NET");
    options.net = line.operands[0];
    if (options.net.empty()) throw EUsageError("NET is an empty name");
    if (line.operands.size() > 1) options.vectors = line.operands[1];
    if (options.vectors && options.vectors->empty()) throw EUsageError("VECTORS is an empty name");
    if (line.Has("output")) options.output = line.Value("output");
    if (options.output && options.output->empty()) throw EUsageError("-o needs a file name");
    if (line.Has("vcd")) options.vcd = line.Value("vcd");
    if (options.vcd && options.vcd->empty()) throw EUsageError("--vcd needs a file name");
    options.vcdWires = line.Has("vcd-wires");
    options.stats = line.Has("stats");
    options.crlf = line.Has("crlf");
    options.quiet = line.Has("quiet");
    // Without a dump there is nothing for the wires to go into, so the option alone is an error
    // rather than silently without effect.
    if (options.vcdWires && !options.vcd) throw EUsageError("--vcd-wires needs --vcd FILE");
    ParseNamedResults(line, options);
    return options;
}

// Gets the name as NamesOf left it, where "-" is kept as it is; a full path can therefore not be
// mistaken for standard input.
FileHandle OpenVectors(const std::string& name) {
    return name == "-" ? OpenStandardInput() : OpenInputFile(name);
}

// The exit status of a test table with failing rows, apart from 1 for an error and 2 for a wrong
// command line, so that a grader tells a wrong circuit from a broken run.
constexpr int kSomeRowsFailed = 3;

// Gives exactly InputCount input names and OutputCount output names, whatever the description
// names. Input k takes the name of wire k, and a wire without one gets an empty name: with 3
// inputs and the named wires a and b, the inputs are a, b and "". The outputs are padded or cut by
// the resize. The top net's file must be the first in names.files; at() throws if there is none.
TableNames TopNames(const TNet& net, const NetNames& names) {
    const NamedFile& top = names.files.at(0);
    TableNames table;
    for (int32_t k = 0; k < net.InputCount; ++k)
        table.inputs.push_back(static_cast<size_t>(k) < top.wires.size() ? top.wires[static_cast<size_t>(k)] : "");
    table.outputs = top.outputs;
    table.outputs.resize(static_cast<size_t>(net.OutputCount));
    return table;
}

// Top net, as in the dialogue: held until the process ends, or until a later run in the same
// process (a test, a fuzz target) loads its own.
TNet* keptNet = nullptr;

// Goes to standard error, so that the figures never mix with result lines on standard output. For
// 2000 vectors in half a second it tells "2000 vectors in 0.500 s, 4000 vectors/s".
void WriteStats(int64_t loadMilliseconds, const RunReport& report, double seconds) {
    // onePass is asked first, so a report with both flags set is told as one-pass.
    std::string engine = report.onePass ? "one-pass" : report.compiled ? "compiled" : "reference";
    // Told only beside another engine; when the reference ran everything, the count would add
    // nothing.
    if ((report.compiled || report.onePass) && report.referenceVectors > 0)
        engine += ", " + std::to_string(report.referenceVectors) + " short lines on the reference";
    char rate[64];
    // A run too short for the clock gives 0 seconds; the rate is then told as 0 instead of
    // dividing by zero.
    std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? static_cast<double>(report.vectors) / seconds : 0.0);
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.3f", seconds);
    std::string text = "gatesim: load " + std::to_string(loadMilliseconds) + " ms; " +
                       std::to_string(report.vectors) + " vectors in " + elapsed + " s, " + rate +
                       " vectors/s; engine " + engine + "; " + std::to_string(report.threads) +
                       (report.threads == 1 ? " thread\n" : " threads\n");
    WriteToStandardError(text);
}

void WriteNoteOfBrokenNet(const TNet& net, size_t lines, bool anyKnown, const std::string& netAsGiven) {
    if (std::optional<std::string> note = BrokenNetNote(net, lines, anyKnown, netAsGiven)) WriteToStandardError(*note);
}

// A default vector file that is missing while a near name is there is told with both names: the
// learner who wrote mux2.in beside mux2.txt learns which name gatesim wanted.
void RefuseNearVectorFile(const std::string& netAsGiven, const std::string& vectorsName) {
    // A NET that is not a regular file is left for Run to report when it opens the description,
    // and a vector file that exists needs no advice.
    if (!IsRegularFile(netAsGiven) || IsRegularFile(vectorsName)) return;
    std::vector<std::string> near = NearVectorFileNames(netAsGiven);
    if (near.empty()) return;
    std::string names;
    // Three names come out as 'a', 'b' and 'c', and two as 'a' and 'b': each step writes the
    // opening quote together with what separates it from the name before.
    for (size_t k = 0; k < near.size(); ++k) names += (k == 0 ? "'" : k + 1 == near.size() ? " and '" : ", '") + near[k] + "'";
    std::string wanted = DefaultVectorFileName(netAsGiven);
    throw EInOutError(2, "File not found. The vector file of '" + netAsGiven + "' is '" + wanted +
                             "', its name with .in appended, which does not exist; " + names +
                             (near.size() == 1 ? " does" : " do") + ": rename " +
                             (near.size() == 1 ? "it" : "one") + " to '" + wanted + "', or name it as VECTORS after NET");
}

// The files of a run by their full names, as the dialogue names its files, from the folder gatesim
// started in; and the vector file's name as the command line gave it, for a file's faults are told
// with that name, as GNU's tools tell them.
struct RunNames {
    std::string net;
    std::string vectors;
    std::optional<std::string> output;  // none for standard output
    std::string vectorsTold;
};

// Must run before LoadTop, whose EnterFolderOf would make relative names start from the net's
// folder. Started in /w with NET n/mux2 and no VECTORS, the run opens /w/n/mux2.in but tells of
// n/mux2.in.
RunNames NamesOf(const Options& options) {
    RunNames names;
    names.net = AbsolutePath(options.net);
    names.vectors = options.vectors ? (*options.vectors == "-" ? "-" : AbsolutePath(*options.vectors)) : names.net + ".in";
    // "-o -" leaves output empty, so it counts as standard output here just as a missing -o does.
    if (options.output && *options.output != "-") names.output = AbsolutePath(*options.output);
    names.vectorsTold = options.vectors ? *options.vectors : options.net + ".in";
    return names;
}

// Where the run writes: the result lines to OUT, written whole or not at all, or to standard
// output; and the dump of --vcd.
struct RunOutputs {
    // Declared before results, which writes to this file's descriptor: members are destroyed in
    // reverse order, so the file outlives its writer.
    std::optional<ReplacedFile> file;
    std::optional<ConsoleOutput> results;
    std::optional<VcdDump> vcd;

    // Called before the load, while a relative --vcd name still starts from the folder gatesim was
    // started in. The full names are opened, and the names as typed are passed along for messages.
    void Open(const Options& options, const RunNames& names) {
        if (names.output) {
            NamingFile(*options.output, [&] { file.emplace(*names.output); });
            results.emplace(file->Fd(), Passing::InBlocks, *options.output);
            if (!file->Direct()) results->AllowPlacing();
        } else {
            results.emplace(StandardOutput());
        }
        if (options.vcd)
            vcd.emplace(AbsolutePath(*options.vcd), *options.vcd, options.vcdWires ? DumpedWires::All : DumpedWires::Pins);
    }

    // What standard output still holds goes out before the error is told.
    void FlushBeforeError() {
        // Results bound for OUT are left alone, since after an error the file is not committed.
        // The error may also come before Open, when there is no results to flush.
        if (results && !file) results->FlushQuietly();
    }
};

// Loads the top net from net, the folder of whose file relative sub-network names start from,
// with the names of its inputs and outputs where a table or a format by name needs them; returns
// the milliseconds it took.
int64_t LoadTop(const std::string& net, std::optional<VcdDump>& vcd, TableNames* names) {
    delete keptNet;
    keptNet = new TNet;
    // From here on relative names start from the net's folder, so every other file of the run has
    // to be opened or made absolute before this call.
    EnterFolderOf(net);
    Stopwatch loadTime;
    // This branch leaves names unfilled, which is enough because Parse refuses --vcd together with
    // --test or a format by name.
    if (vcd)
        vcd->Load(*keptNet, net);
    else if (names)
        *names = TopNames(*keptNet, LoadNamedNet(*keptNet, net));
    else
        LoadNet(*keptNet, net);
    return loadTime.ElapsedMilliseconds();
}

// Put together on the stack, since the memory for a longer string may be gone: the message itself
// is short enough to be held inside its string.
void ReportOutOfMemory() {
    char report[64];
    int length = std::snprintf(report, sizeof report, "gatesim: error: %s\n", ReportedMessage(EOutOfMemory()).c_str());
    // snprintf returns the length the whole text would have had, or a negative number on failure.
    // The view is therefore held between 0 and 63 bytes: a message of 80 would be cut to the 63
    // that the buffer holds before its closing zero.
    WriteToStandardError(std::string_view(report, std::min(static_cast<size_t>(std::max(length, 0)), sizeof report - 1)));
}

// The rows of a test table through the run, with the JUnit file where one is asked for; the exit
// status.
int RunTable(const Options& options, FileHandle table, std::optional<ReplacedFile>& junitFile,
             const TableNames& names, ConsoleOutput& output, RunOutputs& outputs, int64_t loadMilliseconds,
             const RunSettings& settings) {
    // Started before the table is opened for reading rows, so the time told in the statistics and
    // in the JUnit file covers reading as well as evaluating.
    Stopwatch tableTime;
    TestTable testTable(*options.test, std::move(table), names);
    std::optional<JUnitReport> junit;
    if (junitFile) junit.emplace(*junitFile, *options.test, options.net);
    TableResults results = RunTestTable(*keptNet, testTable, *options.test, output, junit ? &*junit : nullptr, settings);
    // The report lines must have left the buffer before outputs.file is committed below, or OUT
    // would appear without its end.
    output.Flush();
    // Finish writes into junitFile, so it has to come before the Commit; both run under the name
    // given to --junit, so that a fault in either is told with it.
    if (junit) NamingFile(*options.junit, [&] {
        junit->Finish(tableTime.ElapsedSeconds());
        junitFile->Commit();
    });
    if (outputs.file) NamingFile(*options.output, [&] { outputs.file->Commit(); });
    if (options.stats) WriteStats(loadMilliseconds, results.report, tableTime.ElapsedSeconds());
    // Failing rows are a result, not an error: by now the report and the JUnit file are committed,
    // and only the status tells the difference.
    return results.failed > 0 ? kSomeRowsFailed : 0;
}

int Run(const Options& options) {
    RunNames names = NamesOf(options);
    // Stands outside the try block so that the handlers can still flush what standard output
    // holds.
    RunOutputs outputs;
    try {
        // Only the default name gets this advice; a VECTORS that was typed and is missing fails
        // when it is opened.
        if (!options.vectors && !options.test) RefuseNearVectorFile(options.net, names.vectors);
        // Every file is opened before the load, which may take long, so that a wrong name shows at once.
        {
            // Opened only to learn whether it can be; the loader later opens the description again
            // by its name.
            OpenedFile description;
            if (int error = OpenFile(names.net, description)) throw EFOpenError(names.net, error);
        }
        std::optional<FileHandle> table;
        if (options.test) table = NamingFile(*options.test, [&] { return OpenInputFile(AbsolutePath(*options.test)); });
        // With --test this holds an empty handle and is never read, since RunTable returns before
        // the vectors are used.
        VectorLines vectors(options.test ? FileHandle()
                                         : NamingFile(names.vectorsTold, [&] { return OpenVectors(names.vectors); }));
        std::optional<ReplacedFile> junitFile;
        if (options.junit) NamingFile(*options.junit, [&] { junitFile.emplace(AbsolutePath(*options.junit)); });
        outputs.Open(options, names);
        // Decides whether LoadTop collects names. Plain result lines do without them, so the
        // default run takes the plain LoadNet.
        bool named = options.test || options.format != ResultFormat::Lines;
        TableNames tableNames;
        int64_t loadMilliseconds = LoadTop(names.net, outputs.vcd, named ? &tableNames : nullptr);
        ConsoleOutput& output = *outputs.results;
        ResultWatch watch;
        output.Watch([&watch](std::string_view bytes) { watch.See(bytes); });

        RunSettings settings;
        settings.threads = options.threads;
        settings.lineEnd = options.crlf ? LineEnd::CrLf : LineEnd::Lf;
        // Leaves before the note on a broken net, so a test run never writes one, with or without
        // -q.
        if (options.test)
            return RunTable(options, std::move(*table), junitFile, tableNames, output, outputs, loadMilliseconds, settings);
        Stopwatch runTime;
        FormatSettings format{options.format, options.bus, options.net, names.vectorsTold};
        // The dump's run gets only the line end, not the settings: --threads has no effect on it.
        // Since Parse keeps --vcd and named formats apart, the order of the two questions decides
        // nothing.
        RunReport report = outputs.vcd ? outputs.vcd->Run(*keptNet, vectors, output, settings.lineEnd)
                           : named     ? RunFormatted(*keptNet, vectors, tableNames, output, format, settings)
                                       : RunVectors(*keptNet, vectors, output, settings);
        // Flushed before any commit, so that a write that fails here leaves both the dump and OUT
        // uncommitted. The dump is committed first; if that fails, OUT is not committed either.
        output.Flush();
        if (outputs.vcd) outputs.vcd->Commit();
        if (outputs.file) NamingFile(*options.output, [&] { outputs.file->Commit(); });
        if (options.stats) WriteStats(loadMilliseconds, report, runTime.ElapsedSeconds());
        if (!options.quiet) WriteNoteOfBrokenNet(*keptNet, report.vectors, watch.AnyKnown(), options.net);
        return 0;
    } catch (const std::bad_alloc&) {
        // Flushed first, so that on a terminal the results reached so far stand above the error
        // message.
        outputs.FlushBeforeError();
        ReportOutOfMemory();
        return 1;
    } catch (const EError& error) {
        outputs.FlushBeforeError();
        WriteToStandardError("gatesim: error: " + ReportedMessage(error) + "\n");
        return 1;
    }
}

}  // namespace

// Parsing has its own try block because a usage error is answered with the usage text and status
// 2, while Run handles its own errors and returns their status.
int RunCommandLine(int argc, char** argv) {
    std::optional<Options> options;
    try {
        options = Parse(argc, argv);
    } catch (const EUsageError& error) {
        WriteToStandardError(UsageErrorText("gatesim", error.Message(), kUsage));
        return 2;
    } catch (const std::bad_alloc&) {
        // The parser allocates too: memory can run out before the run has begun.
        ReportOutOfMemory();
        return 1;
    }
    // No options means that help or the version was printed. The text may still be in the stdio
    // buffer, so a full disk shows only at this flush, and then the status is 1.
    if (!options) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    // In a pipeline whose reader has gone, gatesim ends as the other tools there do.
    if (!options->output || *options->output == "-") EndOnBrokenPipe();
    return Run(*options);
}
