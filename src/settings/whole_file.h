#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes of a regular file; empty when there is none, it is a folder or it
// cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Replaces the file with these bytes, or leaves it exactly as it was: the bytes
// go to a new file beside it, which then takes its name. The new file is
// readable and writable by its owner only. False when that could not be done.
bool replaceWholeFile(const std::string& path, std::string_view bytes);
