#pragma once

#include <string>
#include <string_view>

// Replaces the file with these bytes, or leaves it exactly as it was: the bytes
// go to a new file beside it, which then takes its name. The new file is
// readable and writable by its owner only. False when that could not be done.
// (Reading a whole file is readWholeFile in core/file_io.h.)
bool replaceWholeFile(const std::string& path, std::string_view bytes);
