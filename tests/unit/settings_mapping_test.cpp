/*
 * Checks how Settings are turned into ini text by writeSettings and back by readSettings, along
 * with the combo and memo helpers that store lists and multi-line texts. Many tests stay in
 * memory, with an IniFile that has an empty path and is filled by setText or by a write. Those
 * about the file itself call updateFile and then read it from a temporary folder. Hand-made and
 * random texts cover what a save would not produce: missing keys, odd numbers and counts out of
 * range.
 */
#include <gtest/gtest.h>

#include "test_data.h"

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "settings/stored_controls.h"
#include "temp_dir.h"

namespace {

// Parses hand-made text in memory; the empty path names no file.
IniFile fromText(const std::string& text)
{
    IniFile ini("");
    ini.setText(text);
    return ini;
}

// The sizes must match before the loop, which indexes both vectors by the length of the first. A
// failed ASSERT returns from this helper only, so the caller carries on with its other
// comparisons.
void expectSameHeader(const std::vector<Hee>& a, const std::vector<Hee>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].Name, b[i].Name);
        EXPECT_EQ(a[i].Value, b[i].Value);
        EXPECT_EQ(a[i].Include, b[i].Include);
    }
}

// Compares field by field, so that a failure names the field. A field without a line here can be
// lost in a round trip unnoticed: tls, protocol, proxy and the client certificate and key are not
// compared here and have their own tests below.
void expectSameSettings(const Settings& a, const Settings& b)
{
    EXPECT_EQ(a.server, b.server);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(a.params, b.params);
    EXPECT_EQ(a.useParams, b.useParams);
    EXPECT_EQ(a.http, b.http);
    expectSameHeader(a.header, b.header);
    EXPECT_EQ(a.content, b.content);
    EXPECT_EQ(a.use, b.use);
    EXPECT_EQ(a.useFile, b.useFile);
    EXPECT_EQ(a.contentFile, b.contentFile);
    EXPECT_EQ(a.request, b.request);
    EXPECT_EQ(a.find, b.find);
    EXPECT_EQ(a.findCaseSensitive, b.findCaseSensitive);
    EXPECT_EQ(a.initialDir, b.initialDir);
    EXPECT_EQ(a.autoWait, b.autoWait);
    EXPECT_EQ(a.window, b.window);
    EXPECT_EQ(a.zoom, b.zoom);
}

std::string exampleFor(const std::string& dir)
{
    return settingsExampleFile(dir);
}

// The same values that the example file holds as text. One test writes these and compares the
// bytes, another reads the text and compares the fields, so the two must change together. The
// folder is a parameter because it is stored as InitialDir.
Settings exampleSettings(const std::string& dir)
{
    Settings s;
    s.server = {"192.0.2.10", {"192.0.2.10", "198.51.100.7"}};
    s.port = 80;
    s.method = "POST";
    s.file = {"/form", {"/form", "/"}};
    s.params = {"", {}};
    s.useParams = false;
    s.http = "HTTP/1.1";
    s.header = {{"Host", "192.0.2.10", 1}, {"User-Agent", "Brackenfold", 0}, {"Content-Length", "12", 1}};
    // 5 + 2 + 5 = 12 bytes, the Content-Length given above.
    s.content = "hello\r\nworld";
    s.use = true;
    s.useFile = false;
    s.contentFile = "";
    // User-Agent is missing here because its Include is 0.
    s.request = "POST /form HTTP/1.1\r\nHost: 192.0.2.10\r\nContent-Length: 12\r\n\r\nhello\r\nworld";
    s.find = {"Content-Length", {"Content-Length"}};
    s.findCaseSensitive = false;
    s.initialDir = dir;
    s.autoWait = 1000;
    return s;
}

