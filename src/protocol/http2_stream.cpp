#include "protocol/http2_stream.h"

#include "protocol/protocol_messages.h"
#include "transfer/socket_wait.h"

namespace msg = protocol_messages;

Result<std::unique_ptr<Http2Stream>> Http2Stream::create(std::unique_ptr<ByteStream> inner, H2Target target,
                                                         std::shared_ptr<FrameLog> log)
{
    Result<std::unique_ptr<H2Session>> session = H2Session::create(std::move(log));
    if (!session)
        return session.error();
    return std::unique_ptr<Http2Stream>(new Http2Stream(std::move(inner), std::move(target), std::move(*session)));
}

Http2Stream::Http2Stream(std::unique_ptr<ByteStream> inner, H2Target target, std::unique_ptr<H2Session> session)
    : inner_(std::move(inner)), target_(std::move(target)), session_(std::move(session)),
      readBuffer_(new char[kReadPiece])
{
}

long Http2Stream::sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd)
{
    sent = 0;
    Result<H2Request> request = translateH2Request({data, count}, target_);
    if (!request) {
        lastError_ = request.error().message;
        return -1;
    }
    notes_ = request->notes;
    // A GOAWAY that came while the connection stood idle refuses the request.
    takeArrived();
    const std::size_t headBytes = request->headBytes;
    const Result<std::int32_t> stream = session_->submit(std::move(*request));
    if (!stream) {
        lastError_ = stream.error().message;
        return -1;
    }
    headBytes_ = headBytes;
    confirmedSent_ = 0;
    sendingRequest_ = true;
    const long status = pump(wakeFd, false);
    sendingRequest_ = false;
    sent = confirmedSent_;
    if (status == kWoken)
        return kWoken;
    // A request that never went out failed here; a failure after it went out
    // is the response's, and receive() tells it.
    const std::optional<Error> failure = session_->failure();
    if (status < 0 || (failure && !session_->headersOut())) {
        lastError_ = failure ? failure->message : msg::kSendFailed;
        return -1;
    }
    return 0;
}

long Http2Stream::flush(int wakeFd)
{
    const long status = pump(wakeFd, false);
    if (status == kWoken)
        return kWoken;
    if (status < 0 || session_->connectionEnded()) {
        const std::optional<Error> failure = session_->failure();
        lastError_ = failure ? failure->message : msg::kSendFailed;
        return -1;
    }
    return 0;
}

long Http2Stream::receive(char* buffer, std::size_t max, int wakeFd)
{
    for (;;) {
        const long ready = deliver(buffer, max);
        if (ready != kNothingYet) {
            // At the end, what the last frames asked for (a PING's answer,
            // WINDOW_UPDATEs; after a failure the RST_STREAM or GOAWAY that
            // says why) goes out, as far as the inner stream takes it now.
            if (ready <= 0)
                flushOnce(wakeFd);
            return ready;
        }
        const long status = pump(wakeFd, true, max);
        if (status == kWoken)
            return kWoken;
        if (status < 0 || session_->textWaiting() > 0 || session_->state() != H2Session::State::Awaiting)
            continue;
        const long n = inner_->receive(readBuffer_.get(), kReadPiece, wakeFd);
        if (n == kWoken)
            return kWoken;
        if (n <= 0)
            transportEnded(n == 0, false);
        else
            session_->feed({readBuffer_.get(), static_cast<std::size_t>(n)});
    }
}

long Http2Stream::receiveArrived(char* buffer, std::size_t max)
{
    // Topped up to a whole piece first, so the pieces are as large as asked.
    if (session_->textWaiting() < max && !session_->wantsToSend())
        takeArrived(max);
    return deliver(buffer, max);
}

long Http2Stream::deliver(char* buffer, std::size_t max)
{
    if (session_->textWaiting() > 0)
        return static_cast<long>(session_->takeText(buffer, max));
    switch (session_->state()) {
    case H2Session::State::Failed: {
        const std::optional<Error> failure = session_->failure();
        lastError_ = failure ? failure->message : msg::kReceiveFailed;
        return -1;
    }
    case H2Session::State::Awaiting:
        return kNothingYet;
    case H2Session::State::Idle:
    case H2Session::State::Ended:
        break;
    }
    return 0;
}

