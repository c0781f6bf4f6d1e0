#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

// The settings file: sections of key=value lines, kept in the order in which
// they were first read or written. Section and key names match without regard
// to the case of ASCII letters. Values are kept exactly as they stand: never
// trimmed, unquoted or unescaped.
//
// The object holds the whole file in memory: it reads the file when made and
// replaces it as a whole with updateFile(), so a failed write loses nothing.
class IniFile {
public:
    // Reads the file at once. No file, a folder or an unreadable file gives an
    // empty object, and no error.
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    // Names of the sections, in file order.
    std::vector<std::string> sections() const;
    // Keys of a section, in file order; none when there is no such section.
    std::vector<std::string> keys(std::string_view section) const;
    void eraseSection(std::string_view section);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, const std::string& fallback) const;
    // A whole number in decimal, or the fallback for a missing value or any other text.
    std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;

    // A value is one line: it keeps only what stands before its first CR or LF,
    // so no value can break the lines of the file.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int64_t value);

    // The file's text: "[section]" and "key=value" lines, each ending in CR LF.
    std::string text() const;
    // Replaces the contents by those of a text with CR LF, LF or CR line ends.
    void setText(std::string_view text);

    // Writes text() over the file at the path, all or nothing. The error's
    // message is "Unable to write to <path>", its reason the system's.
    Result<void> updateFile() const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::unordered_map<std::string, std::size_t> index; // folded key -> entry
    };

    std::size_t indexOf(std::string_view section) const; // sections_.size() when absent
    const Section* find(std::string_view section) const;
    Section& obtain(std::string_view section);
    static void put(Section& s, std::string_view key, std::string value, bool replace);

    std::string path_;
    std::vector<Section> sections_;
};
