#include "load/description_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/system_files.h"
#include "platform/text_files.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

FileHandle OpenText(const TempDir& dir, const std::string& bytes) {
    return FileHandle(OpenForReading(dir.Write("file", bytes)));
}

// Read by position, as the loader reads a file of the system.
std::unique_ptr<FileBytes> BytesOfText(const TempDir& dir, const std::string& bytes) {
    return BytesOf(OpenText(dir, bytes));
}

Lines ReadAll(DescriptionLines& reader) {
    Lines lines;
    std::string_view line;
    while (reader.Next(line)) lines.emplace_back(line);
    return lines;
}

// Reads as the loader does: lines held a few at a time, taken by NextInBlock whenever it can and by
// Next only when none is held. Held lines must stay intact until they are used.
Lines ReadHeld(DescriptionLines& reader) {
    Lines lines;
    std::vector<std::string_view> held;
    std::string_view line;
    for (;;) {
        if (held.empty()) {
            if (!reader.Next(line)) break;
            held.push_back(line);
        }
        while (held.size() < 3 && reader.NextInBlock(line)) held.push_back(line);
        lines.emplace_back(held.front());
        held.erase(held.begin());
    }
    return lines;
}

// Line ends at every place of a text of some hundred bytes, whatever part of it is searched at once.
std::string MixedEnds(int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += std::string(static_cast<size_t>(i % 7), 'x') + "ab\r\ncd\ref\n\ngh\r\r\n";
    return text;
}

Lines MixedEndLines(int times) {
    Lines lines;
    for (int i = 0; i < times; ++i)
        for (std::string line : {"ab", "cd", "ef", "", "gh", ""})
            lines.push_back(line == "ab" ? std::string(static_cast<size_t>(i % 7), 'x') + line : line);
    return lines;
}

// Small blocks put every line end across a block boundary somewhere.
const size_t kBlockSizes[] = {1, 2, 3, 5, 64, 1 << 20};

enum class Nul { None, InLastLine, AtLineStart };

struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
    Nul nul = Nul::None;
};

TEST(DescriptionLines, SplitsAtCrLfOrCrLfAndStopsAtNul) {
    const Case cases[] = {
        {"empty", "", {}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR", "a\rb", {"a", "b"}},
        {"LF CR leaves an empty line", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF leaves an empty line", "a\r\r\nb", {"a", "", "b"}},
        {"blank lines", "\n\n", {"", ""}},
        {"NUL ends the text", std::string("a\nb\0c\nd", 7), {"a", "b"}, Nul::InLastLine},
        {"NUL at a line start", std::string("a\n\0b", 4), {"a"}, Nul::AtLineStart},
        {"NUL first", std::string("\0a\n", 3), {}, Nul::AtLineStart},
        {"NUL after a CR, before its LF", std::string("a\r\0\nb", 5), {"a"}, Nul::AtLineStart},
        {"NUL across blocks", std::string(300, 'x') + std::string("\0y", 2), {std::string(300, 'x')}, Nul::InLastLine},
        {"long line", std::string(300, 'x') + "\r\ny", {std::string(300, 'x'), "y"}},
        {"mixed ends", "ab\r\ncd\ref\n\ngh\r\r\nij", {"ab", "cd", "ef", "", "gh", "", "ij"}},
        {"NUL after lines held", std::string("a\nb\nc\nd\0e\n", 10), {"a", "b", "c", "d"}, Nul::InLastLine},
        {"line ends of a long text", MixedEnds(30), MixedEndLines(30)},
        {"NUL deep in a long text", MixedEnds(20) + std::string("tail\0\nx\n", 8), [] {
             Lines lines = MixedEndLines(20);
             lines.push_back("tail");
             return lines;
         }(), Nul::InLastLine},
    };
    for (const Case& c : cases) {
        {
            // As the reading on several threads splits a stretch of whole lines.
            SCOPED_TRACE(std::string(c.name) + ", whole text");
            size_t size = TextBeforeNul(c.bytes.data(), c.bytes.size());
            EXPECT_EQ(size < c.bytes.size(), c.nul != Nul::None);
            Lines lines;
            for (size_t pos = 0; pos < size;) lines.emplace_back(NextWholeLine(c.bytes.data(), size, pos));
            EXPECT_EQ(lines, c.lines);
        }
        for (size_t block : kBlockSizes) {
            SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
            TempDir dir;
            DescriptionLines reader(BytesOfText(dir, c.bytes), block);
            EXPECT_EQ(ReadAll(reader), c.lines);
            DescriptionLines held(BytesOfText(dir, c.bytes), block);
            EXPECT_EQ(ReadHeld(held), c.lines);
            // From the bytes in memory, as the page hands them over.
            DescriptionLines inMemory(c.bytes);
            EXPECT_EQ(ReadHeld(inMemory), c.lines);
            for (DescriptionLines* read : {&reader, &held, &inMemory}) {
                EXPECT_EQ(read->EndedAtNul(), c.nul != Nul::None);
                EXPECT_EQ(read->NulInLastLine(), c.nul == Nul::InLastLine);
            }
        }
    }
}

// Where a stretch of a file is cut: after its whole lines, and at the line starts that part it.
TEST(DescriptionLines, StretchesEndAfterTheirWholeLines) {
    struct Cut {
        const char* name;
        std::string bytes;
        size_t carried, wholeEnd;
    };
    const Cut cuts[] = {
        {"none", "abc", 0, 0},
        {"after the last LF", "a\nb\nc", 0, 4},
        {"a CR last may still have its LF to come", "a\nb\r", 0, 2},
        {"a CR before the last byte ends a line", "a\rb", 0, 2},
        {"CR LF", "a\r\nb", 0, 3},
        {"a line's rest carried on", "abcd", 2, 0},
        {"a carried CR ends its line once a byte follows", "ab\rc", 3, 3},
        {"a carried CR and the LF after it", "a\r\nb", 2, 3},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WholeLinesEnd(c.bytes.data(), c.bytes.size(), c.carried), c.wholeEnd);
    }
    std::string text = "a\r\nbc\rd\ne";
    EXPECT_EQ(LineStartFrom(text.data(), 0, text.size()), 3u);
    // Only an LF is sure to end a line: a CR may be the first half of a CR LF.
    EXPECT_EQ(LineStartFrom(text.data(), 3, text.size()), 8u);
    EXPECT_EQ(LineStartFrom(text.data(), 8, text.size()), text.size());
}

TEST(DescriptionLines, FileThatFitsItsBlockIsClosedAtTheFirstLine) {
    // Sub-networks load while the lines above them are held: thousands of nested files must not
    // hold a descriptor each.
    TempDir dir;
    FileHandle file = OpenText(dir, "a\nb\n");
    int fd = file.Get();
    DescriptionLines reader(BytesOf(std::move(file)), DescriptionBlockSize(4));
    std::string_view line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(ReadAll(reader), Lines{"b"});
}

}  // namespace
