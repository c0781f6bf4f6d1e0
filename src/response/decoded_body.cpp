#include "response/decoded_body.h"

#include "response/response_messages.h"

namespace {

constexpr std::size_t kPiece = 64 * 1024;

Error decodeError(const BodyDecoding& d, const Error& e)
{
    return Error{response_messages::decodeFailed(e.message, d.decoder.failedAt(), e.reason, d.written), e.reason};
}

} // namespace

Result<BodyWritten> writeDecodedBodyBytes(const std::string& path, std::string_view encoded, BodyOpen mode,
                                          BodyDecoding& d, bool end)
{
    namespace msg = response_messages;
    if (d.broken)
        return Error{msg::decodingCannotGoOn(d.written), "the decoding broke off"};
    BodyWritten total;
    bool first = true;
    // Each piece goes to the file before the next is made. Truncate applies
    // to the first write only, which also makes an empty file for a body
    // that decodes to nothing yet.
    const auto put = [&](std::string_view bytes) -> Result<void> {
        const BodyOpen how = first ? mode : BodyOpen::Append;
        Result<BodyWritten> w = writeBodyBytes(path, bytes, how, -1);
        if (!w) {
            // A piece that failed was undone, but the decoder has moved on.
            d.broken = !first || !bytes.empty();
            return w.error();
        }
        if (first)
            total.sizeBefore = w->sizeBefore;
        first = false;
        total.fileSize = w->fileSize;
        d.written = w->fileSize;
        return {};
    };
    if (mode == BodyOpen::Truncate) {
        d.written = 0;
        if (Result<void> made = put({}); !made)
            return made.error();
    }
    d.decoder.feed(encoded);
    d.received += static_cast<std::int64_t>(encoded.size());
    std::string out;
    out.reserve(kPiece);
    for (;;) {
        if (d.stop.load()) {
            d.broken = true;
            return Error{msg::decodingStopped(d.written), "stopped"};
        }
        out.clear();
        const Result<std::size_t> n = d.decoder.decode(out, kPiece);
        if (!n) {
            d.broken = true;
            return decodeError(d, n.error());
        }
        if (*n == 0)
            break;
        if (Result<void> written = put(out); !written)
            return written.error();
    }
    if (end) {
        if (const Result<void> finished = d.decoder.finish(); !finished) {
            d.broken = true;
            return decodeError(d, finished.error());
        }
    }
    if (first) // Append of a piece that gave nothing yet: the file is as it was
        return writeBodyBytes(path, {}, BodyOpen::Append, -1);
    return total;
}
