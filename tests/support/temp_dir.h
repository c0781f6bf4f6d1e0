#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. path() ends with a separator.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

    // Whole-file helpers for tests.
    static void write(const std::string& path, const std::string& bytes);
    static std::string read(const std::string& path);
    static bool exists(const std::string& path);

private:
    std::string path_;
};
