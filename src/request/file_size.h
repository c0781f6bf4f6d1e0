#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

// Size in bytes of the file of that name, taken untrimmed; 64 bits, so a file
// of 2 GiB or more keeps its true size and never looks small. No such file, a
// folder, an empty name, a name with a zero byte or a file that cannot be
// examined is an error with the system's reason; callers that count such a
// name as 0 bytes take valueOr(0).
Result<std::int64_t> fileSize(const std::string& name);
