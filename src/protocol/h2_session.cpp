/*
 * Drives an nghttp2 client session without touching a socket: feed takes the server's bytes,
 * takeOutgoing gives the bytes to send, and takeText hands out the response as HTTP/1-style text.
 * nghttp2 calls back into Callbacks during those calls, which updates the state of the one current
 * stream, stream_, and writes each frame to the log. submit starts a request only when none is
 * awaiting its response, and cancel lets go of the current one. Failures are kept per stream and
 * per connection, and the first reason recorded stays. After fatal_ is set, nghttp2 is given no
 * more bytes and asked for none.
 */
#include "protocol/h2_session.h"

#include <algorithm>
#include <cstring>

#include <nghttp2/nghttp2.h>

#include "protocol/h2_codes.h"
#include "protocol/h2_frame_text.h"
#include "protocol/protocol_messages.h"

namespace msg = protocol_messages;

namespace {

std::string_view bytesOf(const std::uint8_t* data, std::size_t length)
{
    return {reinterpret_cast<const char*>(data), length};
}

// The errors nghttp2 reports for one stream's message, as opposed to the
// framing of the whole connection.
bool isMessagingError(int libraryError)
{
    return libraryError == NGHTTP2_ERR_HTTP_HEADER || libraryError == NGHTTP2_ERR_HTTP_MESSAGING;
}

const H2Field* findField(const std::vector<H2Field>& fields, std::string_view name)
{
    for (const H2Field& f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Owns a callbacks table or an options object for the moment a session is made.
template <class T, void (*Del)(T*)> struct Owned {
    T* p = nullptr;
    ~Owned() { Del(p); }
};

} // namespace

// nghttp2 calls these with the session as user data; they only translate
// into the session's state and log.
struct H2Session::Callbacks {
    static H2Session& self(void* userData) { return *static_cast<H2Session*>(userData); }

    // The entry of a frame received whole (or refused), at the time it began.
    static void logReceived(H2Session& s, const nghttp2_frame& frame, std::string_view remark = {})
    {
        // block_ holds the fields of the latest header block, so it is passed on only for the two
        // types that carry one.
        const bool withFields = frame.hd.type == NGHTTP2_HEADERS || frame.hd.type == NGHTTP2_PUSH_PROMISE;
        s.logEntryReceived(frameEntry(s.begun_ ? s.begun_->ms : s.msSinceStart(), FrameDirection::Received, frame,
                                      withFields ? s.block_ : std::vector<H2Field>{}, remark));
    }

    static int onBeginFrame(nghttp2_session* session, const nghttp2_frame_hd* hd, void* userData)
    {
        H2Session& s = self(userData);
        // The header is copied, because nghttp2's own is valid only during the callback.
        const Begun b{s.msSinceStart(), hd->type, hd->flags, hd->stream_id, hd->length};
        // A CONTINUATION belongs to the header block before it, so begun_ stays; its line is
        // logged after that block's entry.
        if (hd->type == NGHTTP2_CONTINUATION) {
            s.continuations_.push_back(b);
            return 0;
        }
        // A frame still in begun_ here never reached a callback that logs it, so it gets its line
        // before the next one takes its place.
        s.flushBegun("ignored");
        s.begun_ = b;
        if (hd->type == NGHTTP2_PUSH_PROMISE) {
            // nghttp2 refuses one only once the server has acknowledged our
            // SETTINGS; this refuses it always.
            s.failConnection(msg::kPushPromise);
            [[maybe_unused]] const int rv = nghttp2_session_terminate_session(session, NGHTTP2_PROTOCOL_ERROR);
        }
        return 0;
    }

    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame*, void* userData)
    {
        H2Session& s = self(userData);
        // Interim response, final response and trailers each arrive as a block of their own, so
        // both the fields and the byte count start afresh.
        s.block_.clear();
        s.blockBytes_ = 0;
        return 0;
    }

    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t nameLength,
                        const std::uint8_t* value, std::size_t valueLength, std::uint8_t, void* userData)
    {
        H2Session& s = self(userData);
        s.blockBytes_ += nameLength + valueLength;
        if (s.blockBytes_ > kMaxHeaderBlock) {
            // HPACK lets a small frame name the same large entry again and
            // again; the block is cut here, and its stream reset.
            const std::string why = msg::headerBlockTooLarge(kMaxHeaderBlock);
            // failStream acts on the current stream, so a block for another one, such as a
            // cancelled request, must not reach it.
            if (frame->hd.stream_id == s.stream_)
                s.failStream(why);
            // Logged here because nghttp2 does not call onFrameRecv for a block refused this way.
            // The return value resets this stream and leaves the connection up.
            logReceived(s, *frame, "cut: " + why);
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        s.block_.push_back({std::string(bytesOf(name, nameLength)), std::string(bytesOf(value, valueLength))});
        return 0;
    }

    static int onFrameRecv(nghttp2_session*, const nghttp2_frame* frame, void* userData)
    {
        H2Session& s = self(userData);
        // Worked out before the switch changes any state. After cancel stream_ is 0, so late
        // frames of the old stream are logged but change nothing.
        const bool current = s.stream_ != 0 && frame->hd.stream_id == s.stream_ && !s.ended_;
        switch (frame->hd.type) {
        case NGHTTP2_HEADERS:
            if (current)
                s.headersReceived();
            break;
        case NGHTTP2_RST_STREAM:
            if (current)
                s.failStream(msg::streamReset(h2ErrorCodeName(frame->rst_stream.error_code)));
            break;
        case NGHTTP2_GOAWAY:
            // Kept for later: submit refuses new requests with it, and a stream closing or a
            // connection ending gives it as the reason.
            s.goaway_ = msg::goaway(h2ErrorCodeName(frame->goaway.error_code), frame->goaway.last_stream_id);
            // A GOAWAY with an error ends the connection now; without one, the
            // streams it still names go on to their end.
            if (frame->goaway.error_code != NGHTTP2_NO_ERROR)
                s.failConnection(*s.goaway_);
            break;
        default:
            break;
        }
        // Comes after headersReceived, so that a last HEADERS without a :status counts as a
        // failure and not as an end. DATA and HEADERS are the only types in which this flag ends a
        // stream.
        if (current && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) &&
            (frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) && !s.streamFailure_)
            s.ended_ = true;
        logReceived(s, *frame);
        return 0;
    }

