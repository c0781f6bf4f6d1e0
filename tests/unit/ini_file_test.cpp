/*
 * Checks IniFile from parsing through lookups and edits to saving, mostly by comparing its whole
 * serialized text or a file read back from disk. Construction loads the path and treats an
 * unreadable one as empty, edits change the object in memory, and updateFile reports the outcome
 * of saving as a Result. Parser tests use setText and need no disk, while file tests work in
 * temporary folders and also list the folder afterwards, so that leftover files are noticed. The
 * failure tests require both an error and an unchanged old file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_size_limit.h"
#include "read_only_folder.h"
#include "settings/ini_file.h"
#include "temp_dir.h"

namespace {

IniFile fromText(const std::string& text)
{
    // The empty path loads nothing, so the sections come from the text alone.
    IniFile ini("");
    ini.setText(text);
    return ini;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory iteration has no specified order, so sorting makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    // EXPECT is needed because ASSERT returns without a value and cannot be used in a function
    // returning mode_t. If stat fails, the zeroed struct yields mode 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so a
    // regular file with mode 0600 compares equal to 0600.
    return st.st_mode & 07777;
}

} // namespace

TEST(IniFile, NoFileFolderOrUnreadableFileIsEmpty)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("folder.ini").c_str(), 0700), 0);
    // The cases are an absent file, a folder with a file-like name, the temporary folder itself, a
    // file below an absent folder, and no path. Each must act as an empty file, yet still report
    // the path it was given.
    for (const std::string& path :
         {dir.file("missing.ini"), dir.file("folder.ini"), dir.path(), dir.file("missing/below.ini"), std::string()}) {
        SCOPED_TRACE(path);
        const IniFile ini(path);
        EXPECT_TRUE(ini.sections().empty());
        EXPECT_EQ(ini.readString("Connection", "Server", "fallback"), "fallback");
        EXPECT_EQ(ini.readInteger("Connection", "Port", 80), 80);
        EXPECT_EQ(ini.path(), path);
    }
    // Root can read a file whatever its permission bits, so mode 0 proves nothing there.
    if (::geteuid() != 0) {
        TempDir::write(dir.file("locked.ini"), "[A]\r\nk=v\r\n");
        ASSERT_EQ(::chmod(dir.file("locked.ini").c_str(), 0), 0);
        EXPECT_TRUE(IniFile(dir.file("locked.ini")).sections().empty());
    }
}

TEST(IniFile, ReadsTheFileWhenMade)
{
    TempDir dir;
    TempDir::write(dir.file("a.ini"), "[Connection]\r\nServer=example\r\nPort=8080\r\n");
    const IniFile ini(dir.file("a.ini"));
    EXPECT_EQ(ini.readString("Connection", "Server", ""), "example");
    EXPECT_EQ(ini.readInteger("Connection", "Port", 80), 8080);
}

TEST(IniFile, EveryKindOfLineEndReadsTheSame)
{
    // This is both the first input and the expected output for all five. The others use LF alone,
    // CR alone, mixed endings without a final one, and blank lines, which vanish when the text is
    // written out.
    const std::string crlf = "[A]\r\nk=v\r\nempty=\r\n[B]\r\nx=1\r\n";
    for (const std::string& text :
         {crlf, std::string("[A]\nk=v\nempty=\n[B]\nx=1\n"), std::string("[A]\rk=v\rempty=\r[B]\rx=1\r"),
          std::string("[A]\r\nk=v\nempty=\r[B]\r\nx=1"),
          std::string("\r\n\r\n[A]\n\nk=v\r\rempty=\n[B]\r\n\r\nx=1\r\n\r\n")}) {
        SCOPED_TRACE(text);
        const IniFile ini = fromText(text);
        EXPECT_EQ(ini.text(), crlf);
    }
}

TEST(IniFile, ValuesAreKeptExactly)
{
    // A line splits at its first equals sign, so "equals=a=b=c" gives the key "equals" and the
    // value "a=b=c". Nothing after that sign is trimmed, unquoted or taken as a comment or section
    // header.
    const IniFile ini = fromText("[S]\r\n"
                                 "spaces=  two before, two after  \r\n"
                                 "quoted=\"in quotes\"\r\n"
                                 "single='x'\r\n"
                                 "equals=a=b=c\r\n"
                                 "semicolon=;not a note\r\n"
                                 "bracket=[S]\r\n"
                                 "empty=\r\n"
                                 "tab=\t\r\n");
    EXPECT_EQ(ini.readString("S", "spaces", ""), "  two before, two after  ");
    EXPECT_EQ(ini.readString("S", "quoted", ""), "\"in quotes\"");
    EXPECT_EQ(ini.readString("S", "single", ""), "'x'");
    EXPECT_EQ(ini.readString("S", "equals", ""), "a=b=c");
    EXPECT_EQ(ini.readString("S", "semicolon", ""), ";not a note");
    EXPECT_EQ(ini.readString("S", "bracket", ""), "[S]");
    // A key that is present with an empty value yields that empty value; the fallback is for
    // absent keys.
    EXPECT_EQ(ini.readString("S", "empty", "fallback"), "");
    EXPECT_EQ(ini.readString("S", "tab", ""), "\t");
    EXPECT_EQ(ini.value("S", "missing"), std::nullopt);
}

TEST(IniFile, NamesMatchWithoutRegardToAsciiCase)
{
    IniFile ini = fromText("[Connection]\r\nServer=a\r\n");
    EXPECT_EQ(ini.readString("CONNECTION", "server", ""), "a");
    ini.writeString("connection", "SERVER", "b");
    // The names keep their first spelling; the value is replaced in place.
    EXPECT_EQ(ini.text(), "[Connection]\r\nServer=b\r\n");
    ini.eraseSection("CONNECTION");
    EXPECT_EQ(ini.text(), "");
}

TEST(IniFile, OrderOfSectionsAndKeysIsTheOrderFirstWritten)
{
    IniFile ini("");
    ini.writeString("B", "z", "1");
    ini.writeString("A", "y", "2");
    ini.writeString("B", "a", "3");
    ini.writeInteger("A", "n", -42);
    // Rewriting z changes its value from 1 to 4 but keeps it ahead of a.
    ini.writeString("B", "z", "4");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(ini.keys("B"), (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(ini.text(), "[B]\r\nz=4\r\na=3\r\n[A]\r\ny=2\r\nn=-42\r\n");
    ini.eraseSection("B");
    // Erasing forgets the section's position, so B is recreated after A. An empty value still
    // writes its key.
    ini.writeString("B", "new", "");
    EXPECT_EQ(ini.text(), "[A]\r\ny=2\r\nn=-42\r\n[B]\r\nnew=\r\n");
    ini.eraseSection("absent");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"A", "B"}));
}

TEST(IniFile, ReadingIntegers)
{
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    // The fallback is 99, so an expected 99 means the value was refused. A sign and leading zeros
    // are accepted, but the whole value must be a decimal number within 32 bits: 2147483647 passes
    // and 2147483648 does not. Spaces, quotes and trailing characters are refused, not skipped.
    const Case cases[] = {
        {"12", 12},
        {"-5", -5},
        {"0", 0},
        {"+7", 7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 99},
        {"99999999999999999999", 99},
        {"", 99},
        {"abc", 99},
        {" 12", 99},
        {"12 ", 99},
        {"0x10", 99},
        {"1e3", 99},
        {"\"5\"", 99},
        {"-", 99},
        {"1.5", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const IniFile ini = fromText(std::string("[S]\r\nk=") + c.value + "\r\n");
        EXPECT_EQ(ini.readInteger("S", "k", 99), c.expected);
    }
    EXPECT_EQ(fromText("").readInteger("S", "k", -1), -1);
}

TEST(IniFile, ALineBreakInAValueCannotBreakTheFile)
{
    IniFile ini("");
    // A value is cut at its first CR or LF. Here only "first" is stored, so the rest cannot become
    // a section header or a key when the text is parsed again.
    ini.writeString("S", "a", "first\r\n[Evil]\r\nk=v");
    ini.writeString("S", "b", "one\ntwo");
    ini.writeString("S", "c", "one\rtwo");
    // The break comes first, so nothing is left and d is stored as an empty value.
    ini.writeString("S", "d", "\nall gone");
    EXPECT_EQ(ini.text(), "[S]\r\na=first\r\nb=one\r\nc=one\r\nd=\r\n");
    EXPECT_EQ(fromText(ini.text()).sections(), (std::vector<std::string>{"S"}));
}

TEST(IniFile, OddLinesOfAHandMadeFile)
{
    // Lines before any header and lines without an equals sign are dropped. The first of two equal
    // keys wins, and an empty key is a valid one. A header may lack its bracket or have words
    // after it, so "[A] trailing words" returns to the existing A and "later" lands there.
    const IniFile ini = fromText("before=any section\r\n"
                                 "[A]\r\n"
                                 "no equals sign\r\n"
                                 "k=first\r\n"
                                 "k=second\r\n"
                                 "=empty key\r\n"
                                 "[Unclosed\r\n"
                                 "u=1\r\n"
                                 "[A] trailing words\r\n"
                                 "later=2\r\n");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"A", "Unclosed"}));
    EXPECT_EQ(ini.readString("A", "k", ""), "first");
    EXPECT_EQ(ini.readString("A", "", "x"), "empty key");
    EXPECT_EQ(ini.readString("A", "later", ""), "2");
    EXPECT_EQ(ini.readString("Unclosed", "u", ""), "1");
    EXPECT_EQ(ini.readString("", "before", "none"), "none");
}

TEST(IniFile, EveryByteButLineBreaksSurvivesTheFile)
{
    TempDir dir;
    std::string all;
    // The counter is an int because an unsigned char would wrap before reaching 256. The string
    // holds 254 bytes, including a NUL, so code that treated the value as a C string would cut it
    // short at once.
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all += static_cast<char>(b);
    const std::string longValue(1 << 20, 'x');
    {
        IniFile ini(dir.file("b.ini"));
        ini.writeString("S", "all", all);
        ini.writeString("S", "long", longValue);
        ini.writeString("S", "empty", "");
        ASSERT_TRUE(ini.updateFile().ok());
    }
    // A second object has to load from disk, so these checks cannot be met by values still held in
    // the writer's memory.
    const IniFile back(dir.file("b.ini"));
    EXPECT_EQ(back.readString("S", "all", ""), all);
    EXPECT_EQ(back.readString("S", "long", ""), longValue);
    EXPECT_EQ(back.readString("S", "empty", "x"), "");
}

TEST(IniFile, UpdateFileWritesTheTextOwnerOnlyAndLeavesNothingElse)
{
    TempDir dir;
    const std::string path = dir.file("Brackenfold.ini");
    TempDir::write(path, "[Old]\r\nk=v\r\n");
    // Starting from 0644 shows that saving narrows the mode of an existing file to 0600 and does
    // not carry the old one over.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    IniFile ini(path);
    ini.eraseSection("Old");
    ini.writeString("New", "key", "value");
    ASSERT_TRUE(ini.updateFile().ok());
    EXPECT_EQ(TempDir::read(path), "[New]\r\nkey=value\r\n");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"Brackenfold.ini"}));

    // A first write creates the file, owner only as well.
    const std::string fresh = dir.file("fresh.ini");
    IniFile created(fresh);
    created.writeString("A", "b", "c");
    // With a mask of zero no permission bits are removed by the process, so the 0600 seen below
    // must come from updateFile itself. The result is stored and the mask restored before
    // asserting, since a failed ASSERT would return early and leave the mask at zero.
    const mode_t oldMask = ::umask(0);
    const Result<void> saved = created.updateFile();
    ::umask(oldMask);
    ASSERT_TRUE(saved.ok()) << saved.error().reason;
    EXPECT_EQ(TempDir::read(fresh), "[A]\r\nb=c\r\n");
    EXPECT_EQ(modeOf(fresh), 0600u);
}

TEST(IniFile, AFailedWriteIsAnErrorAndLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string path = dir.file("Brackenfold.ini");
    const std::string old = "[Old]\r\nk=v\r\n";
    TempDir::write(path, old);
    IniFile ini(path);
    // The old text is 12 bytes and fits under the limit of 16 set below; the added value pushes
    // the new text far past it, so the write must fail.
    ini.writeString("Old", "more", std::string(4096, 'x'));
    // Declared outside the block so that the result can be examined once the limit is gone.
    Result<void> saved;
    {
        // Nothing is asserted while the limit stands: a report written to a file would fail too.
        const FileSizeLimit limit(16);
        saved = ini.updateFile();
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "Unable to write to " + path);
    EXPECT_EQ(saved.error().reason, std::strerror(EFBIG));
    EXPECT_EQ(TempDir::read(path), old);
    // The single entry shows that a failed save leaves no partial file beside the old one.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"Brackenfold.ini"}));
}

TEST(IniFile, AnImpossiblePathGivesTheMessageWithThePath)
{
    TempDir dir;
    TempDir::write(dir.file("plain"), "not a folder");
    ASSERT_EQ(::mkdir(dir.file("folder.ini").c_str(), 0700), 0);
    // The parent is a plain file, the parent is absent, or the target is itself a folder. The
    // system's reason differs between them, so only its presence is checked, while the message is
    // fixed.
    for (const std::string& path :
         {dir.file("plain/Brackenfold.ini"), dir.file("missing/Brackenfold.ini"), dir.file("folder.ini")}) {
        SCOPED_TRACE(path);
        IniFile ini(path);
        ini.writeString("A", "b", "c");
        const Result<void> saved = ini.updateFile();
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, "Unable to write to " + path);
        EXPECT_FALSE(saved.error().reason.empty());
    }
    EXPECT_EQ(TempDir::read(dir.file("plain")), "not a folder");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.ini")));
    // No missing parent was created and no stray file was left behind.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"folder.ini", "plain"}));
}

TEST(IniFile, AFolderThatCannotBeWrittenKeepsItsFile)
{
    const ReadOnlyFolder folder("Brackenfold.ini", "[Old]\r\n");
    // The skip comes before any write because the test means nothing if the folder still accepts
    // files.
    if (!folder.usable())
        GTEST_SKIP() << "no read-only folder can stop root here";
    const std::string path = folder.file("Brackenfold.ini");
    IniFile ini(path);
    ini.writeString("A", "b", "c");
    const Result<void> saved = ini.updateFile();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "Unable to write to " + path);
    EXPECT_EQ(saved.error().reason, folder.reason());
    EXPECT_EQ(TempDir::read(path), "[Old]\r\n");
}
