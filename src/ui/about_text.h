#pragma once

#include <string>

// The program's version, as the build names it.
const char* programVersion();

// The About box's text: version, licence, the Qt and OpenSSL libraries it runs
// with (tlsVersion: as the loaded TLS layer tells), where its settings file lies
// and where the project lives.
std::string aboutText(const std::string& settingsPath, const std::string& tlsVersion);