// Every input away from its default, with the bytes a single-line value can hold.
Settings unusualSettings()
{
    // 253 different bytes: CR and LF are left out because either would end the line in the file.
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            bytes += static_cast<char>(b);
    Settings s;
    // Thirty entries, the most that reading gives for this list; the forty header lines below fill
    // their table in the same way.
    for (int i = 0; i < 30; ++i)
        s.server.items.push_back("host" + std::to_string(i));
    // The blanks at both ends belong to the value and must not be trimmed; the same goes for the
    // quotes and the trailing blank further down.
    s.server.text = " spaced host ";
    // No usable port, yet it must come back as it is: reading does not check the range.
    s.port = -65536;
    s.method = bytes;
    s.file = {"\"quoted\"", {"/a=b", "[Header]", "/\xa0"}};
    s.params = {"x=1&y=2", {"x=1&y=2", ";note"}};
    s.useParams = true;
    s.http = "HTTP/9.9 ";
    for (int i = 0; i < 40; ++i)
        s.header.push_back(
            {"Name" + std::to_string(i), i == 3 ? bytes : "v=" + std::to_string(i), i % 3 == 0 ? 7 : i % 2});
    // A line without a name or a value must keep its place in the table.
    s.header[5].Name = "";
    s.header[6].Value = "";
    // Breaks at the start and the end, and blanks before a break, are what a line-by-line store
    // could easily lose.
    s.content = "\r\n\r\nline with trailing blanks  \r\n\r\n" + bytes + "\r\n";
    s.use = false;
    s.useFile = true;
    s.contentFile = "/tmp/some file \xc3\xa9 \xd0\x96 \xe6\x95\xb0.bin"; // UTF-8: é, Ж, 数
    s.request = "GET / HTTP/1.1\r\n\r\n";
    // The last entry is not valid UTF-8 and must still come back byte for byte; only values that
    // name files are converted from Latin-1.
    s.find = {"", {"needle", "\xe4\xf6\xfc"}};
    s.findCaseSensitive = true;
    s.initialDir = "/home/user/folder with = sign/";
    s.autoWait = -1;
    s.window = WindowPlace{-1920, -8, 1600, 1000, true};
    // The limit itself must be accepted when read back.
    s.zoom = kMinZoomSteps;
    return s;
}

} // namespace

TEST(SettingsFile, SavedExampleEqualsTheDocumentedFileByteForByte)
{
    TempDir dir;
    const std::string path = dir.file("Brackenfold.ini");
    IniFile ini(path);
    writeSettings(ini, exampleSettings(dir.path()));
    ASSERT_TRUE(ini.updateFile().ok());
    // Comparing bytes also fixes the order of sections and keys and the kind of line break, which
    // reading the file back would not show.
    EXPECT_EQ(TempDir::read(path), exampleFor(dir.path()));
}

TEST(SettingsFile, ExampleReadsBackAsItsInputs)
{
    const IniFile ini = fromText(exampleFor("/x/"));
    // The program folder differs from the stored one, so getting /x/ shows that InitialDir was
    // read and not filled in by default.
    expectSameSettings(readSettings(ini, "/app/"), exampleSettings("/x/"));
}

TEST(SettingsFile, NoFileGivesTheDefaults)
{
    // Of the values checked here, only Port, Use, InitialDir and AutoWait default to something
    // other than empty or off.
    const Settings s = readSettings(IniFile(""), "/app/");
    EXPECT_EQ(s.server, ComboValue{});
    EXPECT_EQ(s.port, 80);
    EXPECT_EQ(s.method, "");
    EXPECT_EQ(s.file, ComboValue{});
    EXPECT_EQ(s.params, ComboValue{});
    EXPECT_FALSE(s.useParams);
    EXPECT_EQ(s.http, "");
    EXPECT_TRUE(s.header.empty());
    EXPECT_EQ(s.content, "");
    EXPECT_TRUE(s.use);
    EXPECT_FALSE(s.useFile);
    EXPECT_EQ(s.contentFile, "");
    EXPECT_EQ(s.request, "");
    EXPECT_EQ(s.find, ComboValue{});
    EXPECT_FALSE(s.findCaseSensitive);
    EXPECT_EQ(s.initialDir, "/app/");
    EXPECT_EQ(s.autoWait, 1000);
}