    static int onInvalidFrameRecv(nghttp2_session*, const nghttp2_frame* frame, int libraryError, void* userData)
    {
        H2Session& s = self(userData);
        const std::string why = nghttp2_strerror(libraryError);
        // Kept even when the stream is not failed here: onStreamClose and the GOAWAY in
        // onFrameSend use it as their explanation.
        s.invalidReason_ = why;
        // Other errors concern the whole connection and are reported when nghttp2 sends its
        // GOAWAY.
        if (frame->hd.stream_id == s.stream_ && s.stream_ != 0 && !s.ended_ && isMessagingError(libraryError)) {
            if (frame->hd.type != NGHTTP2_HEADERS)
                s.failStream(msg::malformedResponse(why));
            else if (!s.finalHead_ && !findField(s.block_, ":status"))
                s.failStream(msg::kNoStatus);
            else
                s.failStream(msg::malformedHeader(why));
        }
        logReceived(s, *frame, "refused: " + why);
        return 0;
    }

    static int onDataChunk(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data,
                           std::size_t length, void* userData)
    {
        H2Session& s = self(userData);
        if (stream == s.stream_ && s.stream_ != 0 && !s.ended_)
            s.appendText(bytesOf(data, length));
        return 0;
    }

    static int onStreamClose(nghttp2_session*, std::int32_t stream, std::uint32_t errorCode, void* userData)
    {
        H2Session& s = self(userData);
        // Done for any stream, a cancelled one included: once the stream is closed, nghttp2 no
        // longer reads its body.
        s.bodies_.erase(stream);
        // Closing after the response has ended is the normal course and no failure.
        if (stream != s.stream_ || s.ended_)
            return 0;
        // Goes from the most telling reason to the least. If the stream has already failed,
        // failStream keeps the earlier message and none of these is used.
        if (s.goaway_)
            s.failStream(*s.goaway_);
        else if (!s.invalidReason_.empty())
            s.failStream(msg::malformedResponse(s.invalidReason_));
        else
            s.failStream(msg::streamClosed(h2ErrorCodeName(errorCode)));
        return 0;
    }

