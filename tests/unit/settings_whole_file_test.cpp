// Replacing a file as a whole: all the new bytes or the old file untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <climits>
#include <unistd.h>

#include "file_size_limit.h"
#include "read_only_folder.h"
#include "settings/whole_file.h"
#include "temp_dir.h"
#include "test_data.h"

namespace {

// Directory iteration has no set order, so the names are sorted. That lets a test compare the
// whole list with one expected vector, and an extra file left beside the target makes the
// comparison fail.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs in another current folder, and comes back.
class InFolder {
public:
    explicit InFolder(const std::string& folder)
    {
        // The first character of previous_ doubles as the success flag. If getcwd fails, chdir is
        // not tried; if chdir fails, the saved path is wiped, so entered() reports false and the
        // destructor has nothing to undo.
        if (::getcwd(previous_, sizeof previous_) == nullptr || ::chdir(folder.c_str()) != 0)
            previous_[0] = '\0';
    }
    ~InFolder()
    {
        // The current folder belongs to the whole process, so a failed return would affect later
        // tests too. It is recorded as a non-fatal failure, which a destructor can do without
        // throwing.
        if (previous_[0] != '\0' && ::chdir(previous_) != 0)
            ADD_FAILURE() << "cannot return to " << previous_;
    }
    bool entered() const { return previous_[0] != '\0'; }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    char previous_[PATH_MAX] = {};
};

} // namespace

TEST(ReplaceWholeFile, TheNewBytesTakeTheOldFilesPlace)
{
    TempDir dir;
    const std::string path = dir.file("s.ini");
    TempDir::write(path, std::string(10000, 'o'));
    const std::string bytes = patternBytes(70000, 3);
    const Result<void> replaced = replaceWholeFile(path, bytes);
    ASSERT_TRUE(replaced.ok()) << replaced.error().reason;
    EXPECT_TRUE(TempDir::read(path) == bytes);
    // Empty content is a valid replacement: the file stays in the folder with a length of zero.
    ASSERT_TRUE(replaceWholeFile(path, "").ok());
    EXPECT_EQ(TempDir::read(path), "");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"s.ini"}));
}

TEST(ReplaceWholeFile, ANameWithoutFolderIsInTheCurrentFolder)
{
    TempDir dir;
    // Declared after dir, so it is destroyed first: the process steps out of the folder before the
    // TempDir goes away.
    const InFolder in(dir.path());
    ASSERT_TRUE(in.entered());
    const Result<void> replaced = replaceWholeFile("bare.ini", "[A]\r\n");
    ASSERT_TRUE(replaced.ok()) << replaced.error().reason;
    EXPECT_EQ(TempDir::read(dir.file("bare.ini")), "[A]\r\n");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"bare.ini"}));
}

TEST(ReplaceWholeFile, AReadOnlyFolderGivesTheMessageAndTheReason)
{
    const ReadOnlyFolder folder("s.ini", "[Old]\r\n");
    if (!folder.usable())
        GTEST_SKIP() << "no read-only folder can stop root here";
    const std::string path = folder.file("s.ini");
    const Result<void> replaced = replaceWholeFile(path, "[New]\r\n");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().message, "Unable to write to " + path);
    EXPECT_EQ(replaced.error().reason, folder.reason());
    EXPECT_EQ(TempDir::read(path), "[Old]\r\n");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"s.ini"}));
}

TEST(ReplaceWholeFile, AWriteThatFailsLeavesTheOldFileAndNoNewOne)
{
    TempDir dir;
    const std::string path = dir.file("s.ini");
    TempDir::write(path, "[Old]\r\n");
    // Lives outside the inner block so that the outcome can be examined after the limit has been
    // lifted.
    Result<void> replaced;
    {
        // Nothing is asserted while the limit stands: a report written to a file would fail too.
        const FileSizeLimit limit(16);
        // 4096 bytes against a limit of 16 makes the write fail with EFBIG, the reason expected
        // below.
        replaced = replaceWholeFile(path, std::string(4096, 'x'));
    }
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().message, "Unable to write to " + path);
    EXPECT_EQ(replaced.error().reason, std::strerror(EFBIG));
    EXPECT_EQ(TempDir::read(path), "[Old]\r\n");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"s.ini"}));
}

TEST(ReplaceWholeFile, NamesThatNameNoFileAreRefused)
{
    TempDir dir;
    TempDir::write(dir.file("plain"), "x");
    // Each reason is an errno value, compared through strerror. The zero byte is appended as a
    // one-character string, because a plain literal would end there. A folder that does not exist
    // gives ENOENT, while a plain file used as a folder gives ENOTDIR.
    const struct {
        std::string path;
        int reason;
    } cases[] = {
        {"", ENOENT},
        {dir.file("plain") + std::string(1, '\0') + "x", ENOENT}, // not cut short at the zero byte
        {dir.file("missing/s.ini"), ENOENT},
        {dir.file("plain/s.ini"), ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<void> replaced = replaceWholeFile(c.path, "[A]\r\n");
        ASSERT_FALSE(replaced.ok());
        EXPECT_EQ(replaced.error().message, "Unable to write to " + c.path);
        EXPECT_EQ(replaced.error().reason, std::strerror(c.reason));
    }
    // Had the name with the zero byte been cut short, it would have named this file and its
    // content would now be "[A]".
    EXPECT_EQ(TempDir::read(dir.file("plain")), "x");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"plain"}));
}