TEST(SettingsFile, EveryValueReadsBackUnchanged)
{
    TempDir dir;
    const Settings original = unusualSettings();
    {
        // This object ends with the block, so the values read below come from the file on disk.
        IniFile ini(dir.file("Brackenfold.ini"));
        writeSettings(ini, original);
        ASSERT_TRUE(ini.updateFile().ok());
    }
    const Settings back = readSettings(IniFile(dir.file("Brackenfold.ini")), "/app/");
    expectSameSettings(back, original);

    // And again: what was read writes the same file.
    IniFile again(dir.file("again.ini"));
    writeSettings(again, back);
    ASSERT_TRUE(again.updateFile().ok());
    EXPECT_EQ(TempDir::read(dir.file("again.ini")), TempDir::read(dir.file("Brackenfold.ini")));
}

TEST(SettingsFile, SaveErasesEverythingElse)
{
    // The example has two server entries, so writing it touches Server0 and Server1 only. A
    // Server7 left behind would come back as a third entry, because reading a list passes over
    // gaps.
    IniFile ini = fromText("[Mine]\r\nkey=1\r\n"
                           "[Connection]\r\nServer=old\r\nServer7=stale\r\nExtra=x\r\n"
                           "[Response]\r\nAutoWait=5\r\n");
    writeSettings(ini, exampleSettings("/d/"));
    EXPECT_EQ(ini.text(), exampleFor("/d/"));
}

TEST(SettingsFile, FlagsAndIntegersFromAHandMadeFile)
{
    // 7 and -1 both switch a flag on. What is not a whole number gives the default: abc leaves the
    // port at 80, and x leaves Include at 0. The blank before the 1 of FindCaseSensitive is enough
    // to spoil that number.
    const Settings s = readSettings(fromText("[Connection]\r\nPort=abc\r\n"
                                             "[InitialRequestLine]\r\nUseParams=7\r\n"
                                             "[Header]\r\nLines=2\r\nLine0Include=7\r\nLine1Include=x\r\n"
                                             "[Content]\r\nUse=0\r\nUseFile=-1\r\n"
                                             "[Response]\r\nFindCaseSensitive= 1\r\nAutoWait=1e3\r\n"),
                                    "/app/");
    EXPECT_EQ(s.port, 80);
    EXPECT_TRUE(s.useParams);
    ASSERT_EQ(s.header.size(), 2u);
    EXPECT_EQ(s.header[0].Include, 7);
    EXPECT_EQ(s.header[1].Include, 0);
    EXPECT_FALSE(s.use);
    EXPECT_TRUE(s.useFile);
    EXPECT_FALSE(s.findCaseSensitive); // not a whole number: the default
    EXPECT_EQ(s.autoWait, 1000);

    // A flag is written back as 0 or 1, an Include as the number it holds.
    IniFile out("");
    writeSettings(out, s);
    // The last argument is what a missing key would give, so an empty result would mean that
    // nothing was written.
    EXPECT_EQ(out.readString("InitialRequestLine", "UseParams", ""), "1");
    EXPECT_EQ(out.readString("Content", "UseFile", ""), "1");
    EXPECT_EQ(out.readString("Header", "Line0Include", ""), "7");
}

