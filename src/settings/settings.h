#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/header_line.h"
#include "core/limits.h"
#include "settings/stored_controls.h"

class IniFile;

// The zoom of the text boxes, in steps from the design size; a stored value
// outside this range gives the default (0).
inline constexpr int kMinZoomSteps = -5;
inline constexpr int kMaxZoomSteps = 10;

// The window's last size and place (its normal geometry, without the frame),
// as the [Window] section stores it.
struct WindowPlace {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool maximized = false;

    bool operator==(const WindowPlace&) const = default;
};

// Every value that the settings file holds, with the defaults of a missing file.
struct Settings {
    ComboValue server;
    std::int32_t port = 80;
    bool tls = false; // the next Connect speaks TLS
    // Which HTTP Connect speaks: "" (HTTP/1.1), "h2" or "h2only"; another
    // stored text is kept as it is, like the proxy's.
    std::string protocol;
    // The proxy as stored ("socks5h://user@host:1080"), kept as it is even
    // when it does not parse, so a hand-made line is not lost; empty: none.
    std::string proxy;
    std::string clientCertificate; // names of files, stored as they are; empty: none
    std::string clientKey;         // empty with a PKCS#12 certificate file
    std::string method;
    ComboValue file;
    ComboValue params;
    bool useParams = false;
    std::string http;
    std::vector<Hee> header; // at most kHeaderCapacity records
    std::string content;     // CR LF text of the content box
    bool use = true;
    bool useFile = false;
    std::string contentFile; // names of files: the system's bytes (UTF-8), stored as they are
    std::string request;     // CR LF text of the request box
    ComboValue find;
    bool findCaseSensitive = false;
    std::string initialDir; // default: the executable's folder
    std::int32_t autoWait = 1000;
    bool decode = false; // save bodies decoded from their Content-Encoding
    // None when the file has no [Window] section, or when one of its four
    // numbers is missing or not a number: the window then starts at its
    // design size. Whether the numbers fit a screen is the window's question.
    std::optional<WindowPlace> window;
    int zoom = 0;          // text box zoom steps, kMinZoomSteps to kMaxZoomSteps
    bool lineEnds = false; // the request and response boxes mark each CR and LF
    bool record = true;    // exchanges go into the history
};

// Erases every section of the object, then writes all settings in their fixed
// order. The file itself is written by IniFile::updateFile().
void writeSettings(IniFile& ini, const Settings& s);

// Reads all settings; missing or unusable values take their defaults.
// appDir is the default of the save dialog's folder.
Settings readSettings(const IniFile& ini, const std::string& appDir);
