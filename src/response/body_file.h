#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

// What one write of body bytes left behind.
struct BodyWritten {
    std::int64_t sizeBefore = 0; // bytes the file held before this write (0 after Truncate)
    std::int64_t fileSize = 0;   // bytes the file holds now: sizeBefore plus every byte written
};

// How the body file is opened: Append adds to the end (To new's next parts,
// Append); Truncate makes it anew, created or emptied in the same open (To new).
enum class BodyOpen { Append, Truncate };

// The one routine that writes body bytes to the file at path (a file-system
// name, in the system's encoding), creating it when missing. The open does not
// block (a pipe without a reader must not hang the window); a name with a zero
// byte is refused. Every write is counted and the close is checked; a write
// that falls short is undone, so the file holds exactly what it held before,
// or that plus all of `bytes`.
// `missing`: what the body still lacks beyond the file's bytes before this
// write, -1 when unknown; it only words the message.
// The error's message is the text the user reads: response_messages::kCouldNotOpen
// when the file could not be opened (nothing changed), else writeFailed(...)
// with what the file holds after the undo. Its reason is the system's.
Result<BodyWritten> writeBodyBytes(const std::string& path, std::string_view bytes, BodyOpen mode,
                                   std::int64_t missing);

// The name proposed for a body file: the part of the request's file path after
// its last "/" (the whole text without one, empty when it ends with one).
std::string proposedFileName(const std::string& requestPath);
