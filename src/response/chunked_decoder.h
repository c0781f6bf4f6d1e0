#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Reads a chunked body as it arrives, in pieces split anywhere: hands out the
// chunk data only (no sizes, extensions, line ends or trailers) and tells
// where the message ends. Sizes are hexadecimal of any length (leading zeros
// are fine); a size that does not fit is refused, never wrapped. Extensions
// and trailer lines are skipped without being kept, so no line is too long.
// Lines end with CR LF; anything else is refused with the offset of the byte
// that broke the framing, counted from the body's first byte.
class ChunkedDecoder {
public:
    struct Error {
        std::uint64_t offset = 0; // the offending byte, from the body's start
        std::string reason;
        bool operator==(const Error&) const = default;
    };

    struct Result {
        std::size_t consumed = 0; // bytes of the input that belong to the body
        bool done = false;        // the last chunk and its trailers have ended
        bool failed = false;      // the framing broke (error() tells where)
    };

    // Appends the data bytes of `input` to `out` and stops at the end of the
    // message or at the first invalid byte. After the end or an error nothing
    // more is consumed.
    Result feed(std::string_view input, std::string& out);

    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    const Error& error() const { return error_; }
    // Bytes of the body read so far.
    std::uint64_t offset() const { return offset_; }
    // Data bytes handed out so far.
    std::uint64_t dataBytes() const { return data_; }

private:
    enum class State {
        Size,      // hex digits of a chunk size
        SizeBlank, // blanks after the digits
        Extension, // skipped up to the line's CR
        SizeLf,    // the LF after the size line's CR
        Data,
        DataCr, // the CR LF after a chunk's data
        DataLf,
        TrailerStart, // a trailer line or the final empty line
        Trailer,      // a trailer line, skipped up to its CR
        TrailerLf,
        FinalLf,
        Done,
        Failed,
    };

    bool fail(const char* reason);

    State state_ = State::Size;
    std::uint64_t size_ = 0; // the size being read, then the data left in the chunk
    int digits_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t data_ = 0;
    Error error_;
};
