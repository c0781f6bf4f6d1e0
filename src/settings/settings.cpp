/*
 * Converts between a Settings value and the sections and keys of an IniFile. writeSettings empties
 * the object and fills it again, so the order of its calls becomes the order in the file, while
 * readSettings looks keys up by name and does not depend on order. The two must agree on section
 * and key names for a value to survive saving and loading. Some values are left out when they are
 * at their default, so the fallback used in reading has to equal what the omission stands for.
 * Neither function touches the disk.
 */
#include "settings/settings.h"

#include <algorithm>

#include "core/text.h"
#include "core/utf8.h"
#include "settings/ini_file.h"

namespace {

// Records count from zero: headerKey(0, "Name") gives "Line0Name". Writing and reading both build
// their keys here, which keeps them in step.
std::string headerKey(int n, const char* field)
{
    return "Line" + decimal(n) + field;
}

int flag(bool ticked)
{
    return ticked ? 1 : 0;
}

// Any number but 0 counts as on, so a hand-written 2 or -1 does too; a missing value or one that
// is not a number gives the fallback.
bool readFlag(const IniFile& ini, const char* section, const char* key, bool fallback)
{
    return ini.readInteger(section, key, fallback ? 1 : 0) != 0;
}

// Has no fallback, so the caller can tell a stored 0 from a value that is missing or not a number.
std::optional<std::int32_t> readNumber(const IniFile& ini, const char* section, const char* key)
{
    const std::optional<std::string> v = ini.value(section, key);
    if (!v)
        return std::nullopt;
    return parseWholeNumber(*v);
}

std::optional<WindowPlace> readWindowPlace(const IniFile& ini)
{
    const auto left = readNumber(ini, "Window", "Left");
    const auto top = readNumber(ini, "Window", "Top");
    const auto width = readNumber(ini, "Window", "Width");
    const auto height = readNumber(ini, "Window", "Height");
    // Tests whether each number is present, not what it is: a Left of 0 or -8 is accepted.
    if (!left || !top || !width || !height)
        return std::nullopt;
    return WindowPlace{*left, *top, *width, *height, readFlag(ini, "Window", "Maximized", false)};
}

} // namespace

void writeSettings(IniFile& ini, const Settings& s)
{
    // sections() returns a copy of the names, so erasing inside the loop does not disturb the
    // iteration. Starting empty also removes keys that are skipped below, such as an old TLS=1
    // after TLS was turned off.
    for (const std::string& section : ini.sections())
        ini.eraseSection(section);

    saveCombo(ini, "Connection", "Server", s.server);
    ini.writeInteger("Connection", "Port", s.port);
    // Written only when on, so a plain user's file stays as it always was.
    if (s.tls)
        ini.writeInteger("Connection", "TLS", 1);
    if (!s.protocol.empty())
        ini.writeString("Connection", "Protocol", s.protocol);
    if (!s.proxy.empty())
        ini.writeString("Connection", "Proxy", s.proxy);
    if (!s.clientCertificate.empty())
        ini.writeString("Connection", "ClientCertificate", s.clientCertificate);
    // The key goes out only together with a certificate; a key name on its own is not saved and
    // reads back as empty.
    if (!s.clientCertificate.empty() && !s.clientKey.empty())
        ini.writeString("Connection", "ClientKey", s.clientKey);

    ini.writeString("InitialRequestLine", "Method", s.method);
    saveCombo(ini, "InitialRequestLine", "File", s.file);
    saveCombo(ini, "InitialRequestLine", "Params", s.params);
    ini.writeInteger("InitialRequestLine", "UseParams", flag(s.useParams));
    ini.writeString("InitialRequestLine", "HTTP", s.http);

    // Limits the count while it is still a size_t, so the cast to int is made on a small number.
    // Lines must equal the number of records written below, because readSettings looks at no
    // record beyond it.
    const int count = static_cast<int>(std::min<std::size_t>(s.header.size(), kHeaderCapacity));
    ini.writeInteger("Header", "Lines", count);
    for (int n = 0; n < count; ++n) {
        const Hee& h = s.header[static_cast<std::size_t>(n)];
        ini.writeInteger("Header", headerKey(n, "Include"), h.Include);
        ini.writeString("Header", headerKey(n, "Name"), h.Name);
        ini.writeString("Header", headerKey(n, "Value"), h.Value);
    }

    saveMemo(ini, "Content", "Content", s.content);
    ini.writeInteger("Content", "Use", flag(s.use));
    ini.writeInteger("Content", "UseFile", flag(s.useFile));
    ini.writeString("Content", "ContentFile", s.contentFile);

    saveMemo(ini, "Request", "Request", s.request);

    saveCombo(ini, "Response", "Find", s.find);
    ini.writeInteger("Response", "FindCaseSensitive", flag(s.findCaseSensitive));
    ini.writeString("Response", "InitialDir", s.initialDir);
    ini.writeInteger("Response", "AutoWait", s.autoWait);
    // Only when on, so that a user's file stays as it is.
    if (s.decode)
        ini.writeInteger("Response", "Decode", 1);

    // Last, so that every section before it keeps its place in a user's file.
    // Maximized, Zoom and LineEnds are written only when they differ from the start.
    if (s.window) {
        const WindowPlace& w = *s.window;
        ini.writeInteger("Window", "Left", w.left);
        ini.writeInteger("Window", "Top", w.top);
        ini.writeInteger("Window", "Width", w.width);
        ini.writeInteger("Window", "Height", w.height);
        if (w.maximized)
            ini.writeInteger("Window", "Maximized", 1);
    }
    // Without a window place this call may be what creates the [Window] section. readWindowPlace
    // still returns nothing then, since the four numbers are missing.
    if (s.zoom != 0)
        ini.writeInteger("Window", "Zoom", s.zoom);
    if (s.lineEnds)
        ini.writeInteger("Window", "LineEnds", 1);
    // Only when recording is off.
    if (!s.record)
        ini.writeInteger("History", "Record", 0);
}

