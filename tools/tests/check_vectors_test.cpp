/*
 * Checks the kind, place and wording of the findings that CheckVectorFile reports for a vector
 * file, and that the file is split into lines as gatesim's reader VectorLines splits it. The tests
 * write bytes to a temporary file, gather findings in a CollectedFindings sink and mostly compare
 * them, as text from Listed, with an expected list in order. Several tests repeat this for a range
 * of block sizes, because the result must not depend on where a block ends. The last test replaces
 * fixed cases with random bytes and takes VectorLines as the reference.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "app/vector_lines.h"
#include "platform/text_files.h"
#include "tools/check/vector_check.h"
#include "tools/common/child_process.h"
#include "tools/common/tool_error.h"

using namespace std::string_literals;

namespace {

// Keeps findings in the order they are added, which the tests compare too. Nothing clears the
// list, so each run needs a new sink.
class CollectedFindings : public FindingSink {
public:
    void Add(Finding finding) override { findings.push_back(std::move(finding)); }
    std::vector<Finding> findings;
};

std::vector<std::string> Names(const std::string& letters) {
    std::vector<std::string> names;
    for (char letter : letters) names.emplace_back(1, letter);
    return names;
}

// "check line:column message", one a finding, after checking what every finding must carry.
std::vector<std::string> Listed(const std::vector<Finding>& findings, size_t fileIndex) {
    std::vector<std::string> listed;
    for (const Finding& finding : findings) {
        // Each finding must have a known check, that check's severity and the file index given to
        // CheckVectorFile. An unknown check is reported and its severity skipped, so the null info
        // is not followed.
        const CheckInfo* info = FindCheck(finding.check);
        EXPECT_NE(info, nullptr) << finding.check;
        if (info) {
            EXPECT_EQ(finding.severity, info->severity) << finding.check;
        }
        EXPECT_EQ(finding.place.file, fileIndex);
        listed.push_back(finding.check + " " + std::to_string(finding.place.line) + ":" +
                         std::to_string(finding.place.column) + " " + finding.message);
    }
    return listed;
}

std::string Escaped(const std::string& bytes) {
    std::string shown;
    // Unsigned, so that bytes from 0x80 up do not turn negative when passed to snprintf: 0xff
    // gives \xff, which with its end mark takes five of the buffer's eight bytes.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown;
}

// Block sizes that cut lines, CR LF pairs and runs of text everywhere, and one that holds a file whole.
const size_t kBlockSizes[] = {1, 2, 3, 5, 16, 4096};

// bytes is a std::string because some cases hold a NUL; their literals carry the s suffix, which
// keeps what follows it.
struct VectorCase {
    const char* name;
    std::string bytes;
    const char* inputs;  // one letter an input
    std::vector<std::string> expected;
};

// One or two missing inputs are named in full; from three up the first is named and the rest are
// counted, as with 'a' and 2 more here.
const std::string kShort2of3 = "line gives 2 of the 3 inputs; input 'c' stays unknown";
const std::string kNoneOf3 = "line gives none of the 3 inputs; inputs 'a' and 2 more stay unknown";

const VectorCase kCases[] = {
    {"empty file", "", "abc", {}},
    {"LF and CR LF, the last line without a line end", "010\r\n101\n111", "abc", {}},
    {"short lines, an empty one among them",
     "01\n\n0\r\n",
     "abc",
     {"vector-short 1:3 " + kShort2of3, "vector-short 2:1 " + kNoneOf3,
      "vector-short 3:2 line gives 1 of the 3 inputs; inputs 'b' and 'c' stay unknown"}},
    {"a short last line without a line end", "010\n01", "abc", {"vector-short 2:3 " + kShort2of3}},
    {"many inputs missing",
     "01\n",
     "abcdefg",
     {"vector-short 1:3 line gives 2 of the 7 inputs; inputs 'c' and 4 more stay unknown"}},
    {"a net of one input", "\n1\n", "a", {"vector-short 1:1 line gives no input; input 'a' stays unknown"}},
    {"a lone CR", "0\r10\n", "abc", {"vector-cr 1:2 lone CR is dropped and the line goes on"}},
    {"lone CRs join what looks like lines into one",
     "0\r1\r0\r",
     "abc",
     {"vector-cr 1:2 lone CR is dropped and the line goes on; 2 more lone CRs of this line are dropped too"}},
    {"a lone CR before CR LF, the line short",
     "01\r\r\n",
     "abc",
     {"vector-cr 1:3 lone CR is dropped and the line goes on", "vector-short 1:3 " + kShort2of3}},
    {"a Ctrl-Z inside a line, the line short",
     "01\x1a" "1xy\r\n010\n",
     "abc",
     {"vector-ctrl-z 1:3 Ctrl-Z ends the text of the line; the rest of the line (3 characters) is ignored",
      "vector-short 1:3 " + kShort2of3}},
    {"Ctrl-Z after the inputs' characters",
     "010\x1a\n0101\x1a" "1",
     "abc",
     {"vector-ctrl-z 1:4 Ctrl-Z ends the text of the line; nothing follows it",
      "vector-ctrl-z 2:5 Ctrl-Z ends the text of the line; the rest of the line (1 character) is ignored"}},
    {"Ctrl-Z at a line start, the lines after it unchecked",
     "010\n\x1a\n1x\n000",
     "abc",
     {"vector-ctrl-z 2:1 Ctrl-Z at the start of a line ends the file: the 2 lines after it are never read"}},
    {"Ctrl-Z at the start of the first line",
     "\x1a" "01\r\n1",
     "abc",
     {"vector-ctrl-z 1:1 Ctrl-Z at the start of a line ends the file: the rest of its line and the line after it "
      "are never read"}},
    {"Ctrl-Z at the start of a last line", "010\r\n\x1a", "abc",
     {"vector-ctrl-z 2:1 Ctrl-Z at the start of a line ends the file; nothing follows it"}},
    {"lines after an ending Ctrl-Z as gatesim would read them",
     "\x1a\r\n\r\n0\r1\n\x1a",
     "abc",
     {"vector-ctrl-z 1:1 Ctrl-Z at the start of a line ends the file: the 2 lines after it are never read"}},
    {"Ctrl-Z at the start of a line's text after a lone CR is inside the line",
     "\r\x1a" "1\n",
     "abc",
     {"vector-cr 1:1 lone CR is dropped and the line goes on", "vector-short 1:1 " + kNoneOf3,
      "vector-ctrl-z 1:2 Ctrl-Z ends the text of the line; the rest of the line (1 character) is ignored"}},
    {"characters other than 0 and 1, and beyond the inputs",
     "0x1\n\t1\0\n010 x\n"s,
     "abc",
     {"vector-char 1:2 character 'x' is taken as 1 (input 'b')",
      "vector-char 2:1 character '\\t' is taken as 1 (input 'a'); 1 more character of this line is taken as 1 too"}},
    {"characters shown as written in C, input counted past a lone CR",
     "0\r2'\n'\\1\n\xff" "00\n",
     "abc",
     {"vector-cr 1:2 lone CR is dropped and the line goes on",
      "vector-char 1:3 character '2' is taken as 1 (input 'b'); 1 more character of this line is taken as 1 too",
      "vector-char 2:1 character '\\'' is taken as 1 (input 'a'); 1 more character of this line is taken as 1 too",
      "vector-char 3:1 character '\\xff' is taken as 1 (input 'a')"}},
    {"a NUL", "1\0" "0\n"s, "abc", {"vector-char 1:2 character '\\x00' is taken as 1 (input 'b')"}},
    {"a net without inputs",
     "\n0x\r\r\n\x1a",
     "",
     {"vector-cr 2:3 lone CR is dropped and the line goes on",
      "vector-ctrl-z 3:1 Ctrl-Z at the start of a line ends the file; nothing follows it"}},
    {"a fourth line alike is shown whole", "0\n0\n0\n0\n", "ab",
     {"vector-short 1:2 line gives 1 of the 2 inputs; input 'b' stays unknown",
      "vector-short 2:2 line gives 1 of the 2 inputs; input 'b' stays unknown",
      "vector-short 3:2 line gives 1 of the 2 inputs; input 'b' stays unknown",
      "vector-short 4:2 line gives 1 of the 2 inputs; input 'b' stays unknown"}},
    {"more lines alike are counted at the first of them",
     "00\n0\n0\n00\n0\n0\n0\n",
     "ab",
     {"vector-short 2:2 line gives 1 of the 2 inputs; input 'b' stays unknown",
      "vector-short 3:2 line gives 1 of the 2 inputs; input 'b' stays unknown",
      "vector-short 5:2 line gives 1 of the 2 inputs; input 'b' stays unknown",
      "vector-short 6:2 2 more lines shorter than the inputs, the first of them here"}},
};

TEST(VectorCheck, FindingsOfEachKindAtTheirPlaces) {
    TemporaryFolder folder;
    const std::string path = folder.Path() + "/net.txt.in";
    for (const VectorCase& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(path, c.bytes);
        for (size_t blockSize : kBlockSizes) {
            SCOPED_TRACE("block of " + std::to_string(blockSize));
            CollectedFindings sink;
            // The index 7 has no meaning of its own; Listed checks that it comes back in each
            // finding.
            CheckVectorFile(path, 7, Names(c.inputs), sink, blockSize);
            EXPECT_EQ(Listed(sink.findings, 7), c.expected);
        }
    }
}

TEST(VectorCheck, EveryCheckCountsItsOwnRepeats) {
    TemporaryFolder folder;
    const std::string path = folder.Path() + "/net.txt.in";
    std::string bytes;
    for (int k = 0; k < 6; ++k) bytes += "x\r\x1a\n";
    WriteWholeFile(path, bytes + "\x1a\n1\n");
    std::vector<std::string> expected;
    for (int line = 1; line <= 3; ++line) {
        std::string at = std::to_string(line) + ":";
        expected.push_back("vector-char " + at + "1 character 'x' is taken as 1 (input 'a')");
        expected.push_back("vector-cr " + at + "2 lone CR is dropped and the line goes on");
        expected.push_back("vector-short " + at + "2 line gives 1 of the 2 inputs; input 'b' stays unknown");
        expected.push_back("vector-ctrl-z " + at + "3 Ctrl-Z ends the text of the line; nothing follows it");
    }
    expected.push_back("vector-char 4:1 3 more lines with characters other than 0 and 1, the first of them here");
    expected.push_back("vector-cr 4:2 3 more lines with a lone CR, the first of them here");
    expected.push_back("vector-short 4:2 3 more lines shorter than the inputs, the first of them here");
    expected.push_back("vector-ctrl-z 4:3 3 more lines with a Ctrl-Z, the first of them here");
    // The end of the file is told however many Ctrl-Z came before it.
    expected.push_back(
        "vector-ctrl-z 7:1 Ctrl-Z at the start of a line ends the file: the line after it is never read");
    for (size_t blockSize : kBlockSizes) {
        SCOPED_TRACE("block of " + std::to_string(blockSize));
        CollectedFindings sink;
        CheckVectorFile(path, 0, Names("ab"), sink, blockSize);
        EXPECT_EQ(Listed(sink.findings, 0), expected);
    }
}

// Long lines of text cross the blocks and the scanner's 16-byte steps at every offset.
TEST(VectorCheck, ColumnsCountFromTheRawLineStartAcrossBlocks) {
    TemporaryFolder folder;
    const std::string path = folder.Path() + "/net.txt.in";
    std::vector<std::string> names(100, "i");
    names[57] = "p57";
    std::string line(100, '1');
    line[57] = '.';
    WriteWholeFile(path, std::string(40, '0') + "\n" + std::string(30, '\r') + line + "\r\n" + std::string(99, '1'));
    for (size_t blockSize : kBlockSizes) {
        SCOPED_TRACE("block of " + std::to_string(blockSize));
        CollectedFindings sink;
        CheckVectorFile(path, 1, names, sink, blockSize);
        std::vector<std::string> expected = {
            "vector-short 1:41 line gives 40 of the 100 inputs; inputs 'i' and 59 more stay unknown",
            "vector-cr 2:1 lone CR is dropped and the line goes on; 29 more lone CRs of this line are dropped too",
            "vector-char 2:88 character '.' is taken as 1 (input 'p57')",
            "vector-short 3:100 line gives 99 of the 100 inputs; input 'i' stays unknown"};
        EXPECT_EQ(Listed(sink.findings, 1), expected);
    }
}

TEST(VectorCheck, AFileThatCannotBeReadThrowsNamingIt) {
    TemporaryFolder folder;
    struct Unreadable {
        std::string path;
        std::string message;
    };
    // The reasons come from strerror because their wording belongs to the C library. The /proc
    // path ties the last case to Linux, and its failed read is told in the same "cannot open"
    // words.
    std::vector<Unreadable> files = {{folder.Path() + "/missing.in", "cannot open: "s + std::strerror(ENOENT)},
                                     {folder.Path(), "cannot open: "s + std::strerror(EISDIR)},
                                     // Opens, and fails at the first read.
                                     {"/proc/self/mem", "cannot open: "s + std::strerror(EIO)}};
    for (const Unreadable& file : files) {
        CollectedFindings sink;
        try {
            CheckVectorFile(file.path, 0, Names("ab"), sink);
            ADD_FAILURE() << file.path << " was read";
        } catch (const EBadInput& error) {
            EXPECT_EQ(error.File(), file.path);
            EXPECT_EQ(error.Line(), 0);
            EXPECT_EQ(error.Message(), file.message);
        }
        EXPECT_TRUE(sink.findings.empty());
    }
}

std::set<int> LinesOf(const std::vector<Finding>& findings, const std::string& check) {
    // A finding that counts "more lines" gives only the first of them, so this set is complete
    // only while each line is shown by itself.
    std::set<int> lines;
    for (const Finding& finding : findings)
        if (finding.check == check) lines.insert(finding.place.line);
    return lines;
}

// Random bytes, dense in line stops or sparse, split by the checks' scanner at every block size and
// by gatesim's own reader: the same lines, and the checks name the lines gatesim reads short or with
// other characters than 0 and 1.
TEST(VectorCheck, SplitsLinesAsGatesimReadsThem) {
    TemporaryFolder folder;
    const std::string path = folder.Path() + "/random.in";
    const std::string stops = "\n\r\x1a";
    const std::string text = "01x\0"s;
    // The dense alphabet has 3 stops among 7 characters, this one 3 among 51, so that longer runs
    // of plain text occur too.
    std::string sparse = stops;
    for (int k = 0; k < 12; ++k) sparse += text;
    const std::string alphabets[] = {stops + text, sparse};
    // The fixed seed and plain remainders, in place of a library distribution, give the same bytes
    // on each run, so a failure can be repeated.
    std::mt19937 random(20261216);
    int comparedFindings = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string& alphabet = alphabets[round % 2];
        std::string bytes(random() % 80, '\0');
        for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
        // A fresh file each time: rewriting one in place makes some file systems flush it to disk.
        std::filesystem::remove(path);
        WriteWholeFile(path, bytes);
        std::vector<std::string> expected;
        VectorLines reference(FileHandle(OpenForReading(path)), 4096);
        for (std::string_view line; reference.Next(line);) expected.emplace_back(line);
        for (size_t blockSize : kBlockSizes) {
            std::vector<std::string> lines;
            SplitVectorFile(path, blockSize, [&](std::string_view line) { lines.emplace_back(line); });
            // This stops the test at the first difference, since the checks below take their line
            // numbers from expected.
            ASSERT_EQ(lines, expected) << "bytes \"" << Escaped(bytes) << "\", block of " << blockSize;
        }
        std::set<int> shortLines, charLines;
        // Three inputs make a line short below three characters, and only its first three
        // characters can be reported: "01x" counts as having another character, "010x" does not.
        for (size_t k = 0; k < expected.size(); ++k) {
            const std::string& line = expected[k];
            if (line.size() < 3) shortLines.insert(static_cast<int>(k + 1));
            if (line.substr(0, 3).find_first_not_of("01") != std::string::npos)
                charLines.insert(static_cast<int>(k + 1));
        }
        CollectedFindings sink;
        CheckVectorFile(path, 0, Names("abc"), sink, 3);
        // Up to four lines alike are all shown, so their lines can be compared.
        if (shortLines.size() <= 4 && charLines.size() <= 4) {
            ++comparedFindings;
            EXPECT_EQ(LinesOf(sink.findings, "vector-short"), shortLines) << "bytes \"" << Escaped(bytes) << "\"";
            EXPECT_EQ(LinesOf(sink.findings, "vector-char"), charLines) << "bytes \"" << Escaped(bytes) << "\"";
        }
    }
    // Rounds with more than four lines of a kind skip the comparison above, so this makes sure
    // that more than 500 of the 3000 did compare.
    EXPECT_GT(comparedFindings, 500);
}

}  // namespace