    static int onFrameSend(nghttp2_session*, const nghttp2_frame* frame, void* userData)
    {
        H2Session& s = self(userData);
        const bool current = frame->hd.stream_id == s.stream_ && s.stream_ != 0;
        if (current && frame->hd.type == NGHTTP2_HEADERS)
            s.headersOut_ = true;
        // The frame length counts the padding too, so that is taken off to leave the body's own
        // bytes.
        if (current && frame->hd.type == NGHTTP2_DATA)
            s.bodyOut_ += frame->hd.length - (frame->data.padlen > 0 ? frame->data.padlen : 0);
        if (current && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
            s.requestComplete_ = true;
        if (frame->hd.type == NGHTTP2_GOAWAY) {
            // This side only ever sends GOAWAY when nghttp2 found the
            // server's frames broken.
            std::string why = !s.libraryMessage_.empty()  ? s.libraryMessage_
                              : !s.invalidReason_.empty() ? s.invalidReason_
                                                          : h2ErrorCodeName(frame->goaway.error_code);
            s.failConnection(msg::brokenFraming(why));
        }
        s.log_->append(frameEntry(s.msSinceStart(), FrameDirection::Sent, *frame));
        return 0;
    }

    static int onFrameNotSend(nghttp2_session*, const nghttp2_frame* frame, int libraryError, void* userData)
    {
        H2Session& s = self(userData);
        const std::string why = nghttp2_strerror(libraryError);
        // A request that nghttp2 accepted in submit can still fail here, when its HEADERS come up
        // for sending.
        if (frame->hd.type == NGHTTP2_HEADERS && frame->hd.stream_id == s.stream_ && s.stream_ != 0)
            s.failStream(msg::requestNotSent(why));
        s.log_->append(frameHeadLine(s.msSinceStart(), FrameDirection::Sent, frame->hd, "not sent: " + why));
        return 0;
    }

    static int onError(nghttp2_session*, int, const char* text, std::size_t length, void* userData)
    {
        H2Session& s = self(userData);
        s.libraryMessage_.assign(text, length);
        // Trailing full stops and blanks go, so the text can stand inside a longer message: "Bad
        // frame. " becomes "Bad frame".
        while (!s.libraryMessage_.empty() && (s.libraryMessage_.back() == '.' || s.libraryMessage_.back() == ' '))
            s.libraryMessage_.pop_back();
        return 0;
    }

    // Extension frames (types above CONTINUATION) are taken in only to be
    // logged; nghttp2 would drop them unseen.
    static int onExtensionChunk(nghttp2_session*, const nghttp2_frame_hd*, const std::uint8_t*, std::size_t, void*)
    {
        return 0;
    }

    static int unpackExtension(nghttp2_session*, void**, const nghttp2_frame_hd*, void* userData)
    {
        // Cancelling means that onFrameRecv is not called for this frame, so its line has to be
        // written here.
        self(userData).flushBegun("ignored");
        return NGHTTP2_ERR_CANCEL;
    }

    static ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                            std::uint32_t* flags, nghttp2_data_source* source, void*)
    {
        Body& body = *static_cast<Body*>(source->ptr);
        // A body of 20000 bytes read with length 16384 gives 16384 bytes, then 3616.
        const std::size_t n = std::min(length, body.bytes.size() - body.offset);
        std::memcpy(buffer, body.bytes.data() + body.offset, n);
        body.offset += n;
        // Set together with the last bytes, so END_STREAM can go on that DATA frame without an
        // empty one after it.
        if (body.offset == body.bytes.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(n);
    }
};

Result<std::unique_ptr<H2Session>> H2Session::create(std::shared_ptr<FrameLog> log)
{
    // The callbacks use log_ without a check, so a null log is replaced by a private one.
    std::unique_ptr<H2Session> s(new H2Session(log ? std::move(log) : std::make_shared<FrameLog>()));

    // nghttp2 copies the callbacks and the options into the session, so both may be freed when
    // this function returns.
    Owned<nghttp2_session_callbacks, nghttp2_session_callbacks_del> callbacks;
    Owned<nghttp2_option, nghttp2_option_del> option;
    if (nghttp2_session_callbacks_new(&callbacks.p) != 0 || nghttp2_option_new(&option.p) != 0)
        return Error{msg::kNoSession, "no memory"};
    nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks.p, Callbacks::onBeginFrame);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks.p, Callbacks::onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks.p, Callbacks::onHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks.p, Callbacks::onFrameRecv);
    nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(callbacks.p, Callbacks::onInvalidFrameRecv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks.p, Callbacks::onDataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks.p, Callbacks::onStreamClose);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks.p, Callbacks::onFrameSend);
    nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks.p, Callbacks::onFrameNotSend);
    nghttp2_session_callbacks_set_error_callback2(callbacks.p, Callbacks::onError);
    nghttp2_session_callbacks_set_on_extension_chunk_recv_callback(callbacks.p, Callbacks::onExtensionChunk);
    nghttp2_session_callbacks_set_unpack_extension_callback(callbacks.p, Callbacks::unpackExtension);
    // The counter is wider than a byte on purpose: a std::uint8_t would wrap from 0xff to 0 and
    // the loop would never end.
    for (unsigned type = NGHTTP2_CONTINUATION + 1; type <= 0xff; ++type)
        nghttp2_option_set_user_recv_extension_type(option.p, static_cast<std::uint8_t>(type));

    // The session keeps this raw pointer as its user data, so the H2Session must stay at its
    // address; it is created on the heap and handed over by unique_ptr.
    if (const int rv = nghttp2_session_client_new2(&s->session_, callbacks.p, s.get(), option.p); rv != 0)
        return Error{msg::kNoSession, nghttp2_strerror(rv)};

    // The preface: SETTINGS first, then the connection's larger window.
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kStreamWindow)},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(kMaxHeaderBlock)},
    };
    if (const int rv = nghttp2_submit_settings(s->session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)); rv != 0)
        return Error{msg::kNoSession, nghttp2_strerror(rv)};
    // Stream 0 means the whole connection. SETTINGS sets windows for streams only, so this one is
    // raised by a WINDOW_UPDATE.
    if (const int rv = nghttp2_session_set_local_window_size(s->session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
        rv != 0)
        return Error{msg::kNoSession, nghttp2_strerror(rv)};
    // The preface is only queued at this point; it leaves with the first takeOutgoing.
    return s;
}

