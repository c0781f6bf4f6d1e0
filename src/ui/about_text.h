#pragma once

#include <string>

// The program's version, as the build names it.
const char* programVersion();

// The About box's text: version, licence, the Qt and OpenSSL libraries it runs
// with, where its settings file lies and where the project lives.
std::string aboutText(const std::string& settingsPath);