// Names of files are stored as UTF-8; an older file held single 8-bit
// characters, which still mean what they showed (Latin-1).
TEST(SettingsFile, NamesOfFilesAreUtf8AndOlderLatin1ValuesStillLoad)
{
    struct Case {
        const char* stored;
        const char* loaded;
    };
    // The value is judged as a whole. In the last case C3 A9 alone would be a valid é, but the FF
    // after it is not UTF-8, so each byte is taken as one Latin-1 character: C3 becomes C3 83, A9
    // becomes C2 A9 and FF becomes C3 BF.
    const Case cases[] = {
        {"/tmp/a.bin", "/tmp/a.bin"},
        {"/tmp/\xc3\xa9 \xc3\xbf.bin", "/tmp/\xc3\xa9 \xc3\xbf.bin"}, // é ÿ in UTF-8
        {"/tmp/\xd0\x9f\xe6\x95\xb0/", "/tmp/\xd0\x9f\xe6\x95\xb0/"}, // П 数
        {"/tmp/\xe9 \xff.bin", "/tmp/\xc3\xa9 \xc3\xbf.bin"},         // older: Latin-1 é ÿ
        {"/tmp/\xc3\xa9\xff", "/tmp/\xc3\x83\xc2\xa9\xc3\xbf"},       // not UTF-8 as a whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const Settings s = readSettings(fromText(std::string("[Content]\r\nContentFile=") + c.stored +
                                                 "\r\n[Response]\r\nInitialDir=" + c.stored + "\r\n"),
                                        "/app/");
        EXPECT_EQ(s.contentFile, c.loaded);
        EXPECT_EQ(s.initialDir, c.loaded);
        // Written back as the UTF-8 it now is.
        IniFile out("");
        writeSettings(out, s);
        EXPECT_EQ(out.readString("Content", "ContentFile", ""), c.loaded);
        EXPECT_EQ(out.readString("Response", "InitialDir", ""), c.loaded);
    }
    // The default folder is the executable's, as the system gave it.
    EXPECT_EQ(readSettings(fromText(""), "/app/\xff/").initialDir, "/app/\xff/");
}

TEST(SettingsFile, TlsIsWrittenAfterThePortOnlyWhenOn)
{
    Settings s;
    s.port = 443;
    s.tls = true;
    IniFile on("");
    writeSettings(on, s);
    // Searching for both lines as one text also shows that TLS directly follows Port.
    EXPECT_NE(on.text().find("Port=443\r\nTLS=1\r\n"), std::string::npos) << on.text();
    EXPECT_TRUE(readSettings(on, "/app/").tls);

    s.tls = false;
    IniFile off("");
    writeSettings(off, s);
    // Off is stored as no line at all, which reading takes as off again.
    EXPECT_EQ(off.text().find("TLS"), std::string::npos) << off.text();
    EXPECT_FALSE(readSettings(off, "/app/").tls);
}

