#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "protocol/frame_log.h"
#include "protocol/h2_request.h"

struct nghttp2_session;

// The client side of one HTTP/2 connection, in bytes: no socket, no waiting.
// nghttp2 does the framing, HPACK and flow control; this class turns one
// request at a time into frames and the frames of its response into the text
// an HTTP/1.x response would show:
//
//     HTTP/2 200 CR LF            (each interim 1xx response as a block of its own first)
//     name: value CR LF ...
//     CR LF
//     the DATA bytes as they arrive
//     name: value CR LF ...       (trailers, after the body)
//
// The owner moves bytes: takeOutgoing() to the server, feed() from it, and
// reads the text and the state after each feed. The connection's preface
// (SETTINGS: push off, a 16 MiB stream window, the header block limit below;
// then a WINDOW_UPDATE that raises the connection's window to 32 MiB) waits
// in takeOutgoing() from the start. Every frame, both ways, goes to the frame
// log.
//
// How a response fails (failure()'s message, see protocol_messages.h):
// a GOAWAY ("The server closed the connection: CODE (last stream N)."; one
// without an error lets the streams it names end first), a RST_STREAM ("The
// server reset the stream: CODE."), a response without :status or with a
// field nghttp2 refuses, a header block above the limit, broken framing, a
// PUSH_PROMISE, a flood of frames that need an answer (nghttp2's limits), or
// the end of the connection underneath (transportEnded()).
//
// One stream at a time: a request is refused while the response of the one
// before still arrives (cancel() gives it up). Used by one thread at a time;
// only the frame log may be read from others.
class H2Session {
public:
    static constexpr std::int32_t kStreamWindow = 16 * 1024 * 1024;
    static constexpr std::int32_t kConnectionWindow = 32 * 1024 * 1024;
    // The most bytes of fields one received header block may hold (names and
    // values); a larger one fails its stream.
    static constexpr std::size_t kMaxHeaderBlock = 256 * 1024;

    enum class State {
        Idle,     // no request yet, or the last one was cancelled
        Awaiting, // the response has not ended
        Ended,    // the response ended with END_STREAM
        Failed,   // the stream or the whole connection failed: failure() says why
    };

    // Fails only when nghttp2 cannot make a session (no memory).
    static Result<std::unique_ptr<H2Session>> create(std::shared_ptr<FrameLog> log = nullptr);
    ~H2Session();
    H2Session(const H2Session&) = delete;
    H2Session& operator=(const H2Session&) = delete;

    // Opens the next stream with the request's fields; a non-empty body goes
    // in DATA frames (END_STREAM on the last), an empty one ends the stream on
    // HEADERS. Refused while a response arrives, and once the connection has
    // ended (with its reason: a GOAWAY's text, for one).
    Result<std::int32_t> submit(H2Request request);

    // Gives up the current stream (RST_STREAM CANCEL goes out with the next
    // bytes taken); its response text is dropped, and a request may follow.
    void cancel();

    // The bytes to send next, up to about `max` (whole frames, so a little
    // more may come); empty when there is nothing to send now: all is out, or
    // the server's flow-control window holds the body back.
    Result<std::string> takeOutgoing(std::size_t max);

    // Bytes the server sent. Whatever they change (text, state, failure, log)
    // shows in the calls below.
    void feed(std::string_view bytes);

    // The connection underneath closed or failed (why: the message for it):
    // the connection ends, and a response not yet ended fails, with the
    // GOAWAY's text instead when one came.
    void transportEnded(const std::string& why);

    // The current response's text not taken yet.
    std::size_t textWaiting() const { return text_.size() - textTaken_; }
    // Copies up to max bytes of it into buffer; returns the count.
    std::size_t takeText(char* buffer, std::size_t max);
    // The bytes held for the response's text, taken ones included: taking
    // lets them go, so a response read as fast as it is fed holds little.
    std::size_t textHeld() const { return text_.size(); }

    // Frames wait to go out: the WINDOW_UPDATEs that the bytes fed earn, the
    // answers to SETTINGS and PING, the request's own.
    bool wantsToSend() const;

    State state() const;
    std::int32_t currentStream() const { return stream_; }
    // Why the stream or the connection failed (the stream's own reason first).
    std::optional<Error> failure() const;
    // The connection cannot carry another request.
    bool connectionEnded() const { return connectionFailure_.has_value(); }

    // How far the current request has gone out in takeOutgoing's bytes: its
    // HEADERS, the body bytes of its DATA frames, and whether its stream end
    // (END_STREAM) went.
    bool headersOut() const { return headersOut_; }
    std::size_t bodyOut() const { return bodyOut_; }
    bool requestComplete() const { return requestComplete_; }

    const std::shared_ptr<FrameLog>& frameLog() const { return log_; }

private:
    struct Callbacks;
    struct Body {
        std::string bytes;
        std::size_t offset = 0;
    };
    struct Begun {
        std::int64_t ms;
        std::uint8_t type, flags;
        std::int32_t stream;
        std::size_t length;
    };

    explicit H2Session(std::shared_ptr<FrameLog> log);
    std::int64_t msSinceStart() const;
    void failStream(std::string message);
    void failConnection(std::string message);
    void appendText(std::string_view bytes);
    void headersReceived();
    void logBegun(const Begun& b, std::string_view remark);
    void flushBegun(std::string_view remark);
    void logEntryReceived(std::string entry);

    nghttp2_session* session_ = nullptr;
    std::shared_ptr<FrameLog> log_;
    std::chrono::steady_clock::time_point start_;

    std::map<std::int32_t, std::unique_ptr<Body>> bodies_; // per stream until it closes
    std::int32_t stream_ = 0;                              // the current stream, 0 for none
    bool ended_ = false;
    bool finalHead_ = false; // a status of 200 or more came: later fields are trailers
    std::optional<Error> streamFailure_;
    std::optional<Error> connectionFailure_;
    std::optional<std::string> goaway_; // the text of a GOAWAY received
    bool headersOut_ = false;
    std::size_t bodyOut_ = 0;
    bool requestComplete_ = false;

    std::string text_;
    std::size_t textTaken_ = 0;

    // The header block being received, for the text and the log.
    std::vector<H2Field> block_;
    std::size_t blockBytes_ = 0;
    std::string libraryMessage_; // nghttp2's last account of a connection error
    std::string invalidReason_;  // why nghttp2 last refused a received frame
    bool receivedAny_ = false;
    bool fatal_ = false; // nghttp2 gave up the session: it is not used again

    // The frame being received and the CONTINUATIONs of its header block,
    // logged once it is complete.
    std::optional<Begun> begun_;
    std::vector<Begun> continuations_;
};
