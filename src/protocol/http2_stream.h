#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "protocol/frame_log.h"
#include "protocol/h2_request.h"
#include "protocol/h2_session.h"
#include "transfer/byte_stream.h"

// HTTP/2 over another byte stream (plain TCP or TLS), so that the rest of the
// program goes on sending request text and receiving response text:
//
//     sendAll(text)    the text as one request (translateH2Request) on the next
//                      stream of the connection
//     receive()        the text of its response (see H2Session), chunk by chunk,
//                      then 0 at the response's end; the connection stays, and
//                      the next sendAll opens the next stream on it
//
// It owns the stream underneath (`inner`) and closes nothing itself: the
// socket stays the connection's. Every wait is the inner stream's wait, so
// wakeFd ends it as it ends every other. Used by one thread at a time, as
// every ByteStream; the frame log may be read from any thread.
//
// One request at a time: a Send while a response is still arriving fails
// (cancel() gives the response up first).
class Http2Stream final : public ByteStream {
public:
    // Bytes read from the inner stream at once, and the most bytes of frames
    // handed to its sendAll at once.
    static constexpr std::size_t kReadPiece = 64 * 1024;
    static constexpr std::size_t kSendPiece = 64 * 1024;

    // target: the scheme and the server box for :scheme and :authority. The
    // log is made when none is given. Fails only when nghttp2 has no memory.
    static Result<std::unique_ptr<Http2Stream>> create(std::unique_ptr<ByteStream> inner, H2Target target,
                                                       std::shared_ptr<FrameLog> log = nullptr);

    // Translates the text, opens a stream with it, and sends its frames until
    // the request (HEADERS and the body's DATA) has gone out, or until the
    // server's flow-control window holds the rest of the body back: that rest
    // goes out during receive() as the window opens. `sent` counts the
    // request text's bytes that went out: all bytes before the body with the
    // HEADERS frame, then each body byte with its DATA frame; so it may stay
    // below `count` with a result of 0. Bytes the server sends while the
    // request goes out are taken and kept for receive(); once it has gone out
    // whole, the response is left to receive().
    // Returns 0; kWoken when woken (the rest goes out during receive(), or
    // cancel() drops the stream); -1 when the text does not translate, a
    // response still arrives, the connection has ended or the inner stream
    // failed: lastError() says which. notes() tells what the translation left
    // out or changed.
    long sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd) override;

    // Takes up to max bytes of the current response's text. While none is
    // ready it sends what the connection has to send (the rest of the body,
    // SETTINGS and PING acknowledgements, WINDOW_UPDATEs), then waits for the
    // inner stream's bytes and feeds them. Returns the count; 0 once the
    // response has ended (END_STREAM), and also when no request was sent; -1
    // when the stream or the connection failed, every time until the next
    // request (lastError(): a RST_STREAM's or GOAWAY's text, a broken frame,
    // the inner stream's end or failure); kWoken when woken first.
    long receive(char* buffer, std::size_t max, int wakeFd) override;

    // As receive(), without waiting and without sending: kNothingYet when
    // no response text has arrived. It reads only until max bytes of text
    // wait, so a fast server's bytes stay in the socket, not in memory. While
    // frames wait to go out (WINDOW_UPDATEs above all) it reads nothing more,
    // and once the text waiting is taken it gives kNothingYet, so that the
    // caller's receive() sends them: a server whose window is spent would
    // otherwise stop until every byte that has arrived was taken.
    long receiveArrived(char* buffer, std::size_t max) override;

    // The inner stream's socket. It becomes readable for any frame, which
    // need not carry response text.
    int fd() const override { return inner_->fd(); }

    // Sends what the connection has to say now: right after create(), its
    // preface (the client magic, SETTINGS, WINDOW_UPDATE), so that the server
    // hears from it before the first request. 0; kWoken when woken; -1 when
    // the connection has ended (lastError() says why).
    long flush(int wakeFd);

    // Gives up the current response: its RST_STREAM (CANCEL) goes out with
    // the next send, and a request may follow at once.
    void cancel() { session_->cancel(); }

    const std::string& lastError() const { return lastError_; }
    const std::vector<std::string>& notes() const { return notes_; }
    const std::shared_ptr<FrameLog>& frameLog() const { return session_->frameLog(); }
    const H2Session& session() const { return *session_; }
    ByteStream& inner() { return *inner_; }

private:
    enum class Arrived { Nothing, Fed, Ended };
    static constexpr std::size_t kEverything = std::numeric_limits<std::size_t>::max();

    Http2Stream(std::unique_ptr<ByteStream> inner, H2Target target, std::unique_ptr<H2Session> session);
    // Sends what the session has to send, reading what arrives meanwhile.
    // stopAtText: returns once response text waits, having read until
    // textWanted bytes of it wait. Else it reads only while the request has
    // not gone out whole.
    long pump(int wakeFd, bool stopAtText, std::size_t textWanted = kEverything);
    long sendOutbox(int wakeFd);
    // One piece of what the session has to send, through the inner stream;
    // nothing is read.
    void flushOnce(int wakeFd);
    // Feeds the bytes that have arrived, until `enough` bytes of response
    // text wait or nothing more has arrived.
    Arrived takeArrived(std::size_t enough = kEverything);
    void transportEnded(bool closed, bool sending);
    // The response's text, its end or its failure; kNothingYet while it awaits.
    long deliver(char* buffer, std::size_t max);

    std::unique_ptr<ByteStream> inner_;
    H2Target target_;
    std::unique_ptr<H2Session> session_;
    std::string outbox_; // frames taken from the session, not yet through the inner stream
    std::unique_ptr<char[]> readBuffer_;
    bool transportDone_ = false;  // the inner stream ended or failed: it is not used again
    bool sendFailed_ = false;     // ... on a send
    bool sendingRequest_ = false; // within sendAll()
    std::size_t headBytes_ = 0;
    std::size_t confirmedSent_ = 0; // request text bytes whose frames went through
    std::string lastError_;
    std::vector<std::string> notes_;
};
