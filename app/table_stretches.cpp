#include "app/table_stretches.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/lanes.h"
#include "app/stretches.h"
#include "app/test_table_parts.h"
#include "load/description_lines.h"

namespace {

// A stretch whose last line runs on this far past its share is left to the table's own reading,
// which holds no more of a line than it must.
constexpr uint64_t kMostOverShare = uint64_t{1} << 20;
// Bytes looked at a time for the line end before a stretch.
constexpr size_t kCutLook = size_t{1} << 16;
constexpr uint64_t kUnknownPlace = UINT64_MAX;

struct Stretch {
    std::vector<uint32_t> rows;          // each row's line, counted from the stretch's first
    std::vector<uint32_t> failed;        // the rows that failed, in order
    std::vector<uint64_t> failedWords;   // theirs, a record each (see TableStretchRun::Record)
    uint32_t lines = 0;                  // before its end, or before the line left
    bool left = false;                   // whether a line is left to the table's own reading
    uint64_t leftAt = 0;                 // that line's offset; kUnknownPlace when error tells why
    std::optional<uint64_t> pieceEnd;    // see TableStretchesEnd
    uint32_t pieceLines = 0;
    std::exception_ptr error;
    bool finished = false;

    void Reset() {
        rows.clear();
        failed.clear();
        failedWords.clear();
        lines = 0;
        left = finished = false;
        leftAt = 0;
        pieceEnd.reset();
        pieceLines = 0;
        error = nullptr;
    }
};

// What a thread keeps from stretch to stretch.
struct Scratch {
    std::string text;
    PackedLines batch;
    TableRowBits row;
    std::vector<uint64_t> words;
    std::vector<uint64_t> expected;  // per row of the batch: its inputs, checked, expected ones, expected unknown
    std::vector<uint64_t> results;   // 64 rows per chunk of 64 outputs
};

class TableStretchRun {
public:
    TableStretchRun(CompiledNet& program, const TestTable& table, const TableBytes& bytes, const TableRowTeller& tell,
                    const RunSettings& settings, size_t threads)
        : program_(program), table_(table), bytes_(bytes), tell_(tell),
          inputs_(table.Names().inputs.size()), outputs_(table.Names().outputs.size()),
          inputWords_(PlaneWords(inputs_)), outputWords_(PlaneWords(outputs_)),
          cuts_(bytes.begin, bytes.end, StretchBytes(bytes.end - bytes.begin, threads, settings.stretchBytes)),
          base_(bytes.linesBefore) {
        limit_ = cuts_.Count();
        slots_.resize(2 * threads + 2);
        unknown_.assign(outputWords_, 0);
        for (size_t j : program.UnknownOutputs()) unknown_[j / 64] |= uint64_t{1} << (j % 64);
    }

    std::optional<TableStretchesEnd> Run(size_t threads, RunReport& report) {
        size_t beside = RunOnTwins(program_, threads, [this](CompiledNet& program) { WorkOrFail(program); });
        report.threads = std::max<size_t>(beside, 1);
        report.compiled = true;
        if (failure_) std::rethrow_exception(failure_);
        report.vectors += rowsTold_;
        return end_;
    }

private:
    // A failed row's record: its inputs, then its checked outputs, expected ones and expected
    // unknowns, then the outputs that were 1.
    size_t Record() const { return inputWords_ + 4 * outputWords_; }
    Stretch& Slot(size_t k) { return slots_[k % slots_.size()]; }

    // A line starts just after the first LF from the byte before the share; a line longer than
    // kCutLook is looked through in pieces.
    uint64_t Cut(size_t k) {
        return cuts_.Cut(k, [this](uint64_t from) {
            char look[kCutLook];
            for (uint64_t pos = from - 1; pos < bytes_.end;) {
                size_t want = static_cast<size_t>(std::min<uint64_t>(kCutLook, bytes_.end - pos));
                size_t got = bytes_.file->ReadAt(pos, look, want);
                if (const void* lf = std::memchr(look, '\n', got))
                    return pos + static_cast<size_t>(static_cast<const char*>(lf) - look) + 1;
                if (got < want) break;
                pos += got;
            }
            return bytes_.end;
        });
    }

    // Nothing is meant to escape; what did would end the process without a report.
    void WorkOrFail(CompiledNet& program) {
        try {
            Work(program);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            stopped_ = true;
            changed_.notify_all();
        }
    }

    void Work(CompiledNet& program) {
        Scratch scratch;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (TellHead(lock)) continue;
            // The stretches still running are told by their own threads when they end.
            if (stopped_ || next_ >= limit_) return;
            if (next_ >= head_ + slots_.size()) {
                changed_.wait(lock);
                continue;
            }
            size_t k = next_++;
            Slot(k).Reset();
            lock.unlock();
            RunStretch(k, program, scratch);
            lock.lock();
            Stretch& stretch = Slot(k);
            stretch.finished = true;
            if (stretch.left) limit_ = std::min(limit_, k + 1);
            changed_.notify_all();
        }
    }

