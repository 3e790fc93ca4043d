/*
 * Streams a vector file in blocks through a splitter that calls a handler back: with pieces of a
 * line's text and its lone CRs, then with the line's end, or with the end of the file at a Ctrl-Z.
 * VectorChecker gathers the state of the current line from the first two and turns it into
 * findings when the line ends. Repeats keeps each check from flooding the output, and the findings
 * are sorted by place once the scan is over. LineSplitter uses the same scan merely to hand out
 * the text of the lines.
 */
#include "tools/check/vector_check.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/vector_lines.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_files.h"
#include "tools/check/text.h"
#include "tools/common/tool_error.h"

namespace {

// '0' is 0x30 and '1' is 0x31, so they differ in the lowest bit alone and clearing it leaves 0x30
// for both, and for no other byte.
bool IsBinary(char c) { return (static_cast<unsigned char>(c) & 0xFE) == '0'; }

// The first character other than '0' and '1' in text, or size.
size_t FindNotBinary(const char* text, size_t size) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i high = _mm_set1_epi8(static_cast<char>(0xFE)), zero = _mm_set1_epi8('0');
    // Runs only while 16 whole bytes remain, so that no load reads past the end; the plain loop
    // below takes the rest, or everything without SSE2.
    for (; i + 16 <= size; i += 16) {
        __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // One bit per byte, set where the byte is '0' or '1'. If the fourth byte is the first bad
        // one, the lowest clear bit is bit 3, and counting the trailing zeros of the complement
        // gives 3.
        int binary = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(chars, high), zero));
        if (binary != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~binary));
    }
#endif
    while (i < size && IsBinary(text[i])) ++i;
    return i;
}

size_t CountNotBinary(const char* text, size_t size) {
    size_t count = 0;
    for (size_t i = 0; i < size; ++i) count += !IsBinary(text[i]);
    return count;
}

// The system's reason for a failed read, as far as the error tells it.
std::string ReadFailure(const EInOutError& error) {
    // A message that is only the bare number has the system's own error number as its code.
    // Otherwise the code is translated first: 5 stands for EACCES here, whereas strerror(5) would
    // name another error.
    int code = error.Code();
    if (error.Message() == "I/O error " + std::to_string(code)) return std::strerror(code);
    switch (code) {
        case 2: return std::strerror(ENOENT);
        case 3: return std::strerror(ENAMETOOLONG);
        case 4: return std::strerror(EMFILE);
        case 5: return std::strerror(EACCES);
        case 101: return std::strerror(ENOSPC);
        default: return error.Message();
    }
}

template <class Handler>
void ScanFile(const std::string& path, size_t blockSize, Handler& handler) {
    OpenedFile opened;
    if (int error = OpenFile(path, opened); error != 0)
        throw EBadInput(path, 0, "cannot open: " + std::string(std::strerror(error)));
    // A block size of 0 is raised to 1, so that a read can make progress.
    BlockReader reader(std::move(opened.handle), std::max<size_t>(blockSize, 1));
    VectorLineSplitter<Handler> scanner(handler);
    try {
        while (reader.Fill()) scanner.Feed(reader.Data(), reader.Size());
    } catch (const EInOutError& error) {
        throw EBadInput(path, 0, "cannot open: " + ReadFailure(error));
    }
    // Reached only when every block was read: a failed read throws before it.
    scanner.Finish();
}

class LineSplitter {
public:
    // Keeps a reference, so the function must outlive the splitter.
    explicit LineSplitter(const std::function<void(std::string_view)>& line) : line_(line) {}
    // The text of a line may come in several pieces, so it is collected until EndLine.
    void Text(const char* text, size_t size, size_t, size_t) { text_.append(text, size); }
    void LoneCr(size_t) {}
    void EndLine(const VectorLineEnd&) {
        // The view points into text_, which is cleared right after, so the callee must copy what
        // it wants to keep.
        line_(text_);
        text_.clear();
    }
    void EndFile(uint64_t, uint64_t) {}

private:
    const std::function<void(std::string_view)>& line_;
    std::string text_;
};

// A vector character as one would write it in a C character literal.
std::string Shown(char c) {
    // Unsigned, so that a byte such as 0xE9 prints as \xe9 and not as a sign-extended negative
    // number.
    auto byte = static_cast<unsigned char>(c);
    if (c == '\t') return "\\t";
    if (c == '\\' || c == '\'') return std::string("\\") + c;
    if (byte >= 0x20 && byte < 0x7F) return std::string(1, c);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    return escaped;
}

// Holds at INT_MAX instead of wrapping to a negative number in a very long file.
int LineNumber(uint64_t line) { return line > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(line); }

// The findings of one check in one file: the first few in full, then one that counts the rest.
class Repeats {
public:
    static constexpr uint64_t kInFull = 3;

