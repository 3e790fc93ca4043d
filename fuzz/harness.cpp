/*
 * Turns fuzz input into description files in a private temporary folder, loads them, and aborts as
 * soon as two ways of loading or settling the same net disagree. Loads read the file t from the
 * current directory, so WriteDescriptionTree has to run first, and the repeated loads rely on t
 * and its sub-network files staying as they were. Load checks compare whole nets through
 * NetDifference, while engine checks compare result text with lines from EvaluateNet. Mismatches
 * end in Fail. The folder name and the tally are shared for the life of the process.
 */
#include "fuzz/harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "app/lanes.h"
#include "app/vectors.h"
#include "load/loader.h"
#include "load/sharded_load.h"
#include "platform/system_files.h"
#include "sim/compiled_net.h"
#include "sim/one_pass_net.h"

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    // abort skips exit handlers and static destructors, so after a failure the temporary folder
    // stays on disk and no tally is printed.
    std::abort();
}

namespace {

// Empty until EnterFolder has succeeded, which is how that function knows whether its work is
// done. EnterFolder touches this string before it registers RemoveFolder, so at exit the handler
// runs while the string still exists.
std::string& Folder() {
    static std::string folder;
    return folder;
}

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
}

// How much of the fuzzing reached the compiled engine, shown at exit when GATESIM_FUZZ_STATS is set.
struct Tally {
    size_t nets = 0, programs = 0, lines = 0, onePassNets = 0, onePassLines = 0;
    ~Tally() {
        if (std::getenv("GATESIM_FUZZ_STATS"))
            std::fprintf(stderr,
                         "nets checked: %zu, compiled programs: %zu, lines compared: %zu; one-pass nets: %zu, "
                         "lines compared: %zu\n",
                         nets, programs, lines, onePassNets, onePassLines);
    }
} tally;

std::string ReferenceLine(TNet& net, std::string_view line, std::string_view lineEnd = "\r\n") {
    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    VectorFromLine(line, inputs);
    EvaluateNet(net, inputs, outputs);
    // Checked before the values become characters, so a bad wire value is reported as a number and
    // not as a text mismatch between engines.
    for (int32_t value : outputs)
        if (value < 0 || value > 2) Fail("wire value " + std::to_string(value));
    return LineFromVector(outputs).append(lineEnd);
}

[[noreturn]] void Disagree(const char* engine, size_t known, const std::string& line, const std::string& want,
                           const std::string& got) {
    Fail(std::string(engine) + " and reference disagree with " + std::to_string(known) + " known inputs, first line \"" +
         line.substr(0, 64) + "\": reference \"" + want.substr(0, 200) + "\", " + engine + " \"" +
         got.substr(0, 200) + "\"");
}

