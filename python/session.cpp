/*
 * Runs rows of input values through a loaded net and gives back one byte per output, choosing
 * among three engines by row count and by whether wires keep values between rows. RunRows packs
 * rows that hold only 0 and 1 into bit lanes through RowBatch, runs them on an engine and unpacks
 * the results; rows holding a larger value go to EvaluateNet afterwards. RunLines and RunFile take
 * vector text instead and hand it to RunVectors, whose result lines RowSink can turn back into
 * bytes. Names are read from the file only when NamesOf is called, by loading it a second time.
 */
#include "python/session.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <utility>

#include "app/lanes.h"
#include "app/vector_run.h"
#include "load/load_observer.h"
#include "load/loader.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/memory_file.h"
#include "platform/processors.h"
#include "platform/replaced_file.h"
#include "platform/system_files.h"
#include "platform/text_files.h"
#include "sim/compiled_net.h"
#include "sim/one_pass_net.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The names of the top file's inputs and outputs, which the net no longer holds.
class NameTaker : public LoadObserver {
public:
    NameTaker(std::vector<std::string>& inputs, std::vector<std::string>& outputs) : inputs_(inputs), outputs_(outputs) {}
    void FileEntered(const FileRead&) override { ++level_; }
    void FileLeft(const FileRead&, const TNet&) override { --level_; }
    void Line(const LineRead& line) override {
        // Level 1 is the top file, since entering it raises the count from 0; lines of sub-network
        // files come at 2 or deeper, and their inputs and outputs are not the net's.
        if (level_ != 1) return;
        if (line.use == LineUse::PrimaryInput) inputs_.emplace_back(line.value);
        if (line.use == LineUse::NetOutput) outputs_.emplace_back(line.value);
    }

private:
    std::vector<std::string>& inputs_;
    std::vector<std::string>& outputs_;
    size_t level_ = 0;
};

// Walks the hierarchy with a stack of its own instead of recursion. A gate that stands for a
// sub-network counts itself as well as the gates inside: 3 gates at the top, one of them holding a
// net of 5, make 8.
size_t GatesOf(const TNet& top) {
    size_t gates = 0;
    std::vector<const TNet*> nets{&top};
    while (!nets.empty()) {
        const TNet* net = nets.back();
        nets.pop_back();
        gates += net->Gates.size();
        for (const TGate& gate : net->Gates)
            if (gate.SubNet) nets.push_back(gate.SubNet.get());
    }
    return gates;
}

// As gatesim chooses for a vector file of as many lines (app/vector_run.cpp, where they were
// measured): a few lines settle on the reference, a short file on the one-pass engine, the rest on
// a program.
constexpr size_t kRowsWithoutProgram = 8;
constexpr size_t kRowsWithoutBuild = 2048;

constexpr size_t kBatch = CompiledNet::kBatch;
constexpr size_t kWords = CompiledNet::kWords;

// The eight bytes 0 and 1 of a byte's bits, lowest bit first.
struct ByteTable {
    uint64_t bytes[256];
    ByteTable() {
        for (unsigned v = 0; v < 256; ++v) {
            uint64_t word = 0;
            // Bit b becomes the value of byte b counted from the low end: for v = 5, bits 0 and 2
            // give 0x10001.
            for (unsigned b = 0; b < 8; ++b) word |= static_cast<uint64_t>((v >> b) & 1) << (8 * b);
            bytes[v] = word;
        }
    }
};
const ByteTable kBytes;

// Bit i: whether value i of the row (i < count <= 64) is not 0. above1 is set when one is above 1.
uint64_t OnesOfRow(const uint8_t* row, ptrdiff_t stride, size_t count, bool& above1) {
    uint64_t bits = 0;
    size_t i = 0;
    unsigned most = 0;
#ifdef __SSE2__
    // The vector load takes 16 neighbouring bytes, so it serves only columns that lie side by
    // side; any other stride, and the last count % 16 values, go through the loop below.
    if (stride == 1) {
        const __m128i zero = _mm_setzero_si128();
        __m128i high = zero;
        for (; i + 16 <= count; i += 16) {
            __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            high = _mm_max_epu8(high, values);
            auto isZero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(values, zero)));
            // The compare mask fills only the low 16 bits, so its inverse has the upper ones set;
            // without the cut to 0xFFFF they would mark later values of the row as not 0.
            bits |= static_cast<uint64_t>(~isZero & 0xFFFFu) << i;
        }
        // Any byte above 1 has a bit above the lowest.
        auto above = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(high, _mm_set1_epi8(static_cast<char>(0xFE))), zero)));
        if (above != 0xFFFFu) most = 2;
    }