H2Session::H2Session(std::shared_ptr<FrameLog> log) : log_(std::move(log)), start_(std::chrono::steady_clock::now()) {}

H2Session::~H2Session()
{
    // Before the bodies its data providers read.
    nghttp2_session_del(session_);
}

std::int64_t H2Session::msSinceStart() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

Result<std::int32_t> H2Session::submit(H2Request request)
{
    // Checked from the widest obstacle to the narrowest: a failed connection, a server that takes
    // no new streams, a response still on its way.
    if (connectionFailure_)
        return *connectionFailure_;
    if (goaway_)
        return Error{*goaway_, {}};
    if (state() == State::Awaiting)
        return Error{msg::stillArriving(stream_), {}};

    std::vector<nghttp2_nv> nva;
    nva.reserve(request.fields.size());
    // These entries point into request.fields. With no flag set nghttp2 copies names and values,
    // so request may go when submit returns.
    for (H2Field& f : request.fields)
        nva.push_back({reinterpret_cast<std::uint8_t*>(f.name.data()), reinterpret_cast<std::uint8_t*>(f.value.data()),
                       f.name.size(), f.value.size(), NGHTTP2_NV_FLAG_NONE});
    // On the heap, so that the address given to the provider stays the same when the pointer moves
    // into bodies_.
    auto body = std::make_unique<Body>();
    body->bytes = std::move(request.body);
    nghttp2_data_provider provider{};
    provider.source.ptr = body.get();
    provider.read_callback = Callbacks::readBody;
    // Without a provider the HEADERS frame itself carries END_STREAM; an empty body therefore
    // sends no DATA.
    const std::int32_t id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(),
                                                   body->bytes.empty() ? nullptr : &provider, nullptr);
    if (id < 0)
        return Error{msg::requestNotSent(nghttp2_strerror(id)), {}};
    if (!body->bytes.empty())
        bodies_[id] = std::move(body);

    // Reset only after nghttp2 has accepted the request, so a refused one leaves the previous
    // response and its text untouched.
    stream_ = id;
    ended_ = false;
    finalHead_ = false;
    streamFailure_.reset();
    invalidReason_.clear();
    headersOut_ = false;
    bodyOut_ = 0;
    requestComplete_ = false;
    text_.clear();
    textTaken_ = 0;
    return id;
}

