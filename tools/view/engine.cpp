// The engine of gatesim-view's page: gatesim's own loader and EvaluateNet, compiled to WebAssembly.
// The page hands over the description and its sub-network files as bytes, by the names the gate
// types give them, and the loader reads them by its own rules. The vector file goes through
// emscripten's in-memory file system to the vector file's own reader. Texts go to the page as JSON
// of the files' own bytes; values as pointers into the heap.
#include <emscripten/emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/test_table.h"
#include "app/vector_lines.h"
#include "app/vectors.h"
#include "load/description_files.h"
#include "load/load_observer.h"
#include "load/loader.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_files.h"
#include "sim/net.h"
#include "sim/settle_trace.h"
#include "tools/check/explain.h"

namespace {

// Bytes as they are, for the page to decode: only what JSON cannot hold raw is escaped.
void Quote(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// What the loader told of one file's net: the names of its wires and the lines of its gates.
struct NetRecord {
    std::string file;
    size_t fileNumber = 0;
    std::vector<std::string> wireNames;
    std::vector<int> wireLines;
    std::vector<int> gateLines;
    std::vector<std::string> gateTypes;
    std::vector<std::string> outputNames;
    std::vector<int> outputLines;
};

struct LineRecord {
    std::string raw;
    int number;
    LineUse use;
    IgnoredBecause ignored;
    int32_t gate;
};

struct FileRecord {
    std::string name;
    std::vector<LineRecord> lines;
    std::string error;  // the file could not be read, or includes itself
    int errorLine = 0;  // in the file that names it
    std::string errorFile;
};

class Recorder : public LoadObserver {
public:
    std::vector<std::unique_ptr<NetRecord>> records;  // in the order the loads end: the top last
    std::vector<FileRecord> files;                    // by file number
    std::map<const TNet*, const NetRecord*> byNet;
    std::string firstError;

    void FileEntered(const FileRead& file) override {
        auto record = std::make_unique<NetRecord>();
        record->file = std::string(file.name);
        record->fileNumber = file.number;
        if (file.number >= files.size()) files.resize(file.number + 1);
        if (!file.copied) files[file.number].name = std::string(file.name);
        // A copy of a file read before has no lines of its own: its names are those of the first.
        if (file.copied)
            if (auto first = firstOfFile_.find(file.number); first != firstOfFile_.end()) *record = *first->second;
        open_.push_back(std::move(record));
    }

    void FileLeft(const FileRead& file, const TNet& net) override {
        std::unique_ptr<NetRecord> record = std::move(open_.back());
        open_.pop_back();
        if (!file.copied) firstOfFile_.emplace(file.number, record.get());
        byNet[&net] = record.get();
        records.push_back(std::move(record));
    }

    void Line(const LineRead& line) override {
        NetRecord& record = *open_.back();
        files[record.fileNumber].lines.push_back({std::string(line.raw), line.number, line.use, line.ignored, line.gate});
        switch (line.use) {
            case LineUse::PrimaryInput:
            case LineUse::GateInput:
            case LineUse::GateOutput:
                if (line.use == LineUse::PrimaryInput || line.newWire) Name(record, line.wire, line.value, line.number);
                break;
            case LineUse::GateOpened:
                record.gateLines.push_back(line.number);
                record.gateTypes.emplace_back(line.value);
                lastGateLine_ = line.number;
                break;
            case LineUse::NetOutput:
                record.outputNames.emplace_back(line.value);
                record.outputLines.push_back(line.number);
                break;
            default:
                break;
        }
    }

    // Goes on with an empty net, so that the page shows what did load; the error is told beside.
    bool GoOnWithout(std::string_view name, const EError& error) override {
        FileRecord failed;
        failed.name = std::string(name);
        failed.error = error.ClassName() + ": " + error.Message();
        failed.errorLine = lastGateLine_;
        failed.errorFile = open_.empty() ? std::string() : open_.back()->file;
        if (firstError.empty()) firstError = failed.error;
        failures.push_back(std::move(failed));
        return true;
    }

    std::vector<FileRecord> failures;

private:
    static void Name(NetRecord& record, int32_t wire, std::string_view name, int line) {
        if (wire < 0) return;
        auto w = static_cast<size_t>(wire);
        if (record.wireNames.size() <= w) {
            record.wireNames.resize(w + 1);
            record.wireLines.resize(w + 1);
        }
        record.wireNames[w] = std::string(name);
        record.wireLines[w] = line;
    }

    std::vector<std::unique_ptr<NetRecord>> open_;
    std::map<size_t, const NetRecord*> firstOfFile_;
    int lastGateLine_ = 0;
};

// The loaded net, a fresh copy of it for runs of a vector file, and the last settling.
struct Engine {
    std::map<std::string, std::string> bytes;  // the files handed over, by name
    FilesInMemory files;
    std::unique_ptr<TNet> net;
    std::unique_ptr<TNet> fresh;
    Recorder recorder;
    std::vector<TNet*> nets;  // every net of the hierarchy, in the order the structure numbers them
    SettleTrace trace;
    TDynData inputs, outputs;
    std::string text;  // the last text handed to the page
    std::string lines;  // the lines of the last vector run, as a JSON array
    std::string topName;
    std::vector<std::string> tableLines;  // the vector line of every row of the last test table
    bool resetsAll = true;
    // For a net whose wires keep their values: every net's values before the last settling, in the
    // order of nets, for the explanation of that settling.
    std::vector<std::vector<TWireValue>> held;
};

Engine* engine = new Engine;

void Describe(std::string& out, const TNet& net, Engine& e) {
    size_t number = e.nets.size();
    e.nets.push_back(const_cast<TNet*>(&net));
    auto found = e.recorder.byNet.find(&net);
    static const NetRecord empty;
    const NetRecord& record = found == e.recorder.byNet.end() ? empty : *found->second;
    out += "{\"net\":" + std::to_string(number) + ",\"file\":";
    Quote(out, record.file);
    out += ",\"fileNumber\":" + std::to_string(record.fileNumber);
    out += ",\"inputs\":" + std::to_string(net.InputCount) + ",\"wireCount\":" + std::to_string(net.WireCount);
    out += ",\"values\":" + std::to_string(net.Values.size()) + ",\"wires\":[";
    for (size_t w = 0; w < net.Values.size(); ++w) {
        if (w) out += ',';
        Quote(out, w < record.wireNames.size() ? record.wireNames[w] : std::string());
    }
    out += "],\"wireLines\":[";
    for (size_t w = 0; w < net.Values.size(); ++w) {
        if (w) out += ',';
        out += std::to_string(w < record.wireLines.size() ? record.wireLines[w] : 0);
    }
    out += "],\"outputs\":[";
    for (int32_t j = 0; j < net.OutputCount; ++j) {
        auto k = static_cast<size_t>(j);
        if (j) out += ',';
        out += "{\"wire\":" + std::to_string(net.Outputs[k]) + ",\"name\":";
        Quote(out, k < record.outputNames.size() ? record.outputNames[k] : std::string());
        out += ",\"line\":" + std::to_string(k < record.outputLines.size() ? record.outputLines[k] : 0) + "}";
    }
    out += "],\"gates\":[";
    for (size_t g = 0; g < net.Gates.size(); ++g) {
        const TGate& gate = net.Gates[g];
        if (g) out += ',';
        out += "{\"kind\":" + std::to_string(static_cast<int>(gate.Kind)) + ",\"type\":";
        Quote(out, g < record.gateTypes.size() ? record.gateTypes[g] : std::string());
        out += ",\"line\":" + std::to_string(g < record.gateLines.size() ? record.gateLines[g] : 0) + ",\"in\":[";
        for (int32_t i = 0; i < gate.InputCount; ++i) out += (i ? "," : "") + std::to_string(gate.Input(i));
        out += "],\"out\":[";
        for (int32_t i = 0; i < gate.OutputCount; ++i) out += (i ? "," : "") + std::to_string(gate.Output(i));
        out += "]";
        if (gate.SubNet) {
            out += ",\"sub\":";
            Describe(out, *gate.SubNet, e);
        }
        out += "}";
    }
    out += "]}";
}

void DescribeFiles(std::string& out, const Recorder& recorder) {
    out += "[";
    for (size_t f = 0; f < recorder.files.size(); ++f) {
        const FileRecord& file = recorder.files[f];
        if (f) out += ',';
        out += "{\"name\":";
        Quote(out, file.name);
        out += ",\"lines\":[";
        for (size_t k = 0; k < file.lines.size(); ++k) {
            const LineRecord& line = file.lines[k];
            if (k) out += ',';
            out += "[" + std::to_string(line.number) + "," + std::to_string(static_cast<int>(line.use)) + "," +
                   std::to_string(static_cast<int>(line.ignored)) + "," + std::to_string(line.gate) + ",";
            Quote(out, line.raw);
            out += "]";
        }
        out += "]}";
    }
    out += "]";
}

void DescribeFailures(std::string& out, const Recorder& recorder) {
    out += "[";
    for (size_t k = 0; k < recorder.failures.size(); ++k) {
        const FileRecord& failure = recorder.failures[k];
        if (k) out += ',';
        out += "{\"name\":";
        Quote(out, failure.name);
        out += ",\"file\":";
        Quote(out, failure.errorFile);
        out += ",\"line\":" + std::to_string(failure.errorLine) + ",\"message\":";
        Quote(out, failure.error);
        out += "}";
    }
    out += "]";
}

// The sub-networks' own wires are recorded pass by pass too, for stepping inside an open one,
// unless there are so many that the record would crowd the page's memory.
constexpr size_t kMostNestedValues = size_t{1} << 20;

void Settle(Engine& e) {
    e.outputs.assign(static_cast<size_t>(e.net->OutputCount), 0);
    std::vector<TNet*> nested;
    size_t values = 0;
    for (size_t k = 1; k < e.nets.size(); ++k) values += e.nets[k]->Values.size();
    if (values <= kMostNestedValues) nested.assign(e.nets.begin() + (e.nets.empty() ? 0 : 1), e.nets.end());
    if (!e.resetsAll) {
        e.held.clear();
        for (const TNet* net : e.nets) e.held.push_back(net->Values);
    }
    e.trace = TraceSettle(*e.net, e.inputs, e.outputs, nested);
}

// A run's net becomes the page's, its last vector settled traced, so that what the page shows is
// where the run stopped.
void TakeOver(Engine& e, std::unique_ptr<TNet> run, const TDynData& inputs) {
    e.net = std::move(run);
    e.nets.clear();
    std::string ignored;
    Describe(ignored, *e.net, e);
    e.inputs = inputs;
    Settle(e);
}

// A failing row's line as gatesim --test writes it, and the texts of a row's cells: the words
// and the forms of gatesim's table run, which the browser test holds the page to.
std::pair<std::string, std::string> Shown(const std::string& actual, const std::string& expected) {
    bool binary = actual.size() > 1 && (actual.find_first_not_of("01") != std::string::npos ||
                                        expected.find_first_not_of("01") != std::string::npos);
    if (binary || actual.size() == 1) return {actual, expected};
    return {ValueText(actual), ValueText(expected)};
}

bool Differs(std::string_view actual, std::string_view expected) {
    for (size_t b = 0; b < expected.size(); ++b)
        if (expected[b] != 'x' && expected[b] != actual[b]) return true;
    return false;
}

// How many rows the page is told of one by one; the counts take in every row.
constexpr size_t kMostTableRows = 20000;

void TableRowJson(std::string& out, const TestTable& table, const std::string& told, const TableRow& row,
                  const std::string& result, bool& failed) {
    std::string differences, inputs = "inputs", cells;
    for (const TableColumn& column : table.Columns()) {
        if (!cells.empty()) cells += ',';
        if (column.input) {
            std::string text = ValueText(ColumnBits(column, row.inputs));
            inputs += " " + column.label + "=" + text;
            Quote(cells, text);
            continue;
        }
        std::string actual = ColumnBits(column, result), expected = ColumnBits(column, row.expected);
        auto [actualText, expectedText] = Shown(actual, expected);
        bool differs = Differs(actual, expected);
        if (differs)
            differences += (differences.empty() ? "output '" : "; output '") + column.label + "' is " + actualText +
                           ", expected " + expectedText;
        cells += "[";
        Quote(cells, expectedText);
        cells += ',';
        Quote(cells, actualText);
        cells += differs ? ",true]" : ",false]";
    }
    failed = !differences.empty();
    out += "{\"line\":" + std::to_string(row.line) + ",\"repeat\":" + std::to_string(row.repeat) + ",\"failed\":";
    out += failed ? "true" : "false";
    out += ",\"message\":";
    Quote(out, failed ? told + ":" + std::to_string(row.line) + ": " + differences + " (" + inputs + ")" : std::string());
    out += ",\"cells\":[" + cells + "]}";
}

// The files handed over, also as files of emscripten's file system, for gatesim-check's explanation,
// which reads them by name. Each load has a folder of its own.
int folders = 0;
std::string folder;

void WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = folder;
    size_t from = 0;
    for (size_t slash; (slash = name.find('/', from)) != std::string::npos; from = slash + 1) {
        path = folder + "/" + name.substr(0, slash);
        mkdir(path.c_str(), 0755);
    }
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

}  // namespace

extern "C" {

// Forgets the net and the files of the last load.
EMSCRIPTEN_KEEPALIVE void gv_reset() {
    delete engine;
    engine = new Engine;
    folder = "/net" + std::to_string(++folders);
    mkdir(folder.c_str(), 0755);
}

// A file for the next load, by the name the top file or a gate's type gives it.
EMSCRIPTEN_KEEPALIVE void gv_add_file(const char* name, int nameLength, const char* bytes, int length) {
    std::string key(name, static_cast<size_t>(nameLength));
    std::string& kept = engine->bytes[key];
    kept.assign(bytes, static_cast<size_t>(length));
    engine->files.Add(key, kept);
    if (!key.empty() && key[0] != '/') WriteFile(key, kept);
}

// Loads the file of that name from the files handed over, as gatesim loads it from its folder.
// The JSON of the nets and files, or of the error that stopped the load.
EMSCRIPTEN_KEEPALIVE const char* gv_load(const char* name, int nameLength) {
    Engine& e = *engine;
    e.text.clear();
    e.net = std::make_unique<TNet>();
    std::string top(name, static_cast<size_t>(nameLength));
    e.topName = top;
    try {
        LoadNet(*e.net, top, e.files, &e.recorder);
    } catch (const EError& error) {
        e.text = "{\"error\":";
        Quote(e.text, error.ClassName() + ": " + error.Message());
        e.text += ",\"files\":";
        DescribeFiles(e.text, e.recorder);
        e.text += "}";
        e.net.reset();
        return e.text.c_str();
    }
    e.fresh = e.net->Clone();
    e.resetsAll = ResetsAllWires(*e.net);
    e.inputs.assign(static_cast<size_t>(e.net->InputCount), 0);
    e.text = "{\"top\":";
    Describe(e.text, *e.net, e);
    Settle(e);
    e.text += ",\"files\":";
    DescribeFiles(e.text, e.recorder);
    e.text += ",\"failures\":";
    DescribeFailures(e.text, e.recorder);
    e.text += ",\"resetsAll\":";
    e.text += e.resetsAll ? "true" : "false";
    e.text += "}";
    return e.text.c_str();
}

// One vector line's characters, read by gatesim's rules; the net settles at once. Returns the
// number of passes.
EMSCRIPTEN_KEEPALIVE int gv_set_vector(const char* line, int length) {
    Engine& e = *engine;
    VectorFromLine(std::string_view(line, static_cast<size_t>(length)), e.inputs);
    Settle(e);
    return static_cast<int>(e.trace.passes.size());
}

// Input k set to a value of 0, 1 or 2 (2 is what a short vector line gives); the net settles.
EMSCRIPTEN_KEEPALIVE int gv_set_input(int k, int value) {
    Engine& e = *engine;
    if (k >= 0 && static_cast<size_t>(k) < e.inputs.size()) e.inputs[static_cast<size_t>(k)] = value;
    Settle(e);
    return static_cast<int>(e.trace.passes.size());
}

EMSCRIPTEN_KEEPALIVE int gv_input(int k) { return engine->inputs[static_cast<size_t>(k)]; }

EMSCRIPTEN_KEEPALIVE const char* gv_result_line() {
    engine->text = LineFromVector(engine->outputs);
    return engine->text.c_str();
}

// The values of net number (0 the top, then the sub-nets as the structure numbers them).
EMSCRIPTEN_KEEPALIVE const int32_t* gv_values(int net) { return engine->nets[static_cast<size_t>(net)]->Values.data(); }

EMSCRIPTEN_KEEPALIVE int gv_pass_count() { return static_cast<int>(engine->trace.passes.size()); }

// 0 for the values before the first pass, k for those after pass k.
EMSCRIPTEN_KEEPALIVE const int32_t* gv_pass_values(int k) {
    const SettleTrace& trace = engine->trace;
    return k == 0 ? trace.start.data() : trace.passes[static_cast<size_t>(k - 1)].values.data();
}

// The wires of sub-network number net (1 on, as the structure numbers them) before the first pass
// (k 0) or after pass k; null where they were not recorded.
EMSCRIPTEN_KEEPALIVE const int32_t* gv_pass_nested_values(int k, int net) {
    const SettleTrace& trace = engine->trace;
    const auto& nested = k == 0 ? trace.nestedStart : trace.passes[static_cast<size_t>(k - 1)].nested;
    auto n = static_cast<size_t>(net - 1);
    return net >= 1 && n < nested.size() ? nested[n].data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE int gv_pass_acted_count(int k) {
    return static_cast<int>(engine->trace.passes[static_cast<size_t>(k - 1)].acted.size());
}

EMSCRIPTEN_KEEPALIVE const uint32_t* gv_pass_acted(int k) {
    return engine->trace.passes[static_cast<size_t>(k - 1)].acted.data();
}

// The gates of sub-network number net (1 on) that acted in any of its evaluations in pass k; -1
// where they were not recorded.
EMSCRIPTEN_KEEPALIVE int gv_pass_nested_acted_count(int k, int net) {
    const auto& acted = engine->trace.passes[static_cast<size_t>(k - 1)].nestedActed;
    auto n = static_cast<size_t>(net - 1);
    return net >= 1 && n < acted.size() ? static_cast<int>(acted[n].size()) : -1;
}

EMSCRIPTEN_KEEPALIVE const uint32_t* gv_pass_nested_acted(int k, int net) {
    return engine->trace.passes[static_cast<size_t>(k - 1)].nestedActed[static_cast<size_t>(net - 1)].data();
}

// 0 every output known, 1 a pass that changed nothing, 2 the limit of passes.
EMSCRIPTEN_KEEPALIVE int gv_settle_end() { return static_cast<int>(engine->trace.end); }

// The result lines of the vector file, LF-ended, as gatesim NET VECTORS writes them: on a fresh
// copy of the loaded net, so that a net whose wires keep their values runs from its first line.
// upTo > 0 stops after that many lines and leaves the page's net as the run left it, for a row
// of a table of such a net; then the lines' results are still returned.
EMSCRIPTEN_KEEPALIVE const char* gv_vector_results(const char* path, int upTo) {
    Engine& e = *engine;
    e.text.clear();
    e.lines = "[";
    OpenedFile file;
    if (OpenFile(path, file) != 0) return e.text.c_str();
    std::unique_ptr<TNet> run = e.fresh->Clone();
    TDynData inputs(static_cast<size_t>(run->InputCount)), outputs(static_cast<size_t>(run->OutputCount));
    try {
        VectorLines lines(std::move(file.handle));
        lines.KeepAtMost(inputs.size());
        std::string_view line;
        int count = 0;
        while ((upTo <= 0 || count < upTo) && lines.Next(line)) {
            VectorFromLine(line, inputs);
            // The table shows what the net reads of a line: as many characters as it has inputs.
            if (count) e.lines += ',';
            Quote(e.lines, line);
            if (upTo > 0 && count == upTo - 1) {
                // The last line is settled on the page's net itself, traced.
                TakeOver(e, std::move(run), inputs);
                outputs = e.outputs;
            } else {
                EvaluateNet(*run, inputs, outputs);
            }
            e.text += LineFromVector(outputs);
            e.text += '\n';
            ++count;
        }
    } catch (const EError&) {
        // What was read stands; the page tells of a vector file it cannot read by its missing lines.
    }
    e.lines += "]";
    return e.text.c_str();
}

// A test table run as gatesim NET --test TABLE runs it: read by gatesim's own reader against the
// top net's names, every row settled on a fresh copy of the net in order, as the vector line of its
// inputs. told is the table's name in the failure lines. JSON of its columns, its rows (the first
// kMostTableRows), the counts, and the fault that ended the reading, if any.
EMSCRIPTEN_KEEPALIVE const char* gv_test_table(const char* path, const char* told) {
    Engine& e = *engine;
    std::string name(told);
    e.tableLines.clear();
    e.text = "{\"rows\":[";
    size_t passed = 0, failed = 0;
    std::string columns = "[", fault;
    try {
        // The top's names are those its load ended with, last; the page's net may be a run's copy.
        const NetRecord* top = e.recorder.records.back().get();
        TableNames names;
        for (int32_t k = 0; k < e.net->InputCount; ++k)
            names.inputs.push_back(static_cast<size_t>(k) < top->wireNames.size() ? top->wireNames[static_cast<size_t>(k)] : "");
        names.outputs = top->outputNames;
        names.outputs.resize(static_cast<size_t>(e.net->OutputCount));
        TestTable table(name, OpenInputFile(path), names);
        for (const TableColumn& column : table.Columns()) {
            if (columns.size() > 1) columns += ',';
            columns += "{\"label\":";
            Quote(columns, column.label);
            columns += column.input ? ",\"input\":true}" : ",\"input\":false}";
        }
        std::unique_ptr<TNet> run = e.fresh->Clone();
        TDynData inputs(static_cast<size_t>(run->InputCount)), outputs(static_cast<size_t>(run->OutputCount));
        table.Read([&](const TableRow& row) {
            // The vector line ends before the unknown inputs, which the reader keeps last.
            std::string line = row.inputs.substr(0, row.inputs.find('2'));
            VectorFromLine(line, inputs);
            EvaluateNet(*run, inputs, outputs);
            std::string result = LineFromVector(outputs);
            bool rowFailed = false;
            std::string json;
            TableRowJson(json, table, name, row, result, rowFailed);
            ++(rowFailed ? failed : passed);
            if (e.tableLines.size() < kMostTableRows) {
                if (!e.tableLines.empty()) e.text += ',';
                e.text += json;
            }
            e.tableLines.push_back(std::move(line));
        });
    } catch (const EError& error) {
        // The rows before the fault stand, as gatesim tells them before its error, in its words.
        fault = ReportedMessage(error);
    }
    columns += "]";
    e.text += "],\"columns\":" + columns + ",\"passed\":" + std::to_string(passed) + ",\"failed\":" +
              std::to_string(failed) + ",\"error\":";
    Quote(e.text, fault);
    e.text += "}";
    return e.text.c_str();
}

// Row k (from 1) of the last test table set on the page's net: its vector line alone, or, for a net
// whose wires keep their values, the rows from the first up to it, as gatesim runs them.
EMSCRIPTEN_KEEPALIVE int gv_table_row(int k) {
    Engine& e = *engine;
    if (k < 1 || static_cast<size_t>(k) > e.tableLines.size()) return -1;
    auto last = static_cast<size_t>(k - 1);
    if (e.resetsAll) {
        VectorFromLine(e.tableLines[last], e.inputs);
        Settle(e);
    } else {
        std::unique_ptr<TNet> run = e.fresh->Clone();
        TDynData inputs(static_cast<size_t>(run->InputCount)), outputs(static_cast<size_t>(run->OutputCount));
        for (size_t r = 0; r < last; ++r) {
            VectorFromLine(e.tableLines[r], inputs);
            EvaluateNet(*run, inputs, outputs);
        }
        VectorFromLine(e.tableLines[last], inputs);
        TakeOver(e, std::move(run), inputs);
    }
    return static_cast<int>(e.trace.passes.size());
}

// Why each output that is 2 is 2 for the vector line, in gatesim-check --explain's words, with the
// places of the top file and its sub-network files as gatesim-check run in their folder names them.
// A net whose wires keep their values is explained from the values it held before its last
// settling, as the vectors before left them.
EMSCRIPTEN_KEEPALIVE const char* gv_explain(const char* line, int length) {
    Engine& e = *engine;
    std::ostringstream out;
    if (chdir(folder.c_str()) == 0) {
        ExplainRequest request;
        request.descriptionFile = e.topName;
        request.vector.assign(line, static_cast<size_t>(length));
        if (!e.resetsAll) request.held = e.held;
        try {
            Explain(request, out);
        } catch (const EError& error) {
            out << error.ClassName() << ": " << error.Message() << "\n";
        }
    }
    e.text = out.str();
    return e.text.c_str();
}

// The lines of the last vector run, as the results' reader split them.
EMSCRIPTEN_KEEPALIVE const char* gv_vector_lines() { return engine->lines.c_str(); }

}  // extern "C"