#endif
    for (; i < count; ++i) {
        uint8_t value = row[static_cast<ptrdiff_t>(i) * stride];
        // The OR exceeds 1 exactly when some value does, as 0 and 1 alone never set a higher bit.
        most |= value;
        bits |= static_cast<uint64_t>(value != 0) << i;
    }
    // Only ever raised, never cleared, because a row wider than 64 columns comes here once per
    // chunk with the same flag.
    above1 = above1 || most > 1;
    return bits;
}

// Packs and unpacks the rows of one batch for an engine.
class RowBatch {
public:
    explicit RowBatch(size_t inputs) : inputs_(inputs), words_(inputs * kWords), rows_(64) {}

    // Rows first to first + count; those holding a value above 1 are listed in odd, and left to the
    // reference.
    void Pack(const Rows& rows, size_t first, size_t count, std::vector<size_t>& odd) {
        // Remembered for Unpack, which must follow the Pack of the same batch to write the results
        // to the right rows.
        first_ = first;
        count_ = count;
        // A short last batch fills fewer groups than the one before it, so the words it doesn't
        // reach would otherwise keep old lanes.
        std::fill(words_.begin(), words_.end(), 0);
        // Each group of 64 rows fills one word per input: 150 rows make groups of 64, 64 and 22
        // lanes.
        for (size_t group = 0; group * 64 < count; ++group) {
            size_t lanes = std::min<size_t>(64, count - group * 64);
            bool above1[64] = {};
            for (size_t chunk = 0; chunk < inputs_; chunk += 64) {
                size_t width = std::min<size_t>(64, inputs_ - chunk);
                for (size_t lane = 0; lane < lanes; ++lane) {
                    size_t r = first + group * 64 + lane;
                    // The strides are signed and the arithmetic stays signed, so rows or columns
                    // may also run backwards from data.
                    const uint8_t* row = rows.data + static_cast<ptrdiff_t>(r) * rows.rowStride +
                                         static_cast<ptrdiff_t>(chunk) * rows.columnStride;
                    rows_[lane] = OnesOfRow(row, rows.columnStride, width, above1[lane]);
                }
                // The transpose mixes all 64 words, so lanes without a row must be 0 and not what
                // the last chunk left.
                std::fill(rows_.begin() + static_cast<ptrdiff_t>(lanes), rows_.end(), 0);
                Transpose64(rows_.data());
                // Before the transpose, word lane holds one row's inputs; after it, word i holds
                // input i for all lanes. An input's kWords words lie together: with kWords 4,
                // input 70 of group 2 goes to word 70 * 4 + 2 = 282.
                for (size_t i = 0; i < width; ++i) words_[(chunk + i) * kWords + group] = rows_[i];
            }
            // Done after all chunks, so that a row is listed once however many of its columns hold
            // a value above 1. Such a row still takes up its lane, and its result there is
            // overwritten later.
            for (size_t lane = 0; lane < lanes; ++lane)
                if (above1[lane]) odd.push_back(first + group * 64 + lane);
        }
    }
    const uint64_t* Words() const { return words_.data(); }

