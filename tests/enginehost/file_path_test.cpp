// The settings file's paths as text mean what std::filesystem makes of them, which the
// messages and the files a save touches were built on.
#include "enginehost/file_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace fp = enginehost::file_path;

// The expected texts come from the standard library at run time, so the path table only has to
// hold awkward shapes: empty, root alone, doubled or trailing slashes, dots and hidden names. For
// "a/b/" the parent is "a/b" and the name is empty.
TEST(FilePath, PartsAsStdFilesystemTakesThem) {
    for (const char* path :
         {"",    "a",      "a/b", "a/b/", "a//b", "a/b//", "/",    "///",  "/a",      "//a",
          "/a/", "/a/b/c", ".",   "..",   "./a",  "a/.",   "a/..", "../a", ".hidden", "a/.b.cfg"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fp::parent(path), fs::path(path).parent_path().string());
        EXPECT_EQ(fp::name(path), fs::path(path).filename().string());
        // An absolute tail replaces the path, so "a" with "/abs" gives "/abs"; an empty tail only
        // adds a separator, so "a" gives "a/".
        for (const char* tail : {"x", "x/y", "/abs", ""}) {
            SCOPED_TRACE(tail);
            EXPECT_EQ(fp::joined(path, tail), (fs::path(path) / tail).string());
        }
    }
}

class FilePathFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array and not
        // a literal.
        char name[] = "/tmp/file_path_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string root_;
};

// What create_directories would say of the same folder, as an errno (0: made or there).
int std_error(const std::string& folder) {
    std::error_code ec;
    // The bool result is dropped: it is false for a folder already there, which is no error here.
    fs::create_directories(folder, ec);
    return ec.value();
}

TEST_F(FilePathFolders, MadeOrRefusedAsCreateDirectories) {
    // The same files under each: one side made by create_folders, the other by the library.
    for (const char* side : {"/mine", "/theirs"}) {
        ASSERT_EQ(mkdir((root_ + side).c_str(), 0777), 0);
        ASSERT_EQ(mkdir((root_ + side + "/there").c_str(), 0777), 0);
        std::ofstream(root_ + side + "/file") << "x";
    }
    // The cases share one tree per side and run in order. new2 is not there at first, and that
    // path expects EEXIST where /file/below expects ENOTDIR.
    const struct {
        const char* folder;
        int error;
    } cases[] = {
        {"/there", 0},      {"/there/", 0},           {"/new/deeper/deepest", 0},
        {"/trailing/", 0},  {"/dots/./x/../y", 0},    {"/there/below", 0},
        {"/file", ENOTDIR}, {"/file/below", ENOTDIR}, {"/new2/../file/x", EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string mine = root_ + "/mine" + c.folder;
        const std::string theirs = root_ + "/theirs" + c.folder;
        EXPECT_EQ(fp::create_folders(mine), c.error);
        EXPECT_EQ(std_error(theirs), c.error);
        struct stat st {};
        EXPECT_EQ(stat(mine.c_str(), &st) == 0 && S_ISDIR(st.st_mode), fs::is_directory(theirs));
    }
    EXPECT_EQ(fp::create_folders(""), EINVAL);
}

TEST_F(FilePathFolders, LinksAndEntries) {
    // The link's target does not exist: its text must come back as stored, relative and
    // unresolved.
    ASSERT_EQ(symlink("../elsewhere/x.cfg", (root_ + "/link").c_str()), 0);
    std::ofstream(root_ + "/plain") << "x";
    std::string target;
    EXPECT_TRUE(fp::read_link(root_ + "/link", target));
    EXPECT_EQ(target, "../elsewhere/x.cfg");
    errno = 0;
    EXPECT_FALSE(fp::read_link(root_ + "/plain", target));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(fp::read_link(root_ + "/none", target));
    EXPECT_EQ(errno, ENOENT);

    // Folder order is not fixed, so the names are sorted before comparing.
    auto names = fp::folder_entries(root_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link", "plain"}));
    EXPECT_TRUE(fp::folder_entries(root_ + "/none").empty());
}

}  // namespace
