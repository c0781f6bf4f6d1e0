#pragma once

#include <string>
#include <string_view>

// Writes text to the file at path byte for byte, creating or emptying it.
// Throws PlatformError "Cannot create file <path>" when it cannot be created,
// "Stream write error" when writing fails part-way (the file keeps what was written).
void saveText(const std::string& path, std::string_view text);