// The one-pass engine takes only lines that give every input, a batch of them at a time.
void CheckOnePass(TNet& net, const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // Its check on one thread or shared out over two or three, and its runs on one to four, by the
    // net's size.
    std::unique_ptr<OnePassNet> engine =
        OnePassNet::Make(net, 1 + net.Gates.size() % 3, {}, 1 + net.Gates.size() / 3 % 4);
    // Compared in both directions: an engine for a net that does not settle in one pass is as much
    // a failure as a refusal of one that does. With 7 gates the call above uses 1 + 7 % 3 = 2
    // threads for the check and 1 + 7 / 3 % 4 = 3 for the runs.
    if ((engine != nullptr) != SettlesInOnePass(net)) Fail("the one-pass check shared out takes other nets");
    if (!engine) return;
    ++tally.onePassNets;
    auto width = static_cast<size_t>(net.InputCount);
    PackedLines batch;
    ResultLines writer;
    batch.Clear(width);
    std::string want, got, again, first;
    std::vector<std::string> together(OnePassNet::kMostBatches);
    // Each batch twice: the first run walks the gate list, the runs after it the steps made from
    // it; then in every place of as many batches as one run takes.
    auto run = [&] {
        // Makes the closing call harmless when the last line had just filled a batch, or when no
        // line was long enough.
        if (batch.Count() == 0) return;
        batch.Finish();
        engine->Run(batch.Words());
        writer.Append(*engine, batch.Count(), got);
        engine->Run(batch.Words());
        writer.Append(*engine, batch.Count(), again);
        // Every place gets a pointer to the same words, so each must give the same text as a
        // single run; a result that depends on the place shows up in its own entry of together.
        std::vector<const uint64_t*> same(engine->Batches(), batch.Words());
        engine->Run(same.data(), same.size());
        for (size_t b = 0; b < same.size(); ++b)
            writer.Append(OnePassNet::BatchResults{*engine, b}, batch.Count(), together[b]);
        // The batch may be cleared only here, since all three runs read its words and the writers
        // need its count.
        batch.Clear(width);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // Skipped lines add nothing to want either, so the expected and the actual text stay in
        // step. With no inputs at all, even the empty line passes.
        if (lines[i].size() < width) continue;
        if (first.empty()) first = lines[i];
        batch.Add(lines[i]);
        want += expected[i];
        ++tally.onePassLines;
        if (batch.Full()) run();
    }
    // Runs the last batch, which is usually only partly full; without it want would hold lines
    // that no engine has settled.
    run();
    if (got != want) Disagree("one-pass", width, first, want, got);
    if (again != want) Disagree("one-pass from its steps", width, first, want, again);
    for (size_t b = 0; b < engine->Batches(); ++b)
        if (together[b] != want) Disagree("one-pass with batches together", width, first, want, together[b]);
}

}  // namespace

void EnterFolder() {
    if (!Folder().empty()) return;
    // Every input writes and truncates a few files; on a disk that means write-back for each, which
    // took more than half of the time, so memory is preferred where the machine has a file system in it.
    std::error_code ignored;
    std::filesystem::path base = ::access("/dev/shm", W_OK) == 0 && !std::getenv("TMPDIR")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path(ignored);
    std::string pattern = (base / "gatesim-fuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so from here on pattern holds the real folder
    // name, and chdir and the later removal use that.
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) Fail("no temporary folder");
    Folder() = pattern;
    std::atexit(RemoveFolder);
}

