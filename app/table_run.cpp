#include "app/table_run.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/fed_run.h"
#include "app/table_stretches.h"
#include "platform/processors.h"
#include "sim/compiled_net.h"

namespace {

// Where a table is read on every thread: about the bytes of 2,048 rows of a net of some 64 inputs
// and outputs, from which a vector file's run builds its program.
constexpr uint64_t kLeastBytesOnEveryThread = uint64_t{1} << 19;
// The first pieces that the table reads itself between stretches start the threads again however
// close together they are; later ones only where the stretches between them make up that many bytes
// on average.
constexpr size_t kPiecesApart = 4;

// A row as it travels beside its vector line: its line, its repeat and its given inputs, then its
// planes (TableRowBits): the inputs, and the outputs checked, expected 1 and expected unknown.
class RowRecord {
public:
    RowRecord(size_t inputs, size_t outputs)
        : inputs_(inputs), outputs_(outputs), inputWords_(PlaneWords(inputs)), outputWords_(PlaneWords(outputs)) {}
    size_t Size() const { return kHeader + 8 * (inputWords_ + 3 * outputWords_); }

    void Write(const TableRowBits& row, char* at) const {
        auto line = static_cast<uint32_t>(row.line);
        auto repeat = static_cast<uint32_t>(row.repeat);
        uint64_t given = row.given;
        std::memcpy(at, &line, 4);
        std::memcpy(at + 4, &repeat, 4);
        std::memcpy(at + 8, &given, 8);
        at += kHeader;
        for (const std::vector<uint64_t>* plane : {&row.inputs, &row.checked, &row.ones, &row.unknowns}) {
            if (!plane->empty()) std::memcpy(at, plane->data(), 8 * plane->size());
            at += 8 * plane->size();
        }
    }

    static int Line(std::string_view record) { return static_cast<int>(Word32(record, 0)); }
    static size_t Repeat(std::string_view record) { return Word32(record, 4); }

    // Whether any checked output differs from the result, looked at in place: the common row passes.
    bool AnyDiffers(std::string_view record, std::string_view result) const {
        const char* planes = record.data() + kHeader + 8 * inputWords_;
        uint64_t differs = 0;
        for (size_t w = 0; w < outputWords_; ++w) {
            uint64_t ones = 0, unknowns = 0;
            DigitsOfResult(result.data() + 64 * w, std::min<size_t>(64, outputs_ - 64 * w), ones, unknowns);
            uint64_t checked = Word(planes, w), expectedOnes = Word(planes, outputWords_ + w),
                     expectedUnknowns = Word(planes, 2 * outputWords_ + w);
            differs |= checked & ((ones ^ expectedOnes) | (unknowns ^ expectedUnknowns));
        }
        return differs != 0;
    }

    TableRow Row(std::string_view record) const {
        TableRowBits bits;
        bits.line = Line(record);
        bits.repeat = Repeat(record);
        std::memcpy(&bits.given, record.data() + 8, 8);
        const char* at = record.data() + kHeader;
        for (std::vector<uint64_t>* plane : {&bits.inputs, &bits.checked, &bits.ones, &bits.unknowns}) {
            plane->resize(plane == &bits.inputs ? inputWords_ : outputWords_);
            if (!plane->empty()) std::memcpy(plane->data(), at, 8 * plane->size());
            at += 8 * plane->size();
        }
        TableRow row;
        RowOfBits(bits, inputs_, outputs_, row);
        return row;
    }

private:
    static constexpr size_t kHeader = 16;
    static uint32_t Word32(std::string_view record, size_t at) {
        uint32_t word;
        std::memcpy(&word, record.data() + at, 4);
        return word;
    }
    static uint64_t Word(const char* planes, size_t w) {
        uint64_t word;
        std::memcpy(&word, planes + 8 * w, 8);
        return word;
    }
    // Which of count (at most 64) result digits are 1, and which 2.
    static void DigitsOfResult(const char* digits, size_t count, uint64_t& ones, uint64_t& unknowns) {
        size_t k = 0;
#ifdef __SSE2__
        for (; k + 16 <= count; k += 16) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + k));
            ones |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('1'))))) << k;
            unknowns |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('2'))))) << k;
        }
#endif
        for (; k < count; ++k) {
            ones |= static_cast<uint64_t>(digits[k] == '1') << k;
            unknowns |= static_cast<uint64_t>(digits[k] == '2') << k;
        }
    }

    size_t inputs_, outputs_, inputWords_, outputWords_;
};

bool Differs(std::string_view actual, std::string_view expected) {
    for (size_t b = 0; b < expected.size(); ++b)
        if (expected[b] != 'x' && expected[b] != actual[b]) return true;
    return false;
}

// Both as numbers where both are known, else both in binary, so that they line up.
std::pair<std::string, std::string> Shown(const std::string& actual, const std::string& expected) {
    bool binary = actual.size() > 1 && (actual.find_first_not_of("01") != std::string::npos ||
                                        expected.find_first_not_of("01") != std::string::npos);
    if (binary || actual.size() == 1) return {actual, expected};
    return {ValueText(actual), ValueText(expected)};
}

std::string Differences(const TestTable& table, const TableRow& row, std::string_view result) {
    std::string text;
    for (const TableColumn& column : table.Columns()) {
        if (column.input) continue;
        std::string actual = ColumnBits(column, result), expected = ColumnBits(column, row.expected);
        if (!Differs(actual, expected)) continue;
        auto [actualText, expectedText] = Shown(actual, expected);
        text += (text.empty() ? "output '" : "; output '") + column.label + "' is " + actualText + ", expected " + expectedText;
    }
    return text;
}

