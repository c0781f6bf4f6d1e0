#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "temp_dir.h"

class FileSizeLimit;

// A folder on a disk that fills up after `bytes`: a tmpfs of that size where
// the tests may mount one (root with the right to mount), else an ordinary
// folder under a process-wide file size limit of `bytes` (the write fails with
// "File too large" instead of "No space left on device"). freeSpace() makes
// room, as a user who deletes other files would.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // The folder, with a trailing separator.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    // True on a real tmpfs, false under the file size limit.
    bool isTmpfs() const { return mounted_; }
    // The system's words for a write that does not fit.
    std::string fullReason() const;
    // Room for a few MB more.
    void freeSpace();

private:
    TempDir dir_;
    std::string path_;
    bool mounted_ = false;
    std::unique_ptr<FileSizeLimit> limit_;
};
