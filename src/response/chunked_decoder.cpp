/*
 * Decodes a chunked body with a state machine that takes its input in pieces of any length. The
 * state, the chunk size and the offset are members, so a size or a CR LF may be split between two
 * calls of feed. Data bytes are appended to the output; framing, extensions and trailer lines are
 * read past and dropped. Once the state is Done or Failed, feed consumes nothing more, and its
 * result tells how far into the input it came.
 */
#include "response/chunked_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Sizes stay within what a file offset can hold.
constexpr std::uint64_t kMaxSize = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

} // namespace

// The error's offset is that of the offending byte, because feed continues after a failure without
// reaching the increments at the loop's end.
bool ChunkedDecoder::fail(const char* reason)
{
    state_ = State::Failed;
    error_.offset = offset_;
    error_.reason = reason;
    return false;
}

ChunkedDecoder::Result ChunkedDecoder::feed(std::string_view input, std::string& out)
{
    Result result;
    std::size_t i = 0;
    const std::size_t n = input.size();
    while (i < n && state_ != State::Done && state_ != State::Failed) {
        if (state_ == State::Data) {
            // The bulk of the body: copied in one piece, not byte by byte.
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size_, n - i));
            out.append(input.data() + i, take);
            i += take;
            offset_ += take;
            data_ += take;
            // size_ now counts the data bytes still to come, so a chunk cut off by the end of the
            // input resumes here in the next call.
            size_ -= take;
            if (size_ == 0)
                state_ = State::DataCr;
            continue;
        }
        const char c = input[i];
        switch (state_) {
        case State::Size: {
            const int v = hexValue(c);
            if (v >= 0) {
                // Tested before multiplying, so the new size cannot pass kMaxSize: with v = 15 the
                // largest size_ let through is 2^59 - 1, which gives exactly 2^63 - 1.
                if (size_ > (kMaxSize - static_cast<std::uint64_t>(v)) / 16) {
                    fail("the chunk size is too large");
                    continue;
                }
                size_ = size_ * 16 + static_cast<std::uint64_t>(v);
                ++digits_;
                break;
            }
            // digits_ tells a missing size from a written "0", since size_ is 0 in both cases.
            if (digits_ == 0) {
                fail("a chunk size must begin with a hexadecimal digit");
                continue;
            }
            if (isBlank(c))
                state_ = State::SizeBlank;
            else if (c == ';')
                state_ = State::Extension;
            else if (c == '\r')
                state_ = State::SizeLf;
            else {
                fail("the chunk size is followed by a byte that is not a blank, ';' or CR");
                continue;
            }
            break;
        }
        case State::SizeBlank:
            if (c == ';')
                state_ = State::Extension;
            else if (c == '\r')
                state_ = State::SizeLf;
            else if (!isBlank(c)) {
                fail("a blank after the chunk size is followed by a byte that is not ';' or CR");
                continue;
            }
            break;
        case State::Extension:
            if (c == '\r')
                state_ = State::SizeLf;
            else if (c == '\n') {
                fail("a line of the chunked framing ends with LF without CR");
                continue;
            }
            break;
        case State::SizeLf:
            if (c != '\n') {
                fail("a CR of the chunked framing is not followed by LF");
                continue;
            }
            digits_ = 0;
            // Size 0 marks the last chunk. Any other size is counted down to 0 by the data, so the
            // next size line starts from 0 without a reset.
            state_ = size_ == 0 ? State::TrailerStart : State::Data;
            break;
        case State::DataCr:
            if (c != '\r') {
                fail("a chunk's data is not followed by CR LF");
                continue;
            }
            state_ = State::DataLf;
            break;
        case State::DataLf:
            if (c != '\n') {
                fail("a CR of the chunked framing is not followed by LF");
                continue;
            }
            state_ = State::Size;
            break;
        // Start of a line after the last chunk: a CR here belongs to the empty line that ends the
        // body, while a CR in Trailer only ends a field line.
        case State::TrailerStart:
            if (c == '\r')
                state_ = State::FinalLf;
            else if (c == '\n') {
                fail("a line of the chunked framing ends with LF without CR");
                continue;
            } else
                state_ = State::Trailer;
            break;
        case State::Trailer:
            if (c == '\r')
                state_ = State::TrailerLf;
            else if (c == '\n') {
                fail("a line of the chunked framing ends with LF without CR");
                continue;
            }
            break;
        case State::TrailerLf:
        case State::FinalLf:
            if (c != '\n') {
                fail("a CR of the chunked framing is not followed by LF");
                continue;
            }
            // After a trailer line's LF another line may follow; only the empty line's LF finishes
            // the body.
            state_ = state_ == State::FinalLf ? State::Done : State::TrailerStart;
            break;
        case State::Data:
        case State::Done:
        case State::Failed:
            break;
        }
        ++i;
        ++offset_;
    }
    // After a failure this leaves out the offending byte, and data decoded before it stays in out.
    result.consumed = i;
    result.done = state_ == State::Done;
    result.failed = state_ == State::Failed;
    return result;
}