    template <typename Engine>
    void Unpack(const Engine& engine, uint8_t* out) {
        auto outputs = static_cast<size_t>(engine.OutputCount());
        for (size_t group = 0; group * 64 < count_; ++group) {
            size_t lanes = std::min<size_t>(64, count_ - group * 64);
            for (size_t chunk = 0; chunk < outputs; chunk += 64) {
                size_t width = std::min<size_t>(64, outputs - chunk);
                // The way back: one word per output goes in, one word per row comes out. Columns
                // past the last output are filled with 0 to make up the 64.
                for (size_t j = 0; j < 64; ++j) rows_[j] = j < width ? engine.OutputWords(chunk + j)[group] : 0;
                Transpose64(rows_.data());
                for (size_t lane = 0; lane < lanes; ++lane) {
                    uint8_t* values = out + (first_ + group * 64 + lane) * outputs + chunk;
                    uint64_t bits = rows_[lane];
                    size_t b = 0;
                    // Eight outputs at a time by table. The copy puts the word's lowest byte
                    // first, which is output order on a little-endian processor.
                    for (; b + 8 <= width; b += 8) std::memcpy(values + b, &kBytes.bytes[(bits >> b) & 0xFF], 8);
                    // Copies only what is left of the row: a full 8 bytes would run into the next
                    // row or past the end of out.
                    if (b < width) std::memcpy(values + b, &kBytes.bytes[(bits >> b) & 0xFF], width - b);
                }
            }
            // Two-valued lanes can't hold a 2, so it is written over the bytes just unpacked; this
            // has to come after them.
            for (size_t j : engine.UnknownOutputs())
                for (size_t lane = 0; lane < lanes; ++lane) out[(first_ + group * 64 + lane) * outputs + j] = 2;
        }
    }

private:
    size_t inputs_;
    std::vector<uint64_t> words_;
    std::vector<uint64_t> rows_;
    size_t first_ = 0, count_ = 0;
};

// Settles one row on the net itself, so wires that keep their value carry it into the next call;
// for such a net the order of calls matters.
void RunOnReference(TNet& net, const Rows& rows, size_t r, uint8_t* out) {
    TDynData inputs(static_cast<size_t>(net.InputCount));
    TDynData outputs(static_cast<size_t>(net.OutputCount));
    const uint8_t* row = rows.data + static_cast<ptrdiff_t>(r) * rows.rowStride;
    for (size_t k = 0; k < inputs.size(); ++k) inputs[k] = row[static_cast<ptrdiff_t>(k) * rows.columnStride];
    EvaluateNet(net, inputs, outputs);
    for (size_t j = 0; j < outputs.size(); ++j) out[r * outputs.size() + j] = static_cast<uint8_t>(outputs[j]);
}

// Enough to look at the listed rows, since a value above 2 is also above 1. With odd ascending,
// the one found is the first in row order, then column order.
std::optional<BadValue> FirstAbove2(const Rows& rows, size_t columns, const std::vector<size_t>& odd) {
    for (size_t r : odd)
        for (size_t k = 0; k < columns; ++k) {
            uint8_t value = rows.data[static_cast<ptrdiff_t>(r) * rows.rowStride + static_cast<ptrdiff_t>(k) * rows.columnStride];
            if (value > 2) return BadValue{r, k, value};
        }
    return std::nullopt;
}

