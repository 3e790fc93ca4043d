/*
 * Checks how VectorLines cuts bytes into lines by reading the same text with blocks from one byte
 * to a mebibyte and comparing the outcome with a list of lines. The case table serves two tests,
 * one reading lines whole and one with KeepAtMost, so a case added there is checked both ways. A
 * further test cuts files at line starts found by NextLineStart and joins the two readings, and
 * the last ones cover a growing file, a pipe and a folder.
 */
#include "app/vector_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/text_files.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

FileHandle OpenText(const TempDir& dir, const std::string& bytes) {
    return FileHandle(OpenForReading(dir.Write("file", bytes)));
}

// Copies each line into a string before asking for the next, since the view may point into storage
// the reader uses again.
template <typename Reader>
Lines ReadAll(Reader& reader) {
    Lines lines;
    std::string_view line;
    while (reader.Next(line)) lines.emplace_back(line);
    return lines;
}

// Small blocks put every line end across a block boundary somewhere.
const size_t kBlockSizes[] = {1, 2, 3, 5, 64, 1 << 20};

// The bytes are a std::string so that they can hold a NUL; lines are always the whole ones, and
// the test that keeps fewer characters shortens them itself.
struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
};

// Literals are split after \x1a and \0 because a digit that follows would be taken into the
// escape. The NUL cases also give their length, without which the string would stop at the NUL. In
// the last case the CRs vanish from 0, 1, 0, 1, the Ctrl-Z drops the 0 behind it, and the unended
// 1, 0 still counts as a line.
const Case kVectorCases[] = {
        {"empty", "", {}},
        {"LF with last line unended", "01\n10", {"01", "10"}},
        {"CR LF", "01\r\n10\r\n", {"01", "10"}},
        {"lone CR is dropped", "0\r1\n\r\r\n", {"01", ""}},
        {"empty lines count", "\n\n", {"", ""}},
        {"Ctrl-Z ends the text of its line", "01\x1a" "11\n10\n", {"01", "10"}},
        {"Ctrl-Z at a line start ends the file", "01\n\x1a" "10\n", {"01"}},
        {"Ctrl-Z first", "\x1a" "01\n", {}},
        {"NUL is an ordinary character", std::string("0\0" "1\n", 4), {std::string("0\0" "1", 3)}},
        {"long line", std::string(5000, '1') + "\n0", {std::string(5000, '1'), "0"}},
        {"CRs and Ctrl-Z beyond what is kept", "0\r1\r0\r\r1\x1a" "0\r\n\r\r\n1\r0\r", {"0101", "", "10"}},
};

TEST(VectorLines, SplitsAtLfOrCrLfDropsLoneCrAndHonoursCtrlZ) {
    for (const Case& c : kVectorCases)
        for (size_t block : kBlockSizes) {
            SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
            TempDir dir;
            VectorLines reader(OpenText(dir, c.bytes), block);
            EXPECT_EQ(ReadAll(reader), c.lines);
        }
}

// A reader that keeps the first few characters of each line splits the lines as one that keeps them
// all, and tells each line's whole length.
TEST(VectorLines, KeepsTheFirstCharactersOfEachLineAndTellsItsLength) {
    for (const Case& c : kVectorCases)
        for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4999}})
            for (size_t block : kBlockSizes) {
                SCOPED_TRACE(std::string(c.name) + ", keeping " + std::to_string(keep) + ", block " +
                             std::to_string(block));
                TempDir dir;
                VectorLines reader(OpenText(dir, c.bytes), block);
                reader.KeepAtMost(keep);
                Lines kept, expected;
                std::vector<uint64_t> lengths, expectedLengths;
                // LineLength speaks of the line Next has just returned, so it is taken before the
                // next call.
                for (std::string_view line; reader.Next(line);) {
                    kept.emplace_back(line);
                    lengths.push_back(reader.LineLength());
                }
                // The length leaves out dropped CRs and what follows a Ctrl-Z, but not what the
                // limit cut off: 0101 kept to 2 is 01 with length 4. The limit 4999 falls one
                // short of the longest line.
                for (const std::string& line : c.lines) {
                    expected.push_back(line.substr(0, keep));
                    expectedLengths.push_back(line.size());
                }
                EXPECT_EQ(kept, expected);
                EXPECT_EQ(lengths, expectedLengths);
            }
}

