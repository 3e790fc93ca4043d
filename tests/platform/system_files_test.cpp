/*
 * Checks how file names become folders and full paths, on real files in a temporary folder.
 * FolderOfFile is tried from inside that folder, with links and with paths that fail. SystemFiles
 * is given a base folder and must find sub-networks there without the process moving to it.
 */
#include "platform/system_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "load/loader.h"
#include "support/run_vector.h"
#include "support/temp_dir.h"

namespace {

// The folder is told as the current directory would show it had the program changed there:
// absolute, links resolved; what changing there would refuse is refused.
TEST(FolderOfFile, AsChangingThereWouldShowIt) {
    TempDir dir;
    dir.Write("real/n.txt", "");
    dir.Write("plain.txt", "");
    ASSERT_EQ(::symlink((dir.Path() + "/real").c_str(), (dir.Path() + "/link").c_str()), 0);
    // The temporary folder may itself lie behind a link, so the expected paths start from its
    // resolved form. Given a null buffer, realpath allocates the result, which is copied before
    // the free.
    char* resolved = ::realpath(dir.Path().c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    std::string top = resolved;
    std::free(resolved);
    CurrentDir inside(dir.Path());
    struct Case {
        const char* name;
        int error;
        std::string folder;
    };
    // Only the folder has to exist: the first case names a file that was not written. The last two
    // give the errno value and must leave folder empty.
    const Case cases[] = {
        {"n.txt", 0, top},
        {"link/n.txt", 0, top + "/real"},
        {"./link/../real/n.txt", 0, top + "/real"},
        {"missing/n.txt", ENOENT, ""},
        {"plain.txt/n.txt", ENOTDIR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder;
        EXPECT_EQ(FolderOfFile(c.name, folder), c.error);
        EXPECT_EQ(folder, c.folder);
    }
}

// Sub-network files resolve against the base folder wherever the process stands, and messages
// name them from there.
TEST(SystemFiles, ResolveAgainstTheBaseFolder) {
    TempDir dir;
    dir.Write("nets/top.txt", "<net>\n<input id='a'>\n<gate type='inv.txt'>\n<input id='a'>\n<output id='y'>\n"
                              "</gate>\n<output id='y'>\n</net>\n");
    dir.Write("nets/inv.txt", "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='y'>\n"
                              "</gate>\n<output id='y'>\n</net>\n");
    dir.Write("nets/broken.txt", "<net>\n<gate type='nothere.txt'>\n");
    SystemFiles files(dir.Path() + "/nets");
    EXPECT_EQ(files.FullPathOf("/abs.txt"), "/abs.txt");
    EXPECT_EQ(files.FullPathOf("inv.txt"), dir.Path() + "/nets/inv.txt");
    TNet net;
    // The gate's inv.txt is found through the base folder while the current directory stays where
    // it was. The net is a single inverter, hence 0 gives 1 below.
    LoadNet(net, "top.txt", files);
    EXPECT_EQ(RunVector(net, "0"), "1");
    EXPECT_EQ(RunVector(net, "1"), "0");
    TNet broken;
    try {
        LoadNet(broken, "broken.txt", files);
        ADD_FAILURE() << "no error";
    } catch (const EError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file \"" + dir.Path() + "/nets/nothere.txt\". No such file or directory");
    }
}

}  // namespace