long Http2Stream::pump(int wakeFd, bool stopAtText, std::size_t textWanted)
{
    // How far to read what arrives: a receive until it has the text it wants;
    // a request still going out, everything (the server's WINDOW_UPDATEs may
    // be among it); a request gone out whole, nothing: the response is
    // receive()'s to read, as fast as it is taken.
    const auto enough = [&] { return stopAtText ? textWanted : session_->requestComplete() ? 0 : kEverything; };
    for (;;) {
        // A connection that ended while frames were read leaves its reason
        // in the session, for the response; only a failed send fails here.
        if (transportDone_)
            return sendFailed_ ? -1 : 0;
        if (wokenNow(wakeFd))
            return kWoken;
        if (outbox_.empty()) {
            Result<std::string> frames = session_->takeOutgoing(kSendPiece);
            if (!frames)
                return -1;
            outbox_ = std::move(*frames);
        }
        if (outbox_.empty()) {
            // Nothing to send now: a WINDOW_UPDATE that has arrived may let
            // more of the body go.
            if ((stopAtText && session_->textWaiting() > 0) || takeArrived(enough()) != Arrived::Fed)
                return 0;
            continue;
        }
        const long status = sendOutbox(wakeFd);
        if (status != 0)
            return status;
        // Between two pieces, what the server sent meanwhile: a server that
        // answers while the body still goes out is read as it writes.
        if (takeArrived(enough()) == Arrived::Ended)
            return 0;
        if (stopAtText && session_->textWaiting() > 0)
            return 0;
    }
}

void Http2Stream::flushOnce(int wakeFd)
{
    if (transportDone_)
        return;
    if (outbox_.empty()) {
        Result<std::string> frames = session_->takeOutgoing(kSendPiece);
        if (!frames)
            return;
        outbox_ = std::move(*frames);
    }
    [[maybe_unused]] const long status = sendOutbox(wakeFd);
}

long Http2Stream::sendOutbox(int wakeFd)
{
    if (outbox_.empty() || transportDone_)
        return transportDone_ ? -1 : 0;
    std::size_t sent = 0;
    const long status = inner_->sendAll(outbox_.data(), outbox_.size(), sent, wakeFd);
    outbox_.erase(0, sent);
    if (status == kWoken)
        return kWoken;
    if (status != 0) {
        transportEnded(false, true);
        return -1;
    }
    // Every frame taken so far has gone through.
    confirmedSent_ = (session_->headersOut() ? headBytes_ : 0) + session_->bodyOut();
    return 0;
}

Http2Stream::Arrived Http2Stream::takeArrived(std::size_t enough)
{
    Arrived result = Arrived::Nothing;
    while (!transportDone_ && session_->textWaiting() < enough) {
        const long n = inner_->receiveArrived(readBuffer_.get(), kReadPiece);
        if (n == kNothingYet)
            return result;
        if (n <= 0) {
            transportEnded(n == 0, false);
            return Arrived::Ended;
        }
        session_->feed({readBuffer_.get(), static_cast<std::size_t>(n)});
        result = Arrived::Fed;
    }
    return transportDone_ ? Arrived::Ended : result;
}

void Http2Stream::transportEnded(bool closed, bool sending)
{
    transportDone_ = true;
    sendFailed_ = sending;
    outbox_.clear();
    // The message names what the user waits for: the request going out, or
    // its response.
    const H2Session::State state = session_->state();
    const bool awaiting = state == H2Session::State::Awaiting;
    const char* why = msg::kConnectionFailed;
    if (sending && sendingRequest_)
        why = msg::kSendFailed;
    else if (closed)
        why = awaiting ? msg::kPeerClosed : msg::kServerClosed;
    else if (awaiting)
        why = msg::kReceiveFailed;
    session_->transportEnded(why);
}
