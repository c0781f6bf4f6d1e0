/*
 * Checks how the place of the settings file is found. gatherSettingsFacts collects facts about
 * real paths, and settingsLocation turns such facts into a path, a folder to make, a start folder
 * for dialogs and an error. The rule is therefore tested on hand-filled facts with made-up paths,
 * and the gathering on a temporary folder. makeSettingsFolder, which creates the folder, is tested
 * last.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings_location.h"
#include "temp_dir.h"

namespace {

using Kind = SettingsFacts::Kind;

// A program in /opt/bf/ run by a user whose home is /home/u.
SettingsFacts facts()
{
    // The flags are left at their defaults, and the cases below count on those being false: one
    // that adjusts nothing stands for a read-only program folder.
    SettingsFacts f;
    f.programDir = "/opt/bf/";
    f.home = "/home/u";
    return f;
}

// Gives the permission bits alone: st_mode also holds the file type, which the mask drops, so a
// folder's 040700 compares as 0700. If stat fails, the test is marked as failed and the zeroed
// struct gives 0.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(SettingsLocation, WithoutTheOptionThePlaceFollowsTheRule)
{
    struct Case {
        const char* name;
        // Changes the base facts in place; a lambda without captures converts to this pointer.
        void (*adjust)(SettingsFacts&);
        // Filled in the order path, folder to make, start folder, error.
        SettingsLocation want;
    };
    // The cases walk down an order of preference: beside the program if the folder or an existing
    // file there is writable, then an absolute XDG_CONFIG_HOME, then .config under HOME, then an
    // error. Dialogs start in the program folder only if that folder itself is writable or HOME
    // gives none, so a writable file in a read-only folder still starts them in /home/u/.
    const Case cases[]{
        {"a writable program folder: beside the program",
         [](SettingsFacts& f) { f.programDirWritable = true; },
         {"/opt/bf/Brackenfold.ini", "", "/opt/bf/", ""}},
        {"a writable file beside the program in a read-only folder",
         [](SettingsFacts& f) { f.programFileExists = f.programFileWritable = true; },
         {"/opt/bf/Brackenfold.ini", "", "/home/u/", ""}},
        {"a read-only file in a read-only folder: the config folder",
         [](SettingsFacts& f) { f.programFileExists = true; },
         {"/home/u/.config/Brackenfold/Brackenfold.ini", "/home/u/.config/Brackenfold/", "/home/u/", ""}},
        {"a read-only program folder: ~/.config",
         [](SettingsFacts&) {},
         {"/home/u/.config/Brackenfold/Brackenfold.ini", "/home/u/.config/Brackenfold/", "/home/u/", ""}},
        {"XDG_CONFIG_HOME wins over HOME",
         [](SettingsFacts& f) { f.xdgConfigHome = "/xdg/conf/"; },
         {"/xdg/conf/Brackenfold/Brackenfold.ini", "/xdg/conf/Brackenfold/", "/home/u/", ""}},
        {"a relative XDG_CONFIG_HOME is passed over",
         [](SettingsFacts& f) { f.xdgConfigHome = "conf"; },
         {"/home/u/.config/Brackenfold/Brackenfold.ini", "/home/u/.config/Brackenfold/", "/home/u/", ""}},
        {"a home with its separator",
         [](SettingsFacts& f) { f.home = "/home/u/"; },
         {"/home/u/.config/Brackenfold/Brackenfold.ini", "/home/u/.config/Brackenfold/", "/home/u/", ""}},
        {"installed: never beside the program, even when root may write there",
         [](SettingsFacts& f) {
             // Every fact that favours the program folder is true, so only the installed flag can
             // send the settings to the home folder.
             f.installed = f.programDirWritable = f.programFileExists = f.programFileWritable = true;
         },
         {"/home/u/.config/Brackenfold/Brackenfold.ini", "/home/u/.config/Brackenfold/", "/home/u/", ""}},
        {"XDG_CONFIG_HOME without HOME: dialogs start in the program folder",
         [](SettingsFacts& f) {
             f.home.clear();
             f.xdgConfigHome = "/xdg";
         },
         {"/xdg/Brackenfold/Brackenfold.ini", "/xdg/Brackenfold/", "/opt/bf/", ""}},
        {"no usable HOME nor XDG_CONFIG_HOME",
         [](SettingsFacts& f) { f.home = "relative"; },
         {"", "", "", "neither XDG_CONFIG_HOME nor HOME names a folder for the settings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFacts f = facts();
        c.adjust(f);
        const SettingsLocation got = settingsLocation(f);
        EXPECT_EQ(got.path, c.want.path);
        EXPECT_EQ(got.folderToMake, c.want.folderToMake);
        EXPECT_EQ(got.startFolder, c.want.startFolder);
        EXPECT_EQ(got.error, c.want.error);
    }
}

TEST(SettingsLocation, TheOptionNamesAFileThatCanBeWritten)
{
    struct Case {
        const char* name;
        Kind kind;
        bool fileWritable, folderExists, folderWritable;
        std::string error;
    };
    // The flags stand for file writable, folder exists and folder writable. An existing file is
    // judged by its own flag: it is accepted in a read-only folder and refused, if read-only, in a
    // writable one. A missing file is judged by its folder. For a folder or a device all flags are
    // true, so the kind alone must refuse it.
    const Case cases[]{
        {"a writable file", Kind::File, true, true, false, ""},
        {"a new file in a writable folder", Kind::Missing, false, true, true, ""},
        {"a read-only file", Kind::File, false, true, true, "the settings file '/w/s.ini' cannot be written"},
        {"a new file in a read-only folder", Kind::Missing, false, true, false,
         "the settings file '/w/s.ini' cannot be written"},
        {"a missing folder", Kind::Missing, false, false, false,
         "the folder of the settings file '/w/s.ini' does not exist"},
        {"a folder", Kind::Folder, true, true, true, "the settings file '/w/s.ini' is a folder"},
        {"a device", Kind::Other, true, true, true, "the settings file '/w/s.ini' is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFacts f = facts();
        f.programDirWritable = true; // the option wins over portable use
        f.settingsFile = "/w/s.ini";
        f.settingsFileKind = c.kind;
        f.settingsFileWritable = c.fileWritable;
        f.settingsFolderExists = c.folderExists;
        f.settingsFolderWritable = c.folderWritable;
        const SettingsLocation got = settingsLocation(f);
        EXPECT_EQ(got.error, c.error);
        // An error leaves both the path and the start folder empty.
        EXPECT_EQ(got.path, c.error.empty() ? "/w/s.ini" : "");
        EXPECT_EQ(got.folderToMake, "");
        EXPECT_EQ(got.startFolder, c.error.empty() ? "/opt/bf/" : "");
    }
}

TEST(SettingsLocation, GatheredFactsDescribeTheRealFolders)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("app").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0700), 0);
    TempDir::write(dir.file("app/Brackenfold.ini"), "");

    // The program folder comes without its separator and the second argument with one. They must
    // still match, which sets installed, and programDir gains the separator.
    const SettingsFacts f = gatherSettingsFacts(dir.file("app"), dir.file("app/"), dir.file("data/s.ini"));
    EXPECT_EQ(f.programDir, dir.file("app/"));
    EXPECT_TRUE(f.programDirWritable);
    EXPECT_TRUE(f.programFileExists);
    EXPECT_TRUE(f.programFileWritable);
    EXPECT_TRUE(f.installed);
    EXPECT_EQ(f.settingsFile, dir.file("data/s.ini"));
    // s.ini was never written, but its folder data exists.
    EXPECT_EQ(f.settingsFileKind, Kind::Missing);
    EXPECT_TRUE(f.settingsFolderExists);
    EXPECT_TRUE(f.settingsFolderWritable);

    const SettingsFacts g = gatherSettingsFacts(dir.file("data/"), "/nonexistent/bin", dir.file("app"));
    EXPECT_FALSE(g.installed);
    EXPECT_FALSE(g.programFileExists);
    EXPECT_EQ(g.settingsFileKind, Kind::Folder);

    // An empty second argument must not match the program folder.
    const SettingsFacts h = gatherSettingsFacts(dir.file("data/"), "", dir.file("none/s.ini"));
    EXPECT_FALSE(h.installed);
    EXPECT_FALSE(h.settingsFolderExists);
}

TEST(SettingsLocation, ARelativeOptionIsTakenFromTheCurrentFolder)
{
    TempDir dir;
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const SettingsFacts f = gatherSettingsFacts("/", "", std::string("mine.ini"));
    // Go back before checking anything: the current folder belongs to the whole process, and a
    // failed ASSERT leaves the test at once, which would strand later tests in the temporary
    // folder.
    ASSERT_EQ(::chdir(before), 0);
    // The temporary folder may be reached through a link; compare the name only.
    ASSERT_TRUE(f.settingsFile.has_value());
    EXPECT_EQ(f.settingsFile->front(), '/');
    EXPECT_EQ(f.settingsFile->substr(f.settingsFile->size() - 9), "/mine.ini");
    EXPECT_TRUE(f.settingsFolderExists);
}

TEST(SettingsLocation, TheFolderIsMadeForItsOwnerOnly)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("kept").c_str(), 0755), 0);
    // Missing folders above it are made too, owner-only; one that is there keeps its rights.
    EXPECT_EQ(makeSettingsFolder(dir.file("kept/conf/Brackenfold/")), "");
    EXPECT_EQ(modeOf(dir.file("kept/conf/Brackenfold")), 0700u);
    EXPECT_EQ(modeOf(dir.file("kept/conf")), 0700u);
    EXPECT_EQ(modeOf(dir.file("kept")), 0755u);
    // Again: nothing to do, no error.
    EXPECT_EQ(makeSettingsFolder(dir.file("kept/conf/Brackenfold/")), "");

    TempDir::write(dir.file("plain"), "x");
    // Here the folder asked for is itself a plain file, and the message repeats the name with its
    // separator. One level deeper, the folder that cannot be made is named without it.
    EXPECT_EQ(makeSettingsFolder(dir.file("plain/")),
              "cannot make the folder '" + dir.file("plain/") + "': Not a directory");
    EXPECT_EQ(makeSettingsFolder(dir.file("plain/Brackenfold/")),
              "cannot make the folder '" + dir.file("plain/Brackenfold") + "': Not a directory");
}
