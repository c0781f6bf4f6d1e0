#pragma once

#include <optional>
#include <string>

// Why a save must not replace the file at path, or nothing when it may: there
// is no file there yet (or a folder, which no save can replace), or it is a
// settings file that could be read. A device, a file
// that could not be read, or that holds bytes but no section, is someone's
// data that a save would replace by defaults.
std::optional<std::string> settingsFileProblem(const std::string& path);