// Batches shared out among threads, each with an engine of its own; the odd rows of all of them,
// in order.
std::vector<size_t> RunCompiled(CompiledNet& program, const Rows& rows, size_t columns, uint8_t* out, size_t threads) {
    size_t batches = (rows.count + kBatch - 1) / kBatch;
    // No more threads than batches, and one even when there are no batches.
    threads = std::max<size_t>(1, std::min(threads, batches));
    std::vector<std::unique_ptr<CompiledNet>> twins;
    // A twin shares the compiled program but has registers of its own, so the engines can run at
    // the same time.
    for (size_t t = 1; t < threads; ++t) twins.push_back(program.Twin());
    std::atomic<size_t> next{0};
    std::vector<std::vector<size_t>> odd(threads);
    std::vector<std::exception_ptr> errors(threads);
    auto work = [&](size_t t) {
        // An exception that left a thread's function would end the process, so it is kept here and
        // thrown again after the join.
        try {
            CompiledNet& engine = t == 0 ? program : *twins[t - 1];
            RowBatch batch(columns);
            // Each batch number is handed out once, so no two threads write the same rows of out
            // and out needs no lock. Relaxed order will do: the counter only shares out numbers,
            // and the joins make the results visible.
            for (size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < batches;) {
                size_t first = b * kBatch;
                batch.Pack(rows, first, std::min(kBatch, rows.count - first), odd[t]);
                engine.Run(batch.Words());
                batch.Unpack(engine, out);
            }
        } catch (...) {
            errors[t] = std::current_exception();
            // Puts the counter at its end, so that the other threads stop after the batch they are
            // in.
            next = batches;
        }
    };
    std::vector<std::thread> crew;
    for (size_t t = 1; t < threads; ++t) {
        try {
            crew.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;  // the threads to be had do the work
        }
    }
    // The calling thread works too, and takes batches until none are left, so the work is finished
    // even when no other thread could be started.
    work(0);
    for (std::thread& thread : crew) thread.join();
    for (std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    std::vector<size_t> all;
    for (std::vector<size_t>& some : odd) all.insert(all.end(), some.begin(), some.end());
    // Each thread's list ascends, but the threads' batches interleave; FirstAbove2 needs the whole
    // in row order to report the first bad value.
    std::sort(all.begin(), all.end());
    return all;
}

// Result lines, as a run writes them, turned back into rows of values.
class RowSink {
public:
    explicit RowSink(ResultRows& rows) : rows_(rows) {}
    void operator()(std::string_view bytes) {
        for (char c : bytes) {
            if (c == '\n')
                ++rows_.count;
            else
                rows_.values.push_back(static_cast<uint8_t>(c - '0'));
        }
    }

private:
    ResultRows& rows_;
};

FileHandle OpenVectors(const std::string& path) {
    if (path == "-") {
        // The handle gets a duplicate, so closing it leaves the process's standard input open.
        // Both share one read position.
        int fd = ::dup(STDIN_FILENO);
        if (fd < 0) ThrowInOutError(errno);
        return FileHandle(fd);
    }
    return OpenInputFile(path);
}

RunSettings SettingsFor(size_t threads) {
    RunSettings settings;
    settings.threads = threads;
    // RowSink depends on this, as it treats only the line feed as an end of line.
    settings.lineEnd = LineEnd::Lf;
    return settings;
}

// Sub-network files are found in the description's folder, as the command line finds them, and the
// current directory stays as it is.
void LoadFromFolder(TNet& net, const std::string& path, LoadObserver* observer) {
    std::string base;
    if (int error = FolderOfFile(path, base)) throw EFOpenError(path, error);
    SystemFiles files(base);
    LoadNet(net, path, files, observer);
}

}  // namespace

LoadedNet LoadInFolder(const std::string& fileName) {
    LoadedNet loaded;
    // Made absolute at once, so that NamesOf can open the same file later even if the current
    // directory has changed.
    loaded.path = AbsolutePath(fileName);
    loaded.net = std::make_unique<TNet>();
    LoadFromFolder(*loaded.net, loaded.path, nullptr);
    return loaded;
}

size_t LoadedNet::Gates() {
    if (!gates_) gates_ = GatesOf(*net);
    return *gates_;
}

bool LoadedNet::Stateful() {
    // Worked out by a walk over the net and then kept; RunRows asks on every call with more than a
    // few rows.
    if (!stateful_) stateful_ = !ResetsAllWires(*net);
    return *stateful_;
}

void NamesOf(LoadedNet& loaded) {
    if (loaded.inputs && loaded.outputs) return;
    std::vector<std::string> inputs, outputs;
    NameTaker names(inputs, outputs);
    // A scratch net takes the second load and is dropped; the loaded net and the wire values it
    // keeps are untouched.
    TNet again;
    LoadFromFolder(again, loaded.path, &names);
    if (inputs.size() != static_cast<size_t>(loaded.net->InputCount) ||
        outputs.size() != static_cast<size_t>(loaded.net->OutputCount))
        throw EError("EChangedFile", "\"" + loaded.path + "\" has changed since it was loaded: it has " +
                                         std::to_string(inputs.size()) + " inputs and " + std::to_string(outputs.size()) +
                                         " outputs now; load it again");
    // Stored only after the counts agree, so a failed read leaves loaded as it was and a later
    // call tries again.
    loaded.inputs = std::move(inputs);
    loaded.outputs = std::move(outputs);
}