    // The result of FindCheck is dereferenced at once, so check must be a name that it knows.
    Repeats(const char* check, const char* summary) : info_(*FindCheck(check)), summary_(summary) {}

    // Whether the next occurrence is shown in full, so that its details are worth gathering.
    bool InFull() const { return seen_ <= kInFull; }

    // The message is passed as a function so that it is built only for the findings that are kept;
    // later occurrences merely raise seen_, and a file with millions of faulty lines needs no more
    // memory.
    template <class MakeMessage>
    void Occur(const Place& place, MakeMessage makeMessage) {
        // The one after the first few is kept whole in case it is the last.
        if (seen_++ <= kInFull) findings_.push_back(Made(place, makeMessage()));
    }

    void MoveTo(std::vector<Finding>& findings) {
        // With four occurrences all four are shown in full. With five, the fourth keeps its place
        // but its message becomes "2 more lines ...", counting itself and the fifth. Call this
        // once: seen_ is not reset, while the rewriting needs a kept finding.
        if (seen_ > kInFull + 1)
            findings_.back().message =
                std::to_string(seen_ - kInFull) + " more lines " + summary_ + ", the first of them here";
        for (Finding& finding : findings_) findings.push_back(std::move(finding));
        findings_.clear();
    }

    Finding Made(const Place& place, std::string message) const {
        Finding finding;
        finding.severity = info_.severity;
        finding.check = info_.name;
        finding.place = place;
        finding.message = std::move(message);
        return finding;
    }

private:
    const CheckInfo& info_;
    const char* summary_;
    uint64_t seen_ = 0;
    std::vector<Finding> findings_;
};

class VectorChecker {
public:
    // The names are held by reference and must outlive the checker.
    VectorChecker(size_t fileIndex, const std::vector<std::string>& inputNames)
        : fileIndex_(fileIndex), names_(inputNames), inputCount_(inputNames.size()) {}

    void Text(const char* text, size_t size, size_t textIndex, size_t column) {
        // Characters beyond the last input are not checked. With 3 inputs, a piece of 5 characters
        // starting at index 2 is cut to its first one.
        if (textIndex >= inputCount_) return;
        size = std::min(size, inputCount_ - textIndex);
        size_t from = 0;
        if (badCount_ == 0) {
            // Only the first bad character of a line is located, by the fast search; once there is
            // one, the rest just need counting.
            from = FindNotBinary(text, size);
            if (from == size) return;
            badColumn_ = column + from;
            badChar_ = text[from];
            badInput_ = textIndex + from;
            badCount_ = 1;
            ++from;
        }
        // The count matters only to a message that will be kept. When it is skipped, badCount_
        // stays at least 1, so EndLine still counts the line.
        if (chars_.InFull()) badCount_ += CountNotBinary(text + from, size - from);
    }

    void LoneCr(size_t column) {
        if (crCount_++ == 0) crColumn_ = column;
    }

    void EndLine(const VectorLineEnd& end) {
        if (badCount_ > 0) {
            // Occur calls the function before it returns, so capturing the line's state by
            // reference is enough; the state must not be reset until all the checks below are
            // done.
            chars_.Occur(At(badColumn_, 1), [&] {
                std::string message =
                    "character '" + Shown(badChar_) + "' is taken as 1 (input " + Quoted(names_[badInput_]) + ")";
                if (badCount_ > 1)
                    message += "; " +
                               Plural(badCount_ - 1, "more character of this line is",
                                      "more characters of this line are") +
                               " taken as 1 too";
                return message;
            });
        }
        if (crCount_ > 0) {
            crs_.Occur(At(crColumn_, 1), [&] {
                std::string message = "lone CR is dropped and the line goes on";
                if (crCount_ > 1)
                    message += "; " +
                               Plural(crCount_ - 1, "more lone CR of this line is", "more lone CRs of this line are") +
                               " dropped too";
                return message;
            });
        }
        // Columns start at 1, so 0 means that the line has no Ctrl-Z.
        if (end.ctrlZ > 0) {
            ctrlZs_.Occur(At(end.ctrlZ, 1), [&] {
                std::string message = "Ctrl-Z ends the text of the line; ";
                if (end.dropped == 0) return message + "nothing follows it";
                return message + "the rest of the line (" + Plural(end.dropped, "character", "characters") +
                       ") is ignored";
            });
        }
        // A length of 0 marks the point where the text stops, since there is no character to
        // underline.
        if (end.textSize < inputCount_) shorts_.Occur(At(end.textEnd, 0), [&] { return ShortMessage(end.textSize); });
        badCount_ = 0;
        crCount_ = 0;
        // Comes last, because At places the findings above on line_.
        ++line_;
    }

