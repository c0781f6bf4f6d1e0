#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

// Replaces the file with these bytes, or leaves it exactly as it was: the bytes
// go to a new file beside it, which then takes its name. The new file is
// readable and writable by its owner only. The error's message is "Unable to
// write to <path>", its reason the system's.
// (Reading a whole file is readWholeFile in core/file_io.h.)
Result<void> replaceWholeFile(const std::string& path, std::string_view bytes);
