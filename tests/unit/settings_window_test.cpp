/*
 * Checks how the window's place, the zoom and the view switches travel between Settings and ini
 * text. The helpers turn a Settings value into text through writeSettings and cut out the [Window]
 * part for exact comparison. The tests then feed text to readSettings and compare the fields, both
 * for text just written and for hand-made text with odd or unusable values. Values that cannot be
 * used are expected to fall back to no place or to a zoom of 0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/ini_file.h"
#include "settings/settings.h"

namespace {

IniFile fromText(const std::string& text)
{
    IniFile ini("");
    ini.setText(text);
    return ini;
}

// The text in before stands for a file that already exists, so a test can see how writeSettings
// treats sections that are already there.
std::string written(const Settings& s, const std::string& before = {})
{
    IniFile ini = fromText(before);
    writeSettings(ini, s);
    return ini.text();
}

// Returns everything from the heading to the end of the text, so an exact match also shows that
// nothing follows the section. Without a heading the result is empty.
std::string windowSection(const std::string& text)
{
    const std::size_t at = text.find("[Window]");
    return at == std::string::npos ? std::string() : text.substr(at);
}

} // namespace

TEST(WindowSettings, TheSectionComesAfterEveryOtherOne)
{
    Settings s;
    s.window = WindowPlace{10, 20, 1100, 800, true};
    s.zoom = 3;
    // Even where a hand-made file had it first.
    const std::string text = written(s, "[Window]\r\nLeft=1\r\n[Connection]\r\nPort=80\r\n");
    EXPECT_EQ(windowSection(text),
              "[Window]\r\nLeft=10\r\nTop=20\r\nWidth=1100\r\nHeight=800\r\nMaximized=1\r\nZoom=3\r\n");
    // The last opening bracket in the text is the one of [Window], so no other section comes after
    // it.
    EXPECT_EQ(text.find("[Window]"), text.rfind('[')) << text;
    const Settings back = readSettings(fromText(text), "/app/");
    EXPECT_EQ(back.window, s.window);
    EXPECT_EQ(back.zoom, 3);
}

TEST(WindowSettings, MaximizedAndZoomAreWrittenOnlyWhenSet)
{
    Settings s;
    s.window = WindowPlace{-5, 0, 1024, 740, false};
    EXPECT_EQ(windowSection(written(s)), "[Window]\r\nLeft=-5\r\nTop=0\r\nWidth=1024\r\nHeight=740\r\n");

    Settings zoomOnly;
    zoomOnly.zoom = -2;
    EXPECT_EQ(windowSection(written(zoomOnly)), "[Window]\r\nZoom=-2\r\n");
    const Settings back = readSettings(fromText(written(zoomOnly)), "/app/");
    // A section that holds just a zoom does not produce a place of zeros; the place stays empty.
    EXPECT_EQ(back.window, std::nullopt);
    EXPECT_EQ(back.zoom, -2);

    // Neither a place nor a zoom: no section at all.
    EXPECT_EQ(written(Settings{}).find("Window"), std::string::npos);
}

TEST(WindowSettings, APlaceWithAMissingOrNonNumericValueIsNone)
{
    // The four numbers count together: one that is absent, empty, too large for an int, or has a
    // letter, a unit or a leading space discards the whole place.
    const char* const unusable[] = {
        "",
        "[Window]\r\n",
        "[Window]\r\nLeft=1\r\nTop=2\r\nWidth=1100\r\n",
        "[Window]\r\nLeft=x\r\nTop=2\r\nWidth=1100\r\nHeight=800\r\n",
        "[Window]\r\nLeft=1\r\nTop=2\r\nWidth=1100px\r\nHeight=800\r\n",
        "[Window]\r\nLeft=1\r\nTop=2\r\nWidth=1100\r\nHeight=\r\n",
        "[Window]\r\nLeft=1\r\nTop=2\r\nWidth=99999999999\r\nHeight=800\r\n",
        "[Window]\r\nLeft=1\r\nTop=2\r\nWidth= 1100\r\nHeight=800\r\n",
    };
    for (const char* text : unusable) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readSettings(fromText(text), "/app/").window, std::nullopt);
    }
    // Numbers come through as they stand; whether they fit a screen is the window's question.
    const Settings odd = readSettings(
        fromText("[window]\r\nleft=-40000\r\nTOP=-1\r\nWidth=2000000\r\nHeight=0\r\nMaximized=7\r\n"), "/app/");
    // Section and key names match in either case, a height of 0 is kept, and Maximized=7 reads as
    // true.
    EXPECT_EQ(odd.window, (WindowPlace{-40000, -1, 2000000, 0, true}));
}

TEST(WindowSettings, AZoomOutOfRangeIsTheDefault)
{
    // Both ends of the range, -5 and 10, are accepted. One step beyond, -6 or 11, gives 0 and not
    // the nearest limit, as do words and numbers too large for an int.
    const std::pair<const char*, int> cases[] = {
        {"", 0},    {"3", 3},  {"-5", kMinZoomSteps}, {"10", kMaxZoomSteps},
        {"11", 0},  {"-6", 0}, {"2147483647", 0},     {"99999999999", 0},
        {"two", 0},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        // An empty value here means no [Window] section at all, not a Zoom key with nothing after
        // it.
        const std::string text = *value ? "[Window]\r\nZoom=" + std::string(value) + "\r\n" : std::string();
        EXPECT_EQ(readSettings(fromText(text), "/app/").zoom, expected);
    }
}

TEST(ViewSettings, DecodeAndLineEndsAreWrittenOnlyWhenOnInTheirPlaces)
{
    Settings off;
    const std::string plain = written(off);
    EXPECT_EQ(plain.find("Decode"), std::string::npos);
    EXPECT_EQ(plain.find("LineEnds"), std::string::npos);

    Settings on;
    on.decode = true;
    on.lineEnds = true;
    on.zoom = 1;
    const std::string text = written(on);
    // Decode has its place directly after AutoWait, whereas LineEnds goes into the [Window]
    // section after Zoom.
    EXPECT_NE(text.find("AutoWait=1000\r\nDecode=1\r\n"), std::string::npos) << text;
    EXPECT_EQ(windowSection(text), "[Window]\r\nZoom=1\r\nLineEnds=1\r\n");
    const Settings back = readSettings(fromText(text), "/app/");
    EXPECT_TRUE(back.decode);
    EXPECT_TRUE(back.lineEnds);
    EXPECT_FALSE(readSettings(fromText(plain), "/app/").decode);
}