    // line_ is here one more than the number of lines ended so far, which places the finding on
    // the line that the Ctrl-Z starts. Made lends it the name and severity of the check without
    // raising that check's count.
    void EndFile(uint64_t restOfLine, uint64_t linesAfter) {
        // Never folded into the count of the others: it happens once, and costs the most.
        std::string message = "Ctrl-Z at the start of a line ends the file";
        std::string lost = linesAfter == 0  ? ""
                           : linesAfter == 1 ? "the line after it"
                                             : "the " + std::to_string(linesAfter) + " lines after it";
        if (restOfLine > 0 && !lost.empty())
            message += ": the rest of its line and " + lost + " are never read";
        else if (restOfLine > 0)
            message += ": the rest of its line is never read";
        else if (!lost.empty())
            message += ": " + lost + (linesAfter == 1 ? " is" : " are") + " never read";
        else
            message += "; nothing follows it";
        fileEnd_.push_back(ctrlZs_.Made(At(1, 1), std::move(message)));
    }

    // Every finding, in the order of their places.
    std::vector<Finding> Findings() {
        std::vector<Finding> findings;
        chars_.MoveTo(findings);
        crs_.MoveTo(findings);
        ctrlZs_.MoveTo(findings);
        shorts_.MoveTo(findings);
        for (Finding& finding : fileEnd_) findings.push_back(std::move(finding));
        fileEnd_.clear();
        // Stable, so that findings at the same place keep the order of the moves above:
        // characters, CRs, Ctrl-Z, short line.
        std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
            return a.place.line != b.place.line ? a.place.line < b.place.line : a.place.column < b.place.column;
        });
        return findings;
    }

private:
    Place At(size_t column, size_t length) const {
        Place place;
        place.file = fileIndex_;
        place.line = LineNumber(line_);
        place.column = column;
        place.length = length;
        return place;
    }

    // Needs given to be less than inputCount_, or names_[given] would not exist. With 2 of 5
    // inputs given, three are missing: the message names the third input and says "and 2 more".
    std::string ShortMessage(size_t given) const {
        std::string message = given > 0    ? "line gives " + std::to_string(given) + " of the " +
                                                 std::to_string(inputCount_) + " inputs"
                              : inputCount_ == 1 ? "line gives no input"
                                                 : "line gives none of the " + std::to_string(inputCount_) + " inputs";
        size_t missing = inputCount_ - given;
        const std::string& first = names_[given];
        if (missing == 1) return message + "; input " + Quoted(first) + " stays unknown";
        if (missing == 2)
            return message + "; inputs " + Quoted(first) + " and " + Quoted(names_[given + 1]) + " stay unknown";
        return message + "; inputs " + Quoted(first) + " and " + std::to_string(missing - 1) + " more stay unknown";
    }

    size_t fileIndex_;
    const std::vector<std::string>& names_;
    size_t inputCount_;
    uint64_t line_ = 1;  // the line being read

    // The line being read.
    size_t badCount_ = 0;
    size_t badColumn_ = 0;
    char badChar_ = 0;
    size_t badInput_ = 0;
    size_t crCount_ = 0;
    size_t crColumn_ = 0;

    Repeats chars_{"vector-char", "with characters other than 0 and 1"};
    Repeats crs_{"vector-cr", "with a lone CR"};
    Repeats ctrlZs_{"vector-ctrl-z", "with a Ctrl-Z"};
    Repeats shorts_{"vector-short", "shorter than the inputs"};
    std::vector<Finding> fileEnd_;
};

}  // namespace

void CheckVectorFile(const std::string& path, size_t fileIndex, const std::vector<std::string>& inputNames,
                     FindingSink& sink) {
    CheckVectorFile(path, fileIndex, inputNames, sink, kReadBlockBytes);
}

void CheckVectorFile(const std::string& path, size_t fileIndex, const std::vector<std::string>& inputNames,
                     FindingSink& sink, size_t blockSize) {
    VectorChecker checker(fileIndex, inputNames);
    ScanFile(path, blockSize, checker);
    // Findings are handed over only after the whole scan, so a file that fails to open or to read
    // adds none to sink.
    for (Finding& finding : checker.Findings()) sink.Add(std::move(finding));
}

void CheckVectorLine(std::string_view line, int lineNumber, size_t fileIndex, const std::vector<std::string>& inputNames,
                     FindingSink& sink) {
    VectorChecker checker(fileIndex, inputNames);
    if (!line.empty()) checker.Text(line.data(), line.size(), 0, 1);
    // A line of 3 characters has size 3 and ends at column 4, with no Ctrl-Z and nothing dropped.
    checker.EndLine(VectorLineEnd{line.size(), line.size() + 1, 0, 0});
    for (Finding& finding : checker.Findings()) {
        // The checker has seen a single line and numbered it 1, so the caller's number replaces
        // that.
        finding.place.line = lineNumber;
        sink.Add(std::move(finding));
    }
}

void SplitVectorFile(const std::string& path, size_t blockSize, const std::function<void(std::string_view)>& line) {
    LineSplitter splitter(line);
    ScanFile(path, blockSize, splitter);
}
