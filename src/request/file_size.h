#pragma once

#include <cstdint>
#include <string>

// Size in bytes of the file of that name, taken untrimmed; 0 when there is no
// such file, when it is a folder or when it cannot be examined. 64 bits, so a
// file of 2 GiB or more keeps its true size and never looks small.
std::int64_t fileSize(const std::string& name);