void WriteFile(const char* name, std::string_view bytes) {
    EnterFolder();
    // Truncation matters because names are reused: a shorter input would otherwise keep the tail
    // of an earlier one. The stream is a temporary, so the file is closed before a load can open
    // it.
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The parts are views into data and stay valid only as long as it does. There is at least one
// part, an empty one for empty input.
std::vector<std::string_view> SplitParts(const uint8_t* data, size_t size, size_t maxParts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSeparator = "\n=====\n";
    std::vector<std::string_view> parts;
    // Keeps one place free for the rest: with maxParts 4 there are at most three cuts, and any
    // later separator stays inside the fourth part.
    while (parts.size() + 1 < maxParts) {
        size_t at = rest.find(kSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kSeparator.size());
    }
    parts.push_back(rest);
    return parts;
}

bool WithinGateBudget(const std::vector<std::string_view>& descriptions) {
    // Element names fold case, so "GATE" opens a gate too; the word elsewhere counts as well, which
    // only skips a few more inputs.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // One count for all files together. A "gate" right after a slash is left out, so an opening
    // and closing pair counts once.
    size_t gates = 0;
    for (std::string_view text : descriptions)
        for (size_t at = 0; at + 4 <= text.size(); ++at)
            if (lower(text[at]) == 'g' && lower(text[at + 1]) == 'a' && lower(text[at + 2]) == 't' &&
                lower(text[at + 3]) == 'e' && (at == 0 || text[at - 1] != '/'))
                ++gates;
    // Even this bound leaves room for growth: four files of four gates each, every gate naming the
    // next file, unfold to 4 + 16 + 64 + 256 = 340 gates.
    return gates <= 16;
}

void WriteDescriptionTree(const std::vector<std::string_view>& descriptions) {
    EnterFolder();
    const char* const names[] = {"t", "a", "b", "c"};
    // Files without a part are removed, because one left by an earlier input could still be named
    // by this one, and the result would then depend on the order of inputs.
    for (size_t i = 0; i < 4; ++i) {
        if (i < descriptions.size())
            WriteFile(names[i], descriptions[i]);
        else
            std::remove(names[i]);
    }
}

std::vector<std::string> ModelVectorLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t i = 0;
    // Ctrl-Z ends the file only when it is met here, at the start of a line. For example,
    // "01\r\n1\x1a" "0\n\x1a" "1" gives the two lines "01" and "1".
    while (i < text.size() && text[i] != '\x1a') {
        std::string line;
        bool cut = false;
        for (; i < text.size() && text[i] != '\n'; ++i) {
            if (text[i] == '\x1a') cut = true;
            if (!cut && text[i] != '\r') line += text[i];
        }
        // Steps over the LF, if there is one; at the end of the text there is nothing to skip.
        if (i < text.size()) ++i;
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> FewVectors(size_t width, const uint8_t* data, size_t size) {
    std::string mixed;
    // Bytes repeat when width exceeds size, and the size test also keeps the remainder from
    // dividing by zero. The single byte 0x05 with width 10 gives 1010000010.
    for (size_t k = 0; k < width && size > 0; ++k) mixed += (data[k % size] >> (k % 8)) & 1 ? '1' : '0';
    // The lengths are chosen to differ: for width 10 and non-empty input they are 10, 10, 10, 5
    // and 0, so CheckEnginesAgree compiles for three counts of known inputs.
    return {std::string(width, '0'), std::string(width, '1'), mixed, mixed.substr(0, mixed.size() / 2), ""};
}

void CheckLoadedNet(const TNet& net) {
    auto wires = static_cast<int64_t>(net.Values.size());
    if (net.WireCount < 0 || net.WireCount > wires) Fail("WireCount beyond Values");
    // A WireCount of 0 is exempt from this comparison, so such a net may still have inputs.
    if (net.WireCount > 0 && net.InputCount > net.WireCount) Fail("inputs beyond WireCount");
    for (int32_t wire : net.GateInputs)
        if (wire < 0 || wire >= wires) Fail("gate input beyond Values");
    for (int32_t wire : net.GateOutputs)
        if (wire < 0 || wire >= wires) Fail("gate output beyond Values");
    // Unlike gate pins, a net output may be -1; anything lower fails.
    for (int32_t wire : net.Outputs)
        if (wire < -1 || wire >= wires) Fail("net output beyond Values");
    // A negative OutputCount turns into a huge unsigned number here, so it fails as well.
    if (net.Outputs.size() != static_cast<size_t>(net.OutputCount)) Fail("OutputCount");
    for (const TGate& gate : net.Gates) {
        // Gates point back at the net that holds them, so this also catches a net whose gates
        // still point at another one.
        if (gate.Owner != &net) Fail("gate owner");
        if ((gate.Kind == gkSubNet) != (gate.SubNet != nullptr)) Fail("sub-net of a gate");
        if (gate.SubNet) CheckLoadedNet(*gate.SubNet);
    }
}

std::string ReferenceResults(TNet& net, const std::vector<std::string>& lines, std::string_view lineEnd) {
    std::string results;
    for (const std::string& line : lines) results += ReferenceLine(net, line, lineEnd);
    return results;
}

void CheckEnginesAgree(TNet& net, const std::vector<std::string>& lines) {
    ++tally.nets;
    std::vector<std::string> expected;
    for (const std::string& line : lines) expected.push_back(ReferenceLine(net, line));

    // Lines grouped by how many inputs they give; each group runs on a program compiled for it.
    std::map<int32_t, std::vector<size_t>> byKnown;
    // Lines longer than the input count join the group that gives every input. With 4 inputs and
    // line lengths 4, 4, 4, 2 and 0, the groups are 0: {4}, 2: {3} and 4: {0, 1, 2}.
    for (size_t i = 0; i < lines.size(); ++i)
        byKnown[static_cast<int32_t>(std::min<size_t>(lines[i].size(), static_cast<size_t>(net.InputCount)))]
            .push_back(i);
    CheckOnePass(net, lines, expected);
    for (const auto& [known, indexes] : byKnown)
        for (CompiledNet::Kernel kernel : {CompiledNet::Kernel::kFastest, CompiledNet::Kernel::kInterpreted}) {
            // The build on one thread or shared out over two or three, by the net's size; laid out
            // for generated code where there is some, and for the interpreted loop.
            std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, known, 1 + net.Gates.size() % 3, kernel);
            // No program is an accepted outcome, so this kernel is passed over without a failure.
            if (!program) continue;
            ++tally.programs;
            tally.lines += indexes.size();
            if (program->OutputCount() != net.OutputCount) Fail("compiled output count");
            LineBatches batches(*program);
            // The interpreted loop beside the generated code, where the program has some: every
            // register the same after each batch.
            std::unique_ptr<CompiledNet> interpreted = program->RunsGeneratedCode() ? program->Twin() : nullptr;
            if (interpreted) interpreted->UseKernel(CompiledNet::Kernel::kInterpreted);
            for (size_t first = 0; first < indexes.size(); first += CompiledNet::kBatch) {
                size_t count = std::min(CompiledNet::kBatch, indexes.size() - first);
                std::vector<std::string_view> views;
                std::string want;
                for (size_t k = 0; k < count; ++k) {
                    // The views point into lines, which must stay unchanged until both evaluations
                    // of the batch are done.
                    views.emplace_back(lines[indexes[first + k]]);
                    want += expected[indexes[first + k]];
                }
                std::string got;
                batches.Evaluate(views.data(), count, got);
                // The line quoted is the first of the batch, not necessarily the one that differs.
                if (got != want) Disagree("compiled", static_cast<size_t>(known), lines[indexes[first]], want, got);
                if (interpreted) {
                    std::string loop;
                    LineBatches(*interpreted).Evaluate(views.data(), count, loop);
                    // Registers are compared before the next batch replaces them. They can reveal
                    // a difference that never reaches an output, so the text in loop is not
                    // compared.
                    if (interpreted->Registers() != program->Registers())
                        Fail("generated code and interpreted loop registers");
                }
            }
        }
}

bool LoadAndCheck(TNet& net) {
    try {
        // Only EError counts as a normal end. Any other exception leaves this function and ends
        // the run as a finding.
        LoadNet(net, "t");
    } catch (const EError&) {
        return false;
    }
    CheckLoadedNet(net);
    return true;
}

namespace {

// Checks what the loader tells against itself and against the net it loads: every line once, in
// order, placed inside its line, and per file as many names, gates and outputs as the net holds.
class CheckingObserver : public LoadObserver {
public:
    void FileEntered(const FileRead& file) override {
        // The depth must equal the number of files still open, so the top file comes with 0 and a
        // file it names with 1.
        if (file.depth != open_.size()) Fail("observed depth");
        open_.push_back({file.copied});
    }
    void FileLeft(const FileRead& file, const TNet& net) override {
        if (open_.empty()) Fail("left a file never entered");
        const Open& seen = open_.back();
        if (!file.copied && (seen.names != net.Values.size() || seen.gates != net.Gates.size() ||
                             seen.outputs != static_cast<size_t>(net.OutputCount)))
            Fail("observed counts differ from the loaded net");
        if (file.copied && seen.lines != 0) Fail("lines told for a copied file");
        open_.pop_back();
    }
    void Line(const LineRead& line) override {
        Open& file = open_.back();
        if (line.number != static_cast<int>(++file.lines)) Fail("observed line numbers");
        // Columns start at 1 and may point just past the end: a line of 5 characters allows 1 to
        // 6.
        if (line.column < 1 || line.column > line.raw.size() + 1) Fail("element column outside its line");
        // Compares addresses, so text has to be a view into raw itself; an equal copy elsewhere
        // would not do.
        if (line.text.data() < line.raw.data() || line.text.data() + line.text.size() > line.raw.data() + line.raw.size())
            Fail("trimmed text outside its line");
        if (!line.attribute.empty() && (line.valueColumn < line.column || line.valueColumn > line.raw.size() + 1))
            Fail("value column outside its line");
        if (line.newWire) ++file.names;
        if (line.use == LineUse::GateOpened) ++file.gates;
        if (line.use == LineUse::NetOutput) ++file.outputs;
    }

private:
    struct Open {
        bool copied;
        size_t lines = 0, names = 0, gates = 0, outputs = 0;
    };
    // A stack with the file being read at the back, so lines told after a sub-network file is left
    // count for the file that named it again.
    std::vector<Open> open_;
};

}  // namespace

std::string NetDifference(const TNet& a, const TNet& b) {
    // Values holds the wires' current values and not just their number, so both nets must be
    // compared before either is settled. The fuzz target therefore checks the loads before the
    // engines.
    if (a.Values != b.Values) return "wires";
    if (a.WireCount != b.WireCount) return "wires reset";
    if (a.InputCount != b.InputCount) return "inputs";
    if (a.OutputCount != b.OutputCount || a.Outputs != b.Outputs) return "outputs";
    if (a.GateInputs != b.GateInputs || a.GateOutputs != b.GateOutputs) return "gate pins";
    // Equal sizes are needed before the loop, which indexes both lists with the same g.
    if (a.Gates.size() != b.Gates.size()) return "gates";
    for (size_t g = 0; g < a.Gates.size(); ++g) {
        const TGate &x = a.Gates[g], &y = b.Gates[g];
        if (x.Kind != y.Kind || x.InputCount != y.InputCount || x.OutputCount != y.OutputCount ||
            x.FirstInput != y.FirstInput || x.FirstOutput != y.FirstOutput || !x.SubNet != !y.SubNet)
            return "gate " + std::to_string(g);
        // Both sides have a sub-network here, since the test above compares whether each is null.
        // Nested differences build a path such as "gate 2, sub-network: gate 0".
        if (x.SubNet)
            if (std::string inner = NetDifference(*x.SubNet, *y.SubNet); !inner.empty())
                return "gate " + std::to_string(g) + ", sub-network: " + inner;
    }
    return "";
}

void CheckObservedLoad(const TNet& plain) {
    TNet observed;
    CheckingObserver observer;
    try {
        LoadNet(observed, "t", &observer);
    } catch (const EError&) {
        Fail("an observed load failed where the plain one did not");
    }
    if (std::string difference = NetDifference(observed, plain); !difference.empty())
        Fail("an observed load gave another net: " + difference);
}

void CheckShardedLoad(const TNet& plain, const uint8_t* data, size_t size) {
    ShardedLoadShape shape;
    // Gives 1 to 4 threads, and the last byte gives stretches of 1 to 256 bytes. A first byte of 6
    // and a last of 10 mean 3 threads and stretches of 11 bytes.
    shape.threads = 1 + (size > 0 ? data[0] % 4 : 0);
    shape.stretchBytes = 1 + (size > 1 ? data[size - 1] : 0);
    // The plain load went through, so its sub-network files load on their own as well.
    auto subNet = [](std::string_view type, size_t& depth) {
        auto net = std::make_unique<TNet>();
        LoadNet(*net, std::string(type));
        depth = 1;
        return net;
    };
    TNet sharded;
    try {
        // The file handle and its bytes are temporaries that last until this whole call returns,
        // so the loader can use them throughout.
        LoadSharded(sharded, BytesOf(FileHandle(OpenForReading("t"))), shape, subNet, nullptr);
    } catch (const EError&) {
        Fail("a load on several threads failed where the plain one did not");
    }
    if (std::string difference = NetDifference(sharded, plain); !difference.empty())
        Fail("a load on several threads gave another net: " + difference);
}
