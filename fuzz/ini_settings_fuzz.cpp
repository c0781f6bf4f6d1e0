// The settings file as a hand (or a broken disk) may leave it: any bytes are
// read as INI text and mapped to the window's settings. What was read must then
// write and read back unchanged, and the written text must be stable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "settings/ini_file.h"
#include "settings/settings.h"

namespace {

const std::string kAppDir = "/fuzz/app/";

// A path that never exists, so the object starts empty and no file is touched.
IniFile emptyIni()
{
    return IniFile(std::string());
}

bool sameHeader(const std::vector<Hee>& a, const std::vector<Hee>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].Value != b[i].Value || a[i].Include != b[i].Include)
            return false;
    return true;
}

void checkSame(const Settings& a, const Settings& b)
{
    FUZZ_CHECK(a.server == b.server);
    FUZZ_CHECK(a.port == b.port);
    FUZZ_CHECK(a.method == b.method);
    FUZZ_CHECK(a.file == b.file);
    FUZZ_CHECK(a.params == b.params);
    FUZZ_CHECK(a.useParams == b.useParams);
    FUZZ_CHECK(a.http == b.http);
    FUZZ_CHECK(sameHeader(a.header, b.header));
    FUZZ_CHECK(a.content == b.content);
    FUZZ_CHECK(a.use == b.use);
    FUZZ_CHECK(a.useFile == b.useFile);
    FUZZ_CHECK(a.contentFile == b.contentFile);
    FUZZ_CHECK(a.request == b.request);
    FUZZ_CHECK(a.find == b.find);
    FUZZ_CHECK(a.findCaseSensitive == b.findCaseSensitive);
    FUZZ_CHECK(a.initialDir == b.initialDir);
    FUZZ_CHECK(a.autoWait == b.autoWait);
}

// What the window can hold: lists within their limit, no empty list entry
// (the reader skips them), multi-line texts with CR LF breaks only.
void checkShape(const Settings& s)
{
    for (const ComboValue* box : {&s.server, &s.file, &s.params, &s.find}) {
        FUZZ_CHECK(box->items.size() <= static_cast<std::size_t>(kHistoryLimit));
        for (const std::string& item : box->items)
            FUZZ_CHECK(!item.empty());
    }
    FUZZ_CHECK(s.header.size() <= static_cast<std::size_t>(kHeaderCapacity));
    for (const std::string* text : {&s.content, &s.request})
        for (std::size_t i = 0; i < text->size(); ++i) {
            if ((*text)[i] == '\r')
                FUZZ_CHECK(i + 1 < text->size() && (*text)[i + 1] == '\n');
            if ((*text)[i] == '\n')
                FUZZ_CHECK(i > 0 && (*text)[i - 1] == '\r');
        }
}

// The INI object alone: its text is a fixed point, and every value it holds
// comes back from that text under the same section and key.
void checkIniRoundTrip(const IniFile& read)
{
    const std::string text = read.text();
    IniFile again = emptyIni();
    again.setText(text);
    FUZZ_CHECK(again.text() == text);
    FUZZ_CHECK(again.sections() == read.sections());
    for (const std::string& section : read.sections()) {
        FUZZ_CHECK(again.keys(section) == read.keys(section));
        for (const std::string& key : read.keys(section))
            FUZZ_CHECK(again.value(section, key) == read.value(section, key));
    }
}

// A hand-made line count far beyond the lines present fills a box with empty
// lines up to the reader's bound on missing lines (tested in the unit tests):
// slow by design, so such inputs are passed over to keep the fuzzer fast.
bool manyMissingLines(const IniFile& ini)
{
    constexpr std::int32_t kLargest = 1024;
    return ini.readInteger("Content", "ContentLines", 0) > kLargest ||
           ini.readInteger("Request", "RequestLines", 0) > kLargest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IniFile ini = emptyIni();
    ini.setText(std::string_view(reinterpret_cast<const char*>(data), size));
    checkIniRoundTrip(ini);
    if (manyMissingLines(ini))
        return 0;

    const Settings first = readSettings(ini, kAppDir);
    checkShape(first);

    // Saving erases what is not the program's, and must keep all that is.
    writeSettings(ini, first);
    const std::string written = ini.text();
    IniFile reread = emptyIni();
    reread.setText(written);
    const Settings second = readSettings(reread, kAppDir);
    checkSame(first, second);

    IniFile rewritten = emptyIni();
    writeSettings(rewritten, second);
    FUZZ_CHECK(rewritten.text() == written);
    return 0;
}
