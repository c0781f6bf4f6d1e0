#pragma once

#include <ctime>
#include <string>

#include "core/result.h"

// The file steps of the history's database file, outside SQLite.

// Makes the file when it is missing, readable and writable by its owner only
// (0600 whatever the umask), and takes group and other rights off a file that
// had them: the history holds whatever was sent, credentials included.
Result<void> makeOwnerOnlyFile(const std::string& path);

// "<path>.damaged-YYYYMMDD-HHMMSS", at local time `when`.
std::string damagedName(const std::string& path, std::time_t when);

// Renames a damaged database file aside, never over an existing file (a
// "-2", "-3"... follows the time when that name is taken), with its -wal and
// -shm files beside it under the new name, so that a fresh file made at
// `path` never replays the old one's log. The new path of the file.
Result<std::string> moveDamagedAside(const std::string& path);