// A file cut at the line start after any byte reads as the whole file: the lines of the first part,
// then, unless a Ctrl-Z at a line start ended them, those of the second.
TEST(VectorLines, ByteRangesFromLineStartsReadAsTheWholeFile) {
    // Kept short because each file is cut after every byte for three block sizes: the last one, of
    // 374 bytes, already gives 1125 cuts.
    const std::string files[] = {
        "",
        "01\n10",
        "01\r\n10\r\n\r\n",
        "0\r1\n\r\r\n1\r",
        "01\x1a" "11\n10\x1a\n\n1",
        "01\n1\n\x1a" "10\n11\n",
        std::string(300, '1') + "\n0\r\n" + std::string(70, '0'),
    };
    for (const std::string& bytes : files) {
        TempDir dir;
        std::string path = dir.Write("file", bytes);
        auto open = [&] { return FileHandle(OpenForReading(path)); };
        for (size_t block : {size_t{1}, size_t{3}, size_t{1} << 20}) {
            VectorLines whole(open(), block);
            Lines expected = ReadAll(whole);
            for (size_t from = 0; from <= bytes.size(); ++from) {
                SCOPED_TRACE("file of " + std::to_string(bytes.size()) + " bytes cut after " + std::to_string(from) +
                             ", block " + std::to_string(block));
                FileHandle file = open();
                uint64_t cut = NextLineStart(file, from, bytes.size());
                // Searching from one byte earlier makes a position just behind an LF a line start
                // itself. In 01, LF, 10 the positions 2 and 3 both give 3, and 4 gives the file's
                // size, 5.
                size_t lineStart = from == 0 ? 0 : bytes.find('\n', from - 1);
                EXPECT_EQ(cut, lineStart == std::string::npos ? bytes.size() : from == 0 ? 0 : lineStart + 1);
                // This reader takes over the handle NextLineStart has used, so its range must
                // begin at byte 0 wherever that call left the file. The second reader therefore
                // needs a handle of its own.
                VectorLines first(std::move(file), 0, cut, block);
                Lines lines = ReadAll(first);
                VectorLines second(open(), cut, bytes.size(), block);
                Lines rest = ReadAll(second);
                // In the sixth file the Ctrl-Z is byte 5. Position 6 gives the cut 9, so the first
                // part meets the Ctrl-Z and the 11 of the second must be left out. Position 5 cuts
                // right before it, and the second part gives no lines by itself.
                if (!first.EndedByCtrlZ()) lines.insert(lines.end(), rest.begin(), rest.end());
                EXPECT_EQ(lines, expected);
            }
        }
    }
}

// The block is cut to what the file held when it was opened, or to what a pipe holds: lines
// written after that, longer than the block, must still come whole.
TEST(VectorLines, FileGrownAfterOpeningAndLongPipeReadToTheEnd) {
    std::string more = std::string(5000, '1') + "\n" + std::string(70000, '0') + "\n10\n";
    Lines expected = {"01", std::string(5000, '1'), std::string(70000, '0'), "10"};
    {
        TempDir dir;
        std::string path = dir.Write("file", "01\n");
        VectorLines reader(FileHandle(OpenForReading(path)));
        // The append comes after the reader is made and through a second descriptor, so the reader
        // has seen a file of only 3 bytes and its own file position is not moved.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
        EXPECT_EQ(ReadAll(reader), expected);
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The text is 75008 bytes, more than a pipe holds by default on Linux, so writing it on the
    // reading thread would block for good. A write may take only a part, hence the loop, and the
    // reader sees the end only once this side is closed.
    std::thread writer([&] {
        std::string bytes = "01\n" + more;
        for (size_t done = 0; done < bytes.size();) {
            ssize_t wrote = ::write(ends[1], bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += static_cast<size_t>(wrote);
        }
        ::close(ends[1]);
    });
    // Braces are needed: in parentheses FileHandle(ends[0]) would be read as a parameter named
    // ends, and the line would declare a function.
    VectorLines reader{FileHandle(ends[0])};
    EXPECT_EQ(ReadAll(reader), expected);
    // Joining before the reading would wait for a writer that is itself waiting for room in the
    // pipe.
    writer.join();
}

TEST(VectorLines, FolderFailsAsAccessDenied) {
    TempDir dir;
    // This stands outside the try because a folder can be opened for reading; the error has to
    // come from the first Next.
    VectorLines reader(FileHandle(OpenForReading(dir.Path())));
    std::string_view line;
    try {
        reader.Next(line);
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.Code(), 5);
        EXPECT_EQ(error.Message(), "File access denied");
    }
}

}  // namespace