Settings readSettings(const IniFile& ini, const std::string& appDir)
{
    Settings s;
    s.server = loadCombo(ini, kHistoryLimit, "Connection", "Server");
    s.port = ini.readInteger("Connection", "Port", 80);
    s.tls = readFlag(ini, "Connection", "TLS", false);
    s.protocol = ini.readString("Connection", "Protocol", {});
    s.proxy = ini.readString("Connection", "Proxy", {});
    s.clientCertificate = storedNameToUtf8(ini.readString("Connection", "ClientCertificate", {}));
    s.clientKey = storedNameToUtf8(ini.readString("Connection", "ClientKey", {}));

    s.method = ini.readString("InitialRequestLine", "Method", {});
    s.file = loadCombo(ini, kHistoryLimit, "InitialRequestLine", "File");
    s.params = loadCombo(ini, kHistoryLimit, "InitialRequestLine", "Params");
    s.useParams = readFlag(ini, "InitialRequestLine", "UseParams", false);
    s.http = ini.readString("InitialRequestLine", "HTTP", {});

    // The table has room for kHeaderCapacity records; a hand-made count outside it is clamped.
    const int count = std::clamp<std::int32_t>(ini.readInteger("Header", "Lines", 0), 0, kHeaderCapacity);
    s.header.resize(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        Hee& h = s.header[static_cast<std::size_t>(n)];
        // A record with missing keys is kept with 0 and empty texts rather than dropped, so the
        // later records keep their positions.
        h.Include = ini.readInteger("Header", headerKey(n, "Include"), 0);
        h.Name = ini.readString("Header", headerKey(n, "Name"), {});
        h.Value = ini.readString("Header", headerKey(n, "Value"), {});
    }

    s.content = loadMemo(ini, "Content", "Content");
    // On when the key is missing, unlike most flags here, to match the default in Settings.
    s.use = readFlag(ini, "Content", "Use", true);
    s.contentFile = storedNameToUtf8(ini.readString("Content", "ContentFile", {}));
    s.useFile = readFlag(ini, "Content", "UseFile", false);

    s.request = loadMemo(ini, "Request", "Request");

    s.find = loadCombo(ini, kHistoryLimit, "Response", "Find");
    s.findCaseSensitive = readFlag(ini, "Response", "FindCaseSensitive", false);
    // Uses value() instead of readString() to keep a missing key apart from an empty one: appDir
    // stands in only for a missing key, and it is taken as it is, without the conversion that a
    // stored name goes through.
    const std::optional<std::string> dir = ini.value("Response", "InitialDir");
    s.initialDir = dir ? storedNameToUtf8(*dir) : appDir;
    s.autoWait = ini.readInteger("Response", "AutoWait", 1000);
    s.decode = readFlag(ini, "Response", "Decode", false);

    s.window = readWindowPlace(ini);
    const std::int32_t zoom = ini.readInteger("Window", "Zoom", 0);
    // A step outside the range is reset, not clamped as the header count is: 10 stays 10, but 11
    // becomes 0.
    s.zoom = zoom >= kMinZoomSteps && zoom <= kMaxZoomSteps ? zoom : 0;
    s.lineEnds = readFlag(ini, "Window", "LineEnds", false);
    s.record = readFlag(ini, "History", "Record", true);
    return s;
}
