/*
 * Turns each receive into the bytes to write and the state of the body's end; chunked data is
 * decoded on a copy of the decoder, which replaces the kept one only at commit, so next() can be
 * repeated.
 */
#include "response/open_body.h"

OpenBody::Step OpenBody::next(std::string_view received, bool closed)
{
    Step step;
    if (kind_ != BodyKind::Chunked) {
        step.data = received;
        step.end = closed ? End::Closed : End::Open;
        return step;
    }
    pending_ = decoder_;
    scratch_.clear();
    if (closed) {
        step.end = End::Cut;
        step.brokenAt = decoder_.offset();
        return step;
    }
    const ChunkedDecoder::Result r = pending_.feed(received, scratch_);
    step.data = scratch_;
    if (r.failed) {
        step.end = End::Broken;
        step.brokenAt = pending_.error().offset;
        step.reason = pending_.error().reason;
    } else if (r.done) {
        step.end = End::Complete;
        // With 100 bytes received and 90 consumed, 10 lie beyond the body.
        step.surplus = received.size() - r.consumed;
    }
    return step;
}

void OpenBody::commit(std::size_t bytes, End end)
{
    written_ += static_cast<std::int64_t>(bytes);
    if (kind_ == BodyKind::Chunked)
        decoder_ = pending_;
    if (end != End::Open)
        active_ = false;
}
