#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

// Writes text to the file at path (a file-system name) byte for byte, creating
// or emptying it, and checks every write and the close. Shows nothing.
// The error's message is the platform's text for the error box, without its
// full stop: "Cannot create file <path>" when the file could not be created or
// emptied (nothing changed), "Stream write error" when writing failed part-way
// (the file keeps what was written). Its reason is the system's.
Result<void> saveText(const std::string& path, std::string_view text);
