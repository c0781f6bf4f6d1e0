#pragma once

#include <cstddef>
#include <string>

#include "settings/settings.h"

// Inputs of the size a user meets at the limits of the program: a full receive,
// a full send, full histories and a full header table. Deterministic, so runs
// compare.
namespace bench_data {

enum class ChunkKind {
    CrLf,        // an HTTP response with CR LF lines of about 70 bytes
    Lf,          // the same with lone LF line ends (the box makes them CR LF)
    ZeroNearEnd, // CR LF text with a zero byte 10 bytes before the end (the mark line is added)
    OneLine,     // a header, then the body as one line without a break (minified data)
};
const char* chunkKindName(ChunkKind kind);

// A response chunk of exactly `size` bytes: a status line, a header with a
// Content-Length of the body's full length, an empty line and body text. The
// body text holds the word "needle" once, in its last 100 bytes.
std::string httpChunk(ChunkKind kind, std::size_t size = 99999);

// Typed content of `size` bytes, CR LF lines of about 60 bytes.
std::string contentText(std::size_t size);

// Settings at their largest: 30 entries in each of the four histories, 40
// header lines (the first the default "User-Agent: Brackenfold", switched
// off), a content text that makes a request of about 40 KB, and that request
// in the request box.
Settings fullSettings(const std::string& appDir);

} // namespace bench_data
