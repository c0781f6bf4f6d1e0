#pragma once

#include <string>

// Placeholder: the settings file class arrives with the settings work.
class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