    static void Leave(Stretch& stretch, uint64_t at, uint32_t linesBefore) {
        stretch.left = true;
        stretch.leftAt = at;
        stretch.lines = linesBefore;
    }

    void RunStretch(size_t k, CompiledNet& program, Scratch& scratch) {
        Stretch& stretch = Slot(k);
        uint64_t from = kUnknownPlace;
        try {
            from = Cut(k);
            uint64_t to = Cut(k + 1);
            if (to - from > cuts_.Stride() + kMostOverShare) return Leave(stretch, from, 0);
            scratch.text.resize(static_cast<size_t>(to - from));
            size_t read = bytes_.file->ReadAt(from, scratch.text.data(), scratch.text.size());
            // A file that shrank since is read again by the table's own reading, which tells it.
            if (read != scratch.text.size()) return Leave(stretch, from, 0);
            RunLines(stretch, from, program, scratch);
        } catch (...) {
            // From its start the table's own reading reads it again, and tells what fails.
            stretch.rows.clear();
            stretch.failed.clear();
            stretch.failedWords.clear();
            Leave(stretch, from, 0);
            stretch.error = std::current_exception();
        }
    }

    void RunLines(Stretch& stretch, uint64_t from, CompiledNet& program, Scratch& scratch) {
        const char* text = scratch.text.data();
        const size_t size = TextBeforeNul(text, scratch.text.size());
        // A NUL ends the table: its line, and what follows, are the table's own reading's.
        const bool nul = size < scratch.text.size();
        const size_t width = static_cast<size_t>(program.KnownInputs());
        const size_t held = inputWords_ + 3 * outputWords_;
        scratch.batch.Clear(width);
        scratch.expected.resize(CompiledNet::kBatch * held);
        uint32_t line = 0;
        size_t pos = 0;
        while (pos < size) {
            size_t start = pos;
            size_t stop = FindLineStop<'\0'>(text, pos, size);
            if (nul && stop == size) return Evaluated(stretch, program, scratch, [&] { Leave(stretch, from + start, line); });
            std::string_view view(text + pos, stop - pos);
            pos = PastLineEnd(text, stop, size);
            TableRowBits& row = scratch.row;
            if (table_.PlainRow(view, row, scratch.words)) {
                uint64_t* at = scratch.expected.data() + scratch.batch.Count() * held;
                for (const std::vector<uint64_t>* plane : {&row.inputs, &row.checked, &row.ones, &row.unknowns}) {
                    std::copy(plane->begin(), plane->end(), at);
                    at += plane->size();
                }
                scratch.batch.AddBits(row.inputs.data());
                stretch.rows.push_back(line);
                if (scratch.batch.Full()) Evaluate(stretch, program, scratch);
            } else if (std::vector<TableToken> tokens = table_parts::Tokens(view); !tokens.empty()) {
                return Evaluated(stretch, program, scratch, [&] {
                    Leave(stretch, from + start, line);
                    size_t end = pos;
                    uint32_t lines = 1;
                    if (table_parts::Lower(tokens[0].text) != "for" || LoopEnd(text, size, end, lines)) {
                        stretch.pieceEnd = from + end;
                        stretch.pieceLines = lines;
                    }
                });
            }
            ++line;
        }
        Evaluated(stretch, program, scratch, [&] {
            stretch.lines = line;
            if (nul) Leave(stretch, from + size, line);
        });
    }

    // Moves end past the lines of the loop whose first line ends there, counting them in lines;
    // false when its end is not in the text.
    static bool LoopEnd(const char* text, size_t size, size_t& end, uint32_t& lines) {
        // As the table's reading finds the end of a loop's body.
        for (int depth = 1; end < size;) {
            size_t stop = FindLineStop<'\0'>(text, end, size);
            if (stop == size) return false;
            std::vector<TableToken> inner = table_parts::Tokens(std::string_view(text + end, stop - end));
            end = PastLineEnd(text, stop, size);
            ++lines;
            std::string first = inner.empty() ? "" : table_parts::Lower(inner[0].text);
            if (first == "for") ++depth;
            if (first == "end" && --depth == 0) return true;
        }
        return false;
    }

    template <typename Then>
    void Evaluated(Stretch& stretch, CompiledNet& program, Scratch& scratch, const Then& then) {
        Evaluate(stretch, program, scratch);
        then();
    }

