#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "response/content_coding.h"

// Undoes a list of codings from the right (the last applied is undone first),
// streaming: memory stays bounded whatever the size or ratio of the body.
//
// The stages are chained through buffers of 64 KiB; each library keeps its own
// window (zlib 32 KiB, brotli up to 16 MiB, zstd up to 8 MiB: a frame that
// asks for a larger window is refused with zstd's reason). Identity stages are
// left out. Several gzip members and several zstd frames (skippable ones too)
// decode as one body; "deflate" is read as zlib data when its first two bytes
// are a valid zlib header and as raw deflate data otherwise. Bytes after the
// end of the data are an error ("trailing data after the end"), as is a body
// that ends inside the data. A body of no bytes at all is taken as an empty
// body whatever the codings: servers label empty answers with their coding.
//
// Where an error is (failedAt()), in bytes of the body as received:
// - data a library refuses: the last byte the library had taken when it
//   reported the error. zlib (gzip, deflate) takes bytes as it needs their
//   bits, so this is the byte that broke it (for the gzip header: the second
//   byte of the pair it checks). libbrotli gives back the whole bytes it did
//   not use, so it is where libbrotli noticed: some of its checks come only at
//   the end of a meta-block or when it hands out what it decoded, after the
//   broken byte. libzstd checks a frame header, a block or a checksum only once it
//   has all of it and does not tell how far it read when it fails: the decoder
//   hands it one such piece at a time, so it is the last byte of the piece it
//   refused. A first zstd frame that does not begin with a frame's magic
//   number fails at the first byte that differs, with zstd's reason.
// - trailing data: its first byte.
// - a body that ends too soon (finish()): the body's length.
// - in a stack, an error of an inner stage (a coding applied earlier) is placed
//   at the last received byte the outermost stage had taken when it produced
//   the data the inner stage refused: exact to within the received bytes that
//   make up one 64 KiB buffer of the outer stage's output.
// For one coding other than br, neither the place, nor the error, nor the
// decoded bytes before it depend on how the body was cut into pieces or on max.
// libbrotli checks some things when it hands out what it decoded, which it does
// whenever its input runs out: with smaller pieces a broken br body can fail
// sooner, at another place, for another reason, and with more decoded bytes
// handed out first. In a stack the place of an inner error depends on the
// pieces too (see above); which coding fails does not, unless br is one of them.
class ContentDecoder {
public:
    explicit ContentDecoder(std::vector<Coding> codings);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // Hands over the next piece of the encoded body. Call only when the previous
    // piece is used up (decode() returned 0 without error). The bytes must stay
    // valid until then (the decoder may keep a view).
    void feed(std::string_view encoded);
    // Appends at most max decoded bytes to out; returns how many. 0 means the
    // fed piece is used up (feed the next one, or finish()). An error names the
    // coding in message (codingName) and the library's reason in reason; then
    // failedAt() is the offset in the ENCODED body as received (counted over all
    // feeds, 0-based) where it broke, and every later call gives the same error.
    // The bytes decoded before an error are handed out first: a call that
    // returns an error appends nothing. Give max > 0 (0 only returns 0).
    Result<std::size_t> decode(std::string& out, std::size_t max);
    // The body has ended: an error when a stream is not complete (truncated),
    // with failedAt() = the encoded body's length.
    Result<void> finish();
    // Where the body broke (see above); 0 before an error.
    std::uint64_t failedAt() const;
    std::uint64_t consumed() const; // encoded bytes taken so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
