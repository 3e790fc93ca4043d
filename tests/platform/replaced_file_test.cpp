#include "platform/replaced_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace {

// Every entry of the folder, a file with its bytes and a folder as "<folder>".
std::map<std::string, std::string> Contents(const TempDir& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string& bytes = found[entry.path().filename().string()];
        if (entry.is_directory()) {
            bytes = "<folder>";
            continue;
        }
        std::ostringstream text;
        text << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        bytes = text.str();
    }
    return found;
}

void Put(ReplacedFile& file, const std::string& bytes) {
    ASSERT_EQ(::write(file.Fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(ReplacedFilesTest, AllTakeTheirNamesTogether) {
    TempDir dir;
    dir.Write("a.txt", "earlier a\n");
    {
        ReplacedFiles files;
        Put(files.Add(dir.Path() + "/a.txt"), "a\n");
        Put(files.Add(dir.Path() + "/b.txt"), "b\n");
        EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"a.txt", "earlier a\n"}}));
        files.Commit();
    }
    EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"a.txt", "a\n"}, {"b.txt", "b\n"}}));
}

TEST(ReplacedFilesTest, NoneTakesItsNameWithoutCommit) {
    TempDir dir;
    dir.Write("a.txt", "earlier a\n");
    {
        ReplacedFiles files;
        Put(files.Add(dir.Path() + "/a.txt"), "a\n");
        Put(files.Add(dir.Path() + "/b.txt"), "b\n");
    }
    EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"a.txt", "earlier a\n"}}));
}

// The last target has become a folder by the time the files are renamed: the two renamed before
// it are put back, the earlier file as it was and the new one gone.
TEST(ReplacedFilesTest, ARenameThatFailsPutsBackTheOnesBeforeIt) {
    TempDir dir;
    dir.Write("a.txt", "earlier a\n");
    {
        ReplacedFiles files;
        Put(files.Add(dir.Path() + "/a.txt"), "a\n");
        Put(files.Add(dir.Path() + "/b.txt"), "b\n");
        Put(files.Add(dir.Path() + "/c"), "c\n");
        dir.Write("c/inside", "");
        try {
            files.Commit();
            ADD_FAILURE() << "the rename over a folder succeeded";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Message(), "File access denied");
            EXPECT_EQ(files.Failed(), dir.Path() + "/c");
        }
    }
    EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"a.txt", "earlier a\n"}, {"c", "<folder>"}}));
}

}  // namespace

// Bytes that wait under a .part name can be written by whoever opens that name; the target takes
// them at the commit, and without one neither they nor the name stay behind.
TEST(ReplacedFileTest, PartNameIsWrittenByNameAndGoesAwayWithoutCommit) {
    for (bool commit : {true, false}) {
        TempDir dir;
        dir.Write("out.txt", "earlier\n");
        {
            ReplacedFile file(dir.Path() + "/out.txt", WaitingName::Part);
            std::string waiting = file.Waiting();
            std::string base = std::filesystem::path(waiting).filename().string();
            EXPECT_EQ(std::filesystem::path(waiting).parent_path(), std::filesystem::path(dir.Path()));
            EXPECT_EQ(base.rfind(".out.txt.", 0), 0u) << base;
            EXPECT_EQ(base.substr(base.size() - 5), ".part") << base;
            std::ofstream(waiting, std::ios::binary | std::ios::in) << "by name\n";
            EXPECT_EQ(Contents(dir),
                      (std::map<std::string, std::string>{{"out.txt", "earlier\n"}, {base, "by name\n"}}));
            if (commit) file.Commit();
        }
        EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"out.txt", commit ? "by name\n" : "earlier\n"}}));
    }
}
