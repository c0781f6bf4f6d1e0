#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What became of Save text.
struct SaveTextOutcome {
    enum class Status {
        Saved,       // the file holds the text, byte for byte
        NotCreated,  // the file could not be created or emptied; nothing changed
        WriteFailed, // writing failed part-way; the file keeps what was written
    };
    Status status = Status::Saved;
    // The platform's text for the error box: "Cannot create file <path>" or
    // "Stream write error"; empty when saved.
    std::string error;
    std::string reason;       // the system's own reason, e.g. "No space left on device"
    std::int64_t written = 0; // bytes the file holds
    bool ok() const { return status == Status::Saved; }
};

// Writes text to the file at path (a file-system name) byte for byte, creating
// or emptying it, and checks the write, the flush and the close. Shows nothing.
SaveTextOutcome saveText(const std::string& path, std::string_view text);