std::optional<BadValue> RunRows(LoadedNet& loaded, const Rows& rows, uint8_t* out, size_t threads) {
    TNet& net = *loaded.net;
    auto columns = static_cast<size_t>(net.InputCount);
    if (threads == 0) threads = UsableProcessors();
    auto onReference = [&](const std::vector<size_t>& which) -> std::optional<BadValue> {
        // All listed rows are checked before the first of them is run. Rows done by an engine are
        // in out by then, so when a bad value is returned, out is not a result.
        if (std::optional<BadValue> bad = FirstAbove2(rows, columns, which)) return bad;
        for (size_t r : which) RunOnReference(net, rows, r, out);
        return std::nullopt;
    };
    auto everyRow = [&] {
        std::vector<size_t> all(rows.count);
        for (size_t r = 0; r < rows.count; ++r) all[r] = r;
        return all;
    };
    // The row count is tested first, so a few rows don't pay for the walk in Stateful. A stateful
    // net must take its rows one by one in order, which lanes side by side can't do.
    if (rows.count <= kRowsWithoutProgram || loaded.Stateful()) return onReference(everyRow());
    if (rows.count <= kRowsWithoutBuild) {
        // Make may give no engine for this net; the rows then go on to the compiled program below,
        // however few they are.
        if (std::unique_ptr<OnePassNet> engine = OnePassNet::Make(net)) {
            std::vector<size_t> odd;
            RowBatch batch(columns);
            for (size_t first = 0; first < rows.count; first += kBatch) {
                batch.Pack(rows, first, std::min(kBatch, rows.count - first), odd);
                engine->Run(batch.Words());
                batch.Unpack(*engine, out);
            }
            return onReference(odd);
        }
    }
    // Compiled with every input taken as known, which is why rows holding a 2 can't be left to it
    // and come back as odd.
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, net.InputCount);
    // No program when the net doesn't reset its wires or goes past the compiler's bounds; the
    // reference then settles every row.
    if (!program) return onReference(everyRow());
    if (std::optional<BadValue> bad = onReference(RunCompiled(*program, rows, columns, out, threads))) return bad;
    return std::nullopt;
}

ResultRows RunLines(LoadedNet& net, std::string_view text, size_t threads) {
    ResultRows rows;
    VectorLines lines(MemoryFile(text));
    // RowSink holds only a reference, so a copy of it still appends to these rows.
    ConsoleOutput output{ConsoleOutput::Sink(RowSink(rows))};
    RunVectors(*net.net, lines, output, SettingsFor(threads));
    output.Flush();
    return rows;
}

RunFiles::RunFiles(std::string vectorsGiven, std::optional<std::string> outGiven)
    : vectors(std::move(vectorsGiven)), out(std::move(outGiven)) {
    vectorsPath = vectors == "-" ? vectors : AbsolutePath(vectors);
    // "-" is a stream and not a file name, so it is kept as it stands instead of being made a
    // path.
    if (out) outPath = *out == "-" ? *out : AbsolutePath(*out);
}

size_t RunFile(LoadedNet& net, const RunFiles& files, size_t threads, ResultRows* rows) {
    // Opened before any output, so a vector file that can't be opened leaves the output file
    // alone.
    VectorLines lines(NamingFile(files.vectors, [&] { return OpenVectors(files.vectorsPath); }));
    // Declared before output, so it is destroyed after it and its descriptor outlives the writer.
    std::optional<ReplacedFile> file;
    std::optional<ConsoleOutput> output;
    if (!files.out) {
        // Without an output name rows is where the results go, so it must not be null here;
        // otherwise it isn't used.
        output.emplace(ConsoleOutput::Sink(RowSink(*rows)));
    } else if (*files.out == "-") {
        output.emplace(STDOUT_FILENO, Passing::InBlocks, "-");
    } else {
        NamingFile(*files.out, [&] { file.emplace(*files.outPath); });
        output.emplace(file->Fd(), Passing::InBlocks, *files.out);
    }
    RunReport report = RunVectors(*net.net, lines, *output, SettingsFor(threads));
    // Must come before Commit, or the file could take its name while result lines are still
    // waiting in the buffer.
    output->Flush();
    if (file) NamingFile(*files.out, [&] { file->Commit(); });
    return report.vectors;
}
