#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "response/body_kind.h"
#include "response/chunked_decoder.h"

// A body without a known length, written chunk by chunk: chunked, or ending
// when the server closes. It keeps the framing state between receives and
// counts the bytes written. next() only looks; commit() moves on once its
// bytes are in the file, so a failed write can be tried again with the same
// chunk.
class OpenBody {
public:
    enum class End {
        Open,     // more must come
        Complete, // the last chunk and its trailers have come (chunked)
        Closed,   // the server closed: the body is whole (until close)
        Cut,      // the server closed inside a chunked body
        Broken,   // the chunked framing is invalid
    };

    struct Step {
        std::string_view data; // bytes for the file (valid until the next call)
        End end = End::Open;
        std::size_t surplus = 0;    // bytes of the chunk after the body's end
        std::uint64_t brokenAt = 0; // Broken, Cut: the offset in the body's framing
        std::string reason;         // Broken: what is wrong there
        bool ended() const { return end != End::Open; }
    };

    OpenBody() = default;
    explicit OpenBody(BodyKind kind) : kind_(kind), active_(true) {}

    // A body is being completed.
    bool active() const { return active_; }
    BodyKind kind() const { return kind_; }
    // Body bytes written so far.
    std::int64_t written() const { return written_; }

    // The next received bytes; `closed`: the receive gave 0 bytes, the server
    // closed. (To new's body part may be empty without a close.)
    Step next(std::string_view received, bool closed);
    // The step's data is in the file.
    void commit(const Step& step) { commit(step.data.size(), step.end); }
    // The same, once `bytes` of a step that ended as `end` are in the file.
    void commit(std::size_t bytes, End end);
    // Nothing more is completed.
    void finish() { active_ = false; }

private:
    BodyKind kind_ = BodyKind::UntilClose;
    bool active_ = false;
    std::int64_t written_ = 0;
    ChunkedDecoder decoder_;
    ChunkedDecoder pending_; // the decoder after the last next()
    std::string scratch_;    // decoded data of the last next()
};
