/*
 * Checks settingsFileProblem, which looks at what stands at a path before the settings are saved
 * over it. No value means that the save may go ahead; a text says why the file there must be kept.
 * The tests vary the content, then the kind of path, then the permissions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings_file_check.h"
#include "temp_dir.h"

TEST(SettingsFileCheck, OnlyAMissingOrReadableSettingsFileMayBeReplaced)
{
    struct Case {
        const char* name;
        std::optional<std::string> bytes; // nothing: no file
        std::optional<std::string> problem;
    };
    // One section header is enough to count as settings, even with no keys, while keys without a
    // section are not. The binary case gives its length of 16 because the text would otherwise end
    // at its first zero byte.
    const Case cases[]{
        {"missing", std::nullopt, std::nullopt},
        {"empty", std::string(), std::nullopt},
        {"blank lines", std::string("\r\n \t\n"), std::nullopt},
        {"settings", std::string("[Connection]\r\nServer=a\r\n"), std::nullopt},
        {"lone LF settings", std::string("[Connection]\nPort=8\n"), std::nullopt},
        {"an empty section", std::string("[Anything]"), std::nullopt},
        {"text", std::string("Dear diary,\nno sections here.\n"), std::string("it holds no settings")},
        {"keys without a section", std::string("Server=a\r\nPort=80\r\n"), std::string("it holds no settings")},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), std::string("it holds no settings")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".ini");
        // The missing case writes nothing, while an empty string still makes an empty file.
        if (c.bytes)
            TempDir::write(path, *c.bytes);
        EXPECT_EQ(settingsFileProblem(path), c.problem);
    }
}

TEST(SettingsFileCheck, ADeviceIsKeptWhileFoldersAreLeftToTheSave)
{
    TempDir dir;
    // Reading this device gives no bytes, just like an empty file, which may be replaced; only its
    // kind sets it apart.
    EXPECT_EQ(settingsFileProblem("/dev/null"), std::string("it is not a regular file"));
    // A save cannot replace these, and says so itself.
    EXPECT_EQ(settingsFileProblem(dir.path()), std::nullopt);
    TempDir::write(dir.file("plain"), "x");
    EXPECT_EQ(settingsFileProblem(dir.file("plain/Brackenfold.ini")), std::nullopt);
}

TEST(SettingsFileCheck, AFileThatCannotBeOpenedGivesTheSystemsReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop root";
    TempDir dir;
    const std::string path = dir.file("locked.ini");
    TempDir::write(path, "[Connection]\r\nServer=a\r\n");
    // Mode 0 denies reading even to the owner.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(settingsFileProblem(path), std::string("Permission denied"));
}
