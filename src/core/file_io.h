#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

// The file-system steps that several rules share. Names are file-system names,
// bytes in the system's encoding.

// The folder of a path, up to and including its last "/"; empty when it has none.
std::string folderOf(const std::string& path);

// The part of a path after its last "/" (the whole path without one).
std::string nameOf(const std::string& path);

// Writes every byte to fd: a short write goes on with the rest and EINTR is
// retried. A write that takes no byte fails (with the reason of a full device)
// rather than loop for ever. Error.reason is the system's reason; callers word
// their own Error.message.
Result<void> writeAll(int fd, std::string_view bytes);

// The bytes of a regular file. No file, a folder, anything else that is not a
// regular file, a failed read or a name with a zero byte (the system would see
// only its first part) is an error with the system's reason.
Result<std::string> readWholeFile(const std::string& path);