std::string InputsText(const TestTable& table, const TableRow& row) {
    std::string text = "inputs";
    for (const TableColumn& column : table.Columns())
        if (column.input) text += " " + column.label + "=" + ValueText(ColumnBits(column, row.inputs));
    return text;
}

std::string CaseName(const std::string& tableTold, int line, size_t repeat) {
    std::string name = tableTold + ":" + std::to_string(line);
    if (repeat > 0) name += " #" + std::to_string(repeat);
    return name;
}

// A large table of a net with a program, in a regular file, is read on every thread: the program
// and the table's rows, where they are to be.
struct Spread {
    std::unique_ptr<CompiledNet> program;
    TableBytes bytes;
    size_t threads;
};

std::optional<Spread> SpreadOf(TNet& net, const TestTable& table, const RunSettings& settings) {
    size_t threads = settings.threads > 0 ? settings.threads : UsableProcessors();
    if (!settings.overlap.value_or(SeveralProcessors()) || threads < 2 || settings.hook ||
        table.Names().inputs.size() != static_cast<size_t>(net.InputCount))
        return std::nullopt;
    std::optional<TableBytes> bytes = table.RowBytes();
    // Below this, the lines are too few for the program's build to pay.
    if (!bytes || (settings.stretchBytes == 0 && bytes->end - bytes->begin < kLeastBytesOnEveryThread)) return std::nullopt;
    std::unique_ptr<CompiledNet> program = CompiledNet::Compile(net, net.InputCount);
    if (!program) return std::nullopt;
    // The thread that would have read beside the evaluating ones reads and evaluates stretches too.
    return Spread{std::move(program), *bytes, threads + 1};
}

void Add(RunReport& report, const RunReport& more) {
    report.vectors += more.vectors;
    report.referenceVectors += more.referenceVectors;
    // The engine told is the one of the most rows: the program, where it ran some.
    report.compiled = report.compiled || more.compiled;
    report.onePass = (report.onePass || more.onePass) && !report.compiled;
    report.threads = std::max(report.threads, more.threads);
}

}  // namespace

TableResults RunTestTable(TNet& net, TestTable& table, const std::string& tableTold, ConsoleOutput& output,
                          JUnitReport* junit, const RunSettings& settings) {
    TableResults results;
    const RowRecord form(table.Names().inputs.size(), table.Names().outputs.size());
    std::string_view lineEnd = LineEndText(settings.lineEnd);
    auto tell = [&](int line, size_t repeat, const TableRow* failed, std::string_view result) {
        if (!failed) {
            ++results.passed;
            if (junit) junit->Passed(CaseName(tableTold, line, repeat));
            return;
        }
        std::string differences = Differences(table, *failed, result);
        ++results.failed;
        std::string text = tableTold + ":" + std::to_string(line) + ": " + differences + " (" + InputsText(table, *failed) + ")";
        if (junit) junit->Failed(CaseName(tableTold, line, repeat), differences, text);
        text += lineEnd;
        output.Write(text);
    };
    auto produce = [&](FeedWriter& feed) {
        table.ReadBits([&](const TableRowBits& row) {
            // The vector line ends before the unknown inputs, which the reader keeps last.
            FeedWriter::Room room = feed.Reserve(row.given, form.Size());
            DigitsOfBits(row.inputs.data(), row.given, room.line);
            form.Write(row, room.record);
        });
    };
    auto consume = [&](std::string_view record, std::string_view result) {
        if (!form.AnyDiffers(record, result)) return tell(RowRecord::Line(record), RowRecord::Repeat(record), nullptr, {});
        TableRow row = form.Row(record);
        tell(row.line, row.repeat, &row, result);
    };
    auto tellPlain = [&](int line, const TableRow* failed, std::string_view result) { tell(line, 0, failed, result); };
    try {
        std::optional<Spread> spread = SpreadOf(net, table, settings);
        if (!spread) {
            results.report = RunFed(net, settings, produce, consume);
        } else {
            // The plain rows on every thread, and the lines between them, a row or a loop at a time,
            // read by the table itself and run as before.
            TableBytes bytes = spread->bytes;
            for (size_t pieces = 0;; ++pieces) {
                RunReport report;
                std::optional<TableStretchesEnd> end = RunTableStretches(*spread->program, table, bytes, tellPlain, settings,
                                                                         spread->threads, report);
                Add(results.report, report);
                if (!end) break;
                // Each piece starts the threads again: where they come close together, the rest is
                // read by the table itself.
                bool close = settings.stretchBytes == 0 && pieces >= kPiecesApart &&
                             end->offset - spread->bytes.begin < (pieces + 1) * kLeastBytesOnEveryThread;
                std::optional<uint64_t> pieceEnd = close ? std::nullopt : end->pieceEnd;
                table.ResumeAt(end->offset, end->linesBefore, pieceEnd);
                Add(results.report, RunFed(net, settings, produce, consume));
                if (!pieceEnd) break;
                bytes.begin = *pieceEnd;
                bytes.linesBefore = end->linesBefore + end->pieceLines;
            }
        }
    } catch (...) {
        // What was found before the fault stays told.
        output.FlushQuietly();
        throw;
    }
    output.Write(std::to_string(results.passed) + " passed, " + std::to_string(results.failed) + " failed" + std::string(lineEnd));
    return results;
}