    // Runs the batch and keeps the rows whose checked outputs differ from the results.
    void Evaluate(Stretch& stretch, CompiledNet& program, Scratch& scratch) {
        const size_t count = scratch.batch.Count();
        if (count == 0) return;
        scratch.batch.Finish();
        program.Run(scratch.batch.Words());
        const size_t chunks = outputWords_, held = inputWords_ + 3 * outputWords_;
        const size_t first = stretch.rows.size() - count;
        scratch.results.resize(chunks * 64);
        uint64_t* results = scratch.results.data();
        for (size_t group = 0; group * 64 < count; ++group) {
            for (size_t chunk = 0; chunk < chunks; ++chunk) {
                uint64_t* rows = results + chunk * 64;
                for (size_t j = 0; j < 64; ++j) {
                    size_t output = chunk * 64 + j;
                    rows[j] = output < outputs_ ? program.OutputWords(output)[group] : 0;
                }
                Transpose64(rows);
            }
            size_t lanes = std::min<size_t>(64, count - group * 64);
            for (size_t lane = 0; lane < lanes; ++lane) {
                size_t r = group * 64 + lane;
                const uint64_t* expected = scratch.expected.data() + r * held + inputWords_;
                uint64_t differs = 0;
                for (size_t w = 0; w < chunks; ++w) {
                    uint64_t ones = results[w * 64 + lane];
                    differs |= expected[w] & ((ones ^ expected[chunks + w]) | (unknown_[w] ^ expected[2 * chunks + w]));
                }
                if (differs == 0) continue;
                stretch.failed.push_back(static_cast<uint32_t>(first + r));
                const uint64_t* record = scratch.expected.data() + r * held;
                stretch.failedWords.insert(stretch.failedWords.end(), record, record + held);
                for (size_t w = 0; w < chunks; ++w) stretch.failedWords.push_back(results[w * 64 + lane]);
            }
        }
        scratch.batch.Clear(static_cast<size_t>(program.KnownInputs()));
    }

    // With the lock held: tells the stretch at the head when it is finished and no other thread
    // tells one; true when it told, or tried to.
    bool TellHead(std::unique_lock<std::mutex>& lock) {
        if (writing_ || stopped_ || head_ >= next_ || head_ >= limit_ || !Slot(head_).finished) return false;
        writing_ = true;
        Stretch& stretch = Slot(head_);
        int base = base_;
        lock.unlock();
        std::exception_ptr error;
        try {
            if (stretch.left && stretch.leftAt == kUnknownPlace) std::rethrow_exception(stretch.error);
            Tell(stretch, base);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        if (error) {
            failure_ = error;
            stopped_ = true;
        } else {
            base_ += static_cast<int>(stretch.lines);
            rowsTold_ += stretch.rows.size();
            if (stretch.left)
                end_ = TableStretchesEnd{stretch.leftAt, base_, stretch.pieceEnd, static_cast<int>(stretch.pieceLines)};
            ++head_;
        }
        changed_.notify_all();
        return true;
    }

    void Tell(const Stretch& stretch, int base) {
        TableRowBits bits;
        TableRow row;
        std::string result(outputs_, '0');
        size_t f = 0;
        for (size_t r = 0; r < stretch.rows.size(); ++r) {
            int line = base + static_cast<int>(stretch.rows[r]) + 1;
            if (f == stretch.failed.size() || stretch.failed[f] != r) {
                tell_(line, nullptr, {});
                continue;
            }
            const uint64_t* at = stretch.failedWords.data() + f++ * Record();
            bits.line = line;
            bits.repeat = 0;
            bits.given = inputs_;
            for (std::vector<uint64_t>* plane : {&bits.inputs, &bits.checked, &bits.ones, &bits.unknowns}) {
                size_t words = plane == &bits.inputs ? inputWords_ : outputWords_;
                plane->assign(at, at + words);
                at += words;
            }
            RowOfBits(bits, inputs_, outputs_, row);
            for (size_t j = 0; j < outputs_; ++j)
                result[j] = (unknown_[j / 64] >> (j % 64)) & 1 ? '2' : static_cast<char>('0' + ((at[j / 64] >> (j % 64)) & 1));
            tell_(line, &row, result);
        }
    }

    CompiledNet& program_;
    const TestTable& table_;
    TableBytes bytes_;
    const TableRowTeller& tell_;
    size_t inputs_, outputs_, inputWords_, outputWords_;
    std::vector<uint64_t> unknown_;  // the outputs the program leaves unknown in every row
    StretchCuts cuts_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Stretch> slots_;
    size_t next_ = 0;   // the next stretch to run
    size_t limit_ = 0;  // stretches from here on are not run
    size_t head_ = 0;   // the next stretch to tell; those before it are told and their slots free
    int base_;          // the lines before it
    bool writing_ = false;
    bool stopped_ = false;
    size_t rowsTold_ = 0;
    std::optional<TableStretchesEnd> end_;
    std::exception_ptr failure_;
};

}  // namespace

std::optional<TableStretchesEnd> RunTableStretches(CompiledNet& program, const TestTable& table, const TableBytes& bytes,
                                                   const TableRowTeller& tell, const RunSettings& settings,
                                                   size_t threads, RunReport& report) {
    if (bytes.end <= bytes.begin) return std::nullopt;
    TableStretchRun run(program, table, bytes, tell, settings, threads);
    return run.Run(threads, report);
}