void H2Session::cancel()
{
    // The reset is only queued, and the caller still has to send what takeOutgoing gives.
    if (state() == State::Awaiting && !fatal_) [[maybe_unused]]
        const int rv = nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_, NGHTTP2_CANCEL);
    // From here on the callbacks ignore the old stream. Its body stays in bodies_ until
    // onStreamClose, as nghttp2 may still hold the pointer.
    stream_ = 0;
    streamFailure_.reset();
    text_.clear();
    textTaken_ = 0;
}

Result<std::string> H2Session::takeOutgoing(std::size_t max)
{
    std::string out;
    // max is checked before each chunk and not within it, so the result can exceed it by part of
    // one chunk.
    while (!fatal_ && out.size() < max) {
        const std::uint8_t* data = nullptr;
        const ssize_t n = nghttp2_session_mem_send(session_, &data);
        if (n < 0) {
            fatal_ = true;
            failConnection(msg::brokenFraming(nghttp2_strerror(static_cast<int>(n))));
            // May be an earlier reason than the one just given, since failConnection keeps the
            // first.
            return *connectionFailure_;
        }
        if (n == 0)
            break;
        // The chunk belongs to nghttp2 and lasts only until the next call, so it is copied at
        // once.
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    return out;
}

void H2Session::feed(std::string_view bytes)
{
    if (fatal_ || bytes.empty())
        return;
    // Only the very first bytes are looked at. An answer of "HTTP/1.1 400 Bad Request\r\n" puts
    // its status line in the message, and the framing error nghttp2 then finds cannot replace it.
    if (!receivedAny_ && bytes.substr(0, 7) == "HTTP/1.")
        failConnection(msg::notHttp2(std::string(bytes.substr(0, bytes.find_first_of("\r\n")))));
    receivedAny_ = true;
    const ssize_t rv =
        nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (rv < 0) {
        // nghttp2 gives up on the session: nothing more goes in or out.
        fatal_ = true;
        if (rv == NGHTTP2_ERR_FLOODED)
            failConnection(msg::kFlooded);
        else
            failConnection(msg::brokenFraming(nghttp2_strerror(static_cast<int>(rv))));
        flushBegun("not processed");
        return;
    }
    // With nothing left to read or write the session is over, even if the transport is still open.
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_))
        failConnection(goaway_ ? *goaway_ : msg::kConnectionEnded);
}

void H2Session::transportEnded(const std::string& why)
{
    flushBegun("not processed: the connection ended");
    // A GOAWAY received earlier explains the end better than the transport's own reason. A
    // response that has already ended is not affected.
    failConnection(goaway_ ? *goaway_ : why);
    fatal_ = true;
}

