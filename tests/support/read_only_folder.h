#pragma once

#include <string>

#include "temp_dir.h"

// A folder in which nothing can be made, changed or removed, for root too
// where the tests may mount a file system: a read-only tmpfs. Else a folder
// without write permission, which stops everyone but root; usable() is false
// when neither stops the one running the test.
class ReadOnlyFolder {
public:
    // The folder holds one file, `name` with `bytes`, written before it turns read-only.
    ReadOnlyFolder(const std::string& name, const std::string& bytes);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool usable() const { return usable_; }
    // The folder, with a trailing separator.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    // The system's words for a file that cannot be made there.
    std::string reason() const;

private:
    TempDir dir_;
    std::string path_;
    bool mounted_ = false;
    bool usable_ = false;
};