TEST(SettingsFile, TlsMissingOrUnreadableMeansOff)
{
    // A missing key, an empty value, a word, 0 and a 1 behind a blank must all leave TLS off, so a
    // damaged line cannot switch it on.
    for (const char* text : {"", "[Connection]\r\nTLS=\r\n", "[Connection]\r\nTLS=yes\r\n", "[Connection]\r\nTLS=0\r\n",
                             "[Connection]\r\nTLS= 1\r\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readSettings(fromText(text), "/app/").tls);
    }
    EXPECT_TRUE(readSettings(fromText("[Connection]\r\nTLS=1\r\n"), "/app/").tls);
}

TEST(SettingsFile, ProxyAndClientCertificateFollowTlsOnlyWhenSet)
{
    Settings s;
    s.port = 443;
    s.tls = true;
    s.proxy = "socks5h://me@[::1]:1080";
    // The literal is split because a hex escape takes in every hex digit that follows: the c of
    // client would become part of the number.
    s.clientCertificate = "/certs/\xc3\xa9"
                          "client.pem";
    s.clientKey = "/certs/client-key.pem";
    IniFile all("");
    writeSettings(all, s);
    // One search text for all five lines checks their order and that nothing stands between them.
    EXPECT_NE(all.text().find("Port=443\r\nTLS=1\r\nProxy=socks5h://me@[::1]:1080\r\n"
                              "ClientCertificate=/certs/\xc3\xa9"
                              "client.pem\r\nClientKey=/certs/client-key.pem\r\n"),
              std::string::npos)
        << all.text();
    const Settings back = readSettings(all, "/app/");
    EXPECT_EQ(back.proxy, s.proxy);
    EXPECT_EQ(back.clientCertificate, s.clientCertificate);
    EXPECT_EQ(back.clientKey, s.clientKey);

    // A PKCS#12 file has no key line; nothing set writes nothing.
    s.clientKey.clear();
    IniFile p12("");
    writeSettings(p12, s);
    EXPECT_EQ(p12.text().find("ClientKey"), std::string::npos) << p12.text();
    // Starts afresh, so that the proxy and the certificate are unset as well as the key.
    s = Settings{};
    IniFile none("");
    writeSettings(none, s);
    for (const char* key : {"Proxy", "ClientCertificate", "ClientKey"})
        EXPECT_EQ(none.text().find(key), std::string::npos) << key;

    // A value that is no proxy is kept as it stands, for the window to judge.
    EXPECT_EQ(readSettings(fromText("[Connection]\r\nProxy=ftp://x\r\n"), "/app/").proxy, "ftp://x");
}

TEST(SettingsFile, ProtocolFollowsTlsOnlyWhenNotHttp11)
{
    Settings s;
    s.port = 443;
    s.tls = true;
    s.protocol = "h2only";
    s.proxy = "http://proxy:3128";
    IniFile all("");
    writeSettings(all, s);
    // With the proxy test above this settles the order: Port, TLS, Protocol, Proxy,
    // ClientCertificate, ClientKey, where a line that is not needed is left out.
    EXPECT_NE(all.text().find("Port=443\r\nTLS=1\r\nProtocol=h2only\r\nProxy=http://proxy:3128\r\n"), std::string::npos)
        << all.text();
    EXPECT_EQ(readSettings(all, "/app/").protocol, "h2only");

    // Without TLS the line stands after Port.
    s.tls = false;
    s.protocol = "h2";
    IniFile plain("");
    writeSettings(plain, s);
    EXPECT_NE(plain.text().find("Port=443\r\nProtocol=h2\r\n"), std::string::npos) << plain.text();

    // HTTP/1.1 writes nothing; a text no protocol has is kept for the window to judge.
    IniFile none("");
    writeSettings(none, Settings{});
    EXPECT_EQ(none.text().find("Protocol"), std::string::npos) << none.text();
    EXPECT_EQ(readSettings(fromText("[Connection]\r\nProtocol=h3\r\n"), "/app/").protocol, "h3");
}

TEST(SettingsFile, HeaderLinesAreKeptWithinTheTable)
{
    struct Case {
        const char* lines;
        std::size_t expected;
    };
    // The count is held between 0 and 40, so 41 and 2147483647 both give 40 and negative numbers
    // give 0. The x is no number and counts as 0.
    const Case cases[] = {{"40", 40}, {"41", 40}, {"2147483647", 40}, {"-1", 0}, {"-2147483648", 0},
                          {"3", 3},   {"x", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const Settings s = readSettings(
            fromText(std::string("[Header]\r\nLines=") + c.lines + "\r\nLine1Name=Host\r\nLine1Value=h\r\n"), "");
        ASSERT_EQ(s.header.size(), c.expected);
        if (c.expected >= 2) {
            // Missing keys give an empty, excluded line.
            EXPECT_EQ(s.header[0].Name, "");
            EXPECT_EQ(s.header[0].Value, "");
            EXPECT_EQ(s.header[0].Include, 0);
            EXPECT_EQ(s.header[1].Name, "Host");
            EXPECT_EQ(s.header[1].Value, "h");
        }
    }
}

TEST(StoredCombo, WritesTextThenEntries)
{
    IniFile ini("");
    // The empty entry is written too, so each entry is stored under its own index. Reading skips
    // it, so these three entries would come back as two.
    saveCombo(ini, "Connection", "Server", {"a", {"a", "", "b"}});
    EXPECT_EQ(ini.text(), "[Connection]\r\nServer=a\r\nServer0=a\r\nServer1=\r\nServer2=b\r\n");
}

TEST(StoredCombo, ReadsIndicesBelowCountSkippingEmptyEntries)
{
    const IniFile ini = fromText(
        "[S]\r\nK=text\r\nK0=first\r\nK1=\r\nK3=after gap\r\nK29=last\r\nK30=beyond\r\nK-1=neg\r\nK01=padded\r\n");
    // The count limits the indices tried, not the entries found. With 30, K0 to K29 are looked up:
    // K1 is empty and K2 is missing, so both are skipped, while K30, K-1 and K01 match no name
    // that is tried. With 2, only K0 and K1 are tried, which leaves one entry.
    const ComboValue box = loadCombo(ini, 30, "S", "K");
    EXPECT_EQ(box.text, "text");
    EXPECT_EQ(box.items, (std::vector<std::string>{"first", "after gap", "last"}));
    EXPECT_EQ(loadCombo(ini, 2, "S", "K").items, (std::vector<std::string>{"first"}));
    EXPECT_EQ(loadCombo(ini, 30, "S", "Missing"), ComboValue{});
}

TEST(StoredMemo, WritesLengthLinesAndEachLine)
{
    struct Case {
        std::string text;
        const char* expected;
    };
    // The length counts the bytes with their breaks, and it alone tells abc from abc with a break,
    // as both are stored as one line. Loading ends each line with a break and then cuts to the
    // length. For the last case that gives 8 bytes cut to 6, which removes the break after b.
    const Case cases[] = {
        {"abc", "[C]\r\nCLength=3\r\nCLines=1\r\nCLine0=abc\r\n"},
        {"abc\r\n", "[C]\r\nCLength=5\r\nCLines=1\r\nCLine0=abc\r\n"},
        {"", "[C]\r\nCLength=0\r\nCLines=0\r\n"},
        {"\r\n", "[C]\r\nCLength=2\r\nCLines=1\r\nCLine0=\r\n"},
        {"a\r\n\r\nb", "[C]\r\nCLength=6\r\nCLines=3\r\nCLine0=a\r\nCLine1=\r\nCLine2=b\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        IniFile ini("");
        saveMemo(ini, "C", "C", c.text);
        EXPECT_EQ(ini.text(), c.expected);
        EXPECT_EQ(loadMemo(ini, "C", "C"), c.text);
    }
}

TEST(StoredMemo, ReadsHandMadeForms)
{
    struct Case {
        const char* name;
        std::string file;
        std::string expected;
    };
    // The length is applied first and the breaks are repaired afterwards. A length of 3 cuts ab CR
    // LF down to ab CR, and the lone CR becomes CR LF again, so the result has 4 bytes. In the
    // last case 5 bytes of empty lines end in a lone CR, which gives three whole breaks. A length
    // that is negative, unreadable or too large cuts nothing.
    const Case cases[] = {
        {"no length: every line ends in a break", "CLines=2\r\nCLine0=a\r\nCLine1=b\r\n", "a\r\nb\r\n"},
        {"negative length: whole", "CLength=-4\r\nCLines=1\r\nCLine0=a\r\n", "a\r\n"},
        {"length not a number: whole", "CLength=x\r\nCLines=1\r\nCLine0=a\r\n", "a\r\n"},
        {"length beyond the text: whole", "CLength=99\r\nCLines=1\r\nCLine0=a\r\n", "a\r\n"},
        {"length cuts into a line", "CLength=4\r\nCLines=2\r\nCLine0=ab\r\nCLine1=cd\r\n", "ab\r\n"},
        {"length zero", "CLength=0\r\nCLines=2\r\nCLine0=ab\r\nCLine1=cd\r\n", ""},
        {"cut between CR and LF: the box makes it a break", "CLength=3\r\nCLines=1\r\nCLine0=ab\r\n", "ab\r\n"},
        {"missing lines are empty", "CLength=-1\r\nCLines=3\r\nCLine1=mid\r\n", "\r\nmid\r\n\r\n"},
        {"no lines count: empty", "CLength=5\r\nCLine0=abc\r\n", ""},
        {"negative lines count: empty", "CLines=-3\r\nCLine0=abc\r\n", ""},
        {"lines beyond the count are not read", "CLines=1\r\nCLine0=a\r\nCLine1=b\r\n", "a\r\n"},
        {"huge count with a cut stays small", "CLength=5\r\nCLines=2147483647\r\n", "\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadMemo(fromText("[C]\r\n" + c.file), "C", "C"), c.expected);
    }
}

TEST(StoredMemo, AHugeLineCountWithoutLinesIsBounded)
{
    // With no CLength nothing is cut, so only the bound on missing lines keeps this count from
    // building a text of gigabytes.
    const std::string text =
        loadMemo(fromText("[C]\r\nCLines=2147483647\r\nCLine0=first\r\nCLine5=sixth\r\n"), "C", "C");
    // CLine1 to CLine4 are missing and become bare breaks: 7 + 4 * 2 + 7 = 22 bytes.
    EXPECT_EQ(text.substr(0, 22), "first\r\n\r\n\r\n\r\n\r\nsixth\r\n");
    // Lines stored in the file are all read; missing ones stop past the allowance.
    EXPECT_EQ(text.size(), std::string("first\r\nsixth\r\n").size() + 2u * kMaxMissingMemoLines);
}

TEST(SettingsFile, AnyBytesLoadWithoutFailing)
{
    // Random files built from the program's own keys and odd values: reading
    // must end, keep the table within bounds and give usable texts.
    const std::vector<std::string> lines = {"[Connection]",
                                            "[InitialRequestLine]",
                                            "[Header]",
                                            "[Content]",
                                            "[Request]",
                                            "[Response]",
                                            "[",
                                            "Server=",
                                            "Server0=x",
                                            "Server29=\xff",
                                            "Port=",
                                            "Port=-2147483648",
                                            "Lines=41",
                                            "Lines=-7",
                                            "Lines=2147483647",
                                            "Line0Include=",
                                            "Line39Name=\x01",
                                            "Line40Value=v",
                                            "ContentLines=2147483647",
                                            "ContentLength=2147483647",
                                            "ContentLength=-2147483648",
                                            "ContentLength=3",
                                            "ContentLine0=\xa0",
                                            "RequestLines=100000000",
                                            "RequestLength=1",
                                            "RequestLine1=x=y",
                                            "UseFile=9",
                                            "InitialDir=",
                                            "AutoWait=abc",
                                            "=",
                                            "==",
                                            "\x00\x01\x02",
                                            "[Header",
                                            "Find=\t"};
    // With a fixed seed every run builds the same 200 texts, so a failure can be repeated. The
    // remainders taken below keep it so across libraries, which the standard distributions would
    // not.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        // From 0 to 39 pieces, so an empty text can come up too.
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            text += lines[random() % lines.size()];
            // The empty end joins a piece to the next one, so that Server= followed by Lines=41
            // becomes a single line with two equals signs. Bare LF and bare CR try the other line
            // breaks.
            const char* ends[] = {"\r\n", "\n", "\r", ""};
            text += ends[random() % 4];
        }
        const Settings s = readSettings(fromText(text), "/app/");
        EXPECT_LE(s.header.size(), static_cast<std::size_t>(kHeaderCapacity));
        EXPECT_LE(s.server.items.size(), 30u);
        // The boxes get texts with CR LF breaks only.
        EXPECT_EQ(normalizeBreaks(s.content), s.content);
        // A text that already has only CR LF breaks passes through normalizeBreaks unchanged, so
        // equality shows that loading left no lone CR or LF.
        EXPECT_EQ(normalizeBreaks(s.request), s.request);
    }
}