std::size_t H2Session::takeText(char* buffer, std::size_t max)
{
    const std::size_t n = std::min(max, textWaiting());
    std::memcpy(buffer, text_.data() + textTaken_, n);
    textTaken_ += n;
    if (textTaken_ == text_.size()) {
        text_.clear();
        // With 100 bytes held, taking 40 leaves them in place; at 60 they are erased and 40
        // remain. Waiting for half keeps the bytes moved by each erase to about the number taken.
        textTaken_ = 0;
    } else if (textTaken_ >= text_.size() / 2) {
        // A response fed while it is taken may never be taken to its last
        // byte; the bytes taken go, so the text does not grow with the body.
        text_.erase(0, textTaken_);
        textTaken_ = 0;
    }
    return n;
}

bool H2Session::wantsToSend() const
{
    return !fatal_ && nghttp2_session_want_write(session_) != 0;
}

H2Session::State H2Session::state() const
{
    // Tested before the failures, so a complete response stays Ended when the connection breaks
    // afterwards.
    if (stream_ != 0 && ended_)
        return State::Ended;
    if (streamFailure_ || connectionFailure_)
        return State::Failed;
    return stream_ == 0 ? State::Idle : State::Awaiting;
}

std::optional<Error> H2Session::failure() const
{
    // The stream's reason is the more specific one. A connection failure can be returned here even
    // while state() says Ended.
    return streamFailure_ ? streamFailure_ : connectionFailure_;
}

void H2Session::failStream(std::string message)
{
    // Does nothing without a current stream, after its end or after an earlier failure, so callers
    // need not check first.
    if (!streamFailure_ && stream_ != 0 && !ended_)
        streamFailure_ = Error{std::move(message), {}};
}

void H2Session::failConnection(std::string message)
{
    if (connectionFailure_)
        return;
    // The message is copied here because the next line moves it into the stream's failure.
    connectionFailure_ = Error{message, {}};
    failStream(std::move(message));
}

void H2Session::appendText(std::string_view bytes)
{
    if (!streamFailure_)
        text_.append(bytes);
}

void H2Session::headersReceived()
{
    const H2Field* status = findField(block_, ":status");
    std::string text;
    // Once the final head is in, a further block is trailers: its fields are appended after the
    // body, without a status line.
    if (!finalHead_) {
        if (!status) {
            failStream(msg::kNoStatus);
            [[maybe_unused]] const int rv =
                nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_, NGHTTP2_PROTOCOL_ERROR);
            return;
        }
        text = "HTTP/2 " + status->value + "\r\n";
        // An interim response (1xx) comes before the final one, as a block of its own.
        finalHead_ = status->value.empty() || status->value.front() != '1';
    }
    for (const H2Field& f : block_)
        if (f.name.empty() || f.name.front() != ':')
            text += f.name + ": " + f.value + "\r\n";
    // The empty line that closes a head; trailers have no :status and get none.
    if (status)
        text += "\r\n";
    appendText(text);
}

void H2Session::logBegun(const Begun& b, std::string_view remark)
{
    nghttp2_frame_hd hd{};
    hd.length = b.length;
    hd.stream_id = b.stream;
    hd.type = b.type;
    hd.flags = b.flags;
    log_->append(frameHeadLine(b.ms, FrameDirection::Received, hd, remark));
}

void H2Session::flushBegun(std::string_view remark)
{
    if (begun_)
        logBegun(*begun_, remark);
    for (const Begun& c : continuations_)
        logBegun(c, remark);
    // Cleared after logging, so that no frame gets a second line.
    begun_.reset();
    continuations_.clear();
}

void H2Session::logEntryReceived(std::string entry)
{
    log_->append(std::move(entry));
    // The CONTINUATION lines follow the entry of the block they completed, each with the time at
    // which it began.
    for (const Begun& c : continuations_)
        logBegun(c, {});
    begun_.reset();
    continuations_.clear();
}
