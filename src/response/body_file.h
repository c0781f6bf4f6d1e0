#pragma once

#include <cstdint>
#include <string>

// What became of one append of body bytes.
struct BodyWrite {
    enum class Status {
        Written,   // every byte is in the file
        NotOpened, // the file could not be opened or created; nothing changed
        Failed,    // a write or the close failed; the file is cut back to its length before
    };
    Status status = Status::Written;
    std::string reason;          // the system's reason when not written, e.g. "No space left on device"
    std::int64_t sizeBefore = 0; // bytes the file held before this write
    std::int64_t fileSize = 0;   // bytes the file holds afterwards (sizeBefore unless written,
                                 // more only when the cut back itself failed)
    bool ok() const { return status == Status::Written; }
};

// The one routine that writes body bytes: opens the file (a file-system name,
// in the system's encoding) for binary append, creating it when missing,
// writes every byte, closes, and checks each step. A write that falls short is
// undone, so the file holds exactly what it held before, or that plus all of
// `bytes`. A count of 0 or below writes nothing (the file is still created).
// Shows nothing: the caller decides what the user sees.
BodyWrite appendToFile(const std::string& name, const char* bytes, std::int32_t count);

// The name proposed for a body file: the part of the request's file path after
// its last "/" (the whole text without one, empty when it ends with one).
std::string proposedFileName(const std::string& requestPath);

// Deletes the file when it exists; a failure is not reported. A folder is never removed.
void deleteFile(const std::string& name);
