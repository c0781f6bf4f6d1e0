#include "exchange/exchange_session.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>

#include "core/file_io.h"
#include "core/text.h"
#include "protocol/http2_stream.h"
#include "protocol/protocol_messages.h"
#include "request/file_size.h"
#include "request/proxy_request.h"
#include "request/request_messages.h"
#include "response/append_plan.h"
#include "response/body_kind.h"
#include "response/body_start.h"
#include "response/decoded_body.h"
#include "response/header_scan.h"
#include "response/response_messages.h"
#include "response/save_text.h"
#include "response/shown_chunk.h"
#include "transfer/connect_worker.h"
#include "transfer/receive_worker.h"
#include "transfer/send_buffer.h"
#include "transfer/tls_entry.h"
#include "transfer/transfer_messages.h"

namespace tmsg = transfer_messages;
namespace rmsg = response_messages;
namespace qmsg = request_messages;
namespace pmsg = protocol_messages;
using Kind = ExchangeListener::Progress::Kind;

namespace {

// A job's completion as a queued call on the session: Qt drops it once the
// session is gone.
JobThread::Post queuedOn(QObject* owner)
{
    return [owner](JobThread::Call call) { QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection); };
}

} // namespace

ExchangeSession::ExchangeSession(ExchangeListener& listener, Dialogs& dialogs, QObject* parent)
    : QObject(parent), listener_(listener), dialogs_(dialogs), disk_(queuedOn(this)), reader_(queuedOn(this)),
      settingsDisk_(queuedOn(this)), libraries_(queuedOn(this)),
      rcvBuffer_(std::make_unique<std::array<char, kRcvBufferSize>>())
{
    // Each worker's report comes back as a queued call on this object's
    // thread; Qt drops it when the session is gone.
    connector_ = std::make_unique<ConnectWorker>([this](std::uint64_t generation) {
        QMetaObject::invokeMethod(
            this, [this, generation] { connectDone(generation); }, Qt::QueuedConnection);
    });
    try {
        sender_ = std::make_unique<SendWorker>([this](std::uint64_t generation) {
            QMetaObject::invokeMethod(
                this, [this, generation] { sendDone(generation); }, Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No wake-up descriptor: Send reports a socket error instead.
    }
    chainPause_ = new QTimer(this);
    chainPause_->setSingleShot(true);
    chainPause_->setInterval(1000);
    connect(chainPause_, &QTimer::timeout, this, [this] { chainPauseEnded(); });
    tt_ = new QTimer(this);
    tt_->setObjectName(QStringLiteral("tt"));
    tt_->setInterval(100);
    connect(tt_, &QTimer::timeout, this, [this] { loopTick(); });
    loopPause_ = new QTimer(this);
    loopPause_->setSingleShot(true);
    connect(loopPause_, &QTimer::timeout, this, [this] { loopPauseEnded(); });
}

ExchangeSession::~ExchangeSession()
{
    shutdown();
}

void ExchangeSession::shutdown()
{
    if (exchangeOpen_)
        endExchange("the window closed");
    shut_ = true;
    chain_ = Chain::Off;
    chainPause_->stop();
    tt_->stop();
    loopPause_->stop();
    connectStage_ = ConnectStage::Off;
    ++connectAttempt_;
    connector_->abandon(); // a look-up under way ends on its own, unseen
    assembling_ = false;
    ++sendGeneration_;
    if (sender_)
        sender_->stop();
    stopReceive();
    connection_.close();
    // A write to a stalled disk is not waited for: it ends on its own, unseen.
    if (bodyDecoding_)
        bodyDecoding_->stop = true;
    disk_.drop();
    reader_.drop();
    settingsDisk_.drop();
    libraries_.drop();
}

void ExchangeSession::notice(const std::string& text, bool error)
{
    if (!shut_)
        listener_.notice(text, error);
}

void ExchangeSession::progress(Kind kind, std::int64_t value)
{
    listener_.progressChanged(ExchangeListener::Progress{kind, value});
}

bool ExchangeSession::connecting() const
{
    return connectStage_ != ConnectStage::Off;
}

bool ExchangeSession::sending() const
{
    return assembling_ || (sender_ && sender_->busy());
}

bool ExchangeSession::loopRunning() const
{
    return tt_->isActive();
}

bool ExchangeSession::transferBusy() const
{
    return connecting() || sending() || chain_ == Chain::Pausing || writing();
}

bool ExchangeSession::pacedShowing() const
{
    return tt_->isActive() && wholeMode_ == 1 && autoWait_ <= 0;
}

std::string_view ExchangeSession::lastChunk() const
{
    return std::string_view(rcvBuffer_->data(), static_cast<std::size_t>(std::max(0, rcvLength_)));
}

std::string ExchangeSession::connectHint() const
{
    if (!connection_.connected())
        return connectError_.empty() ? std::string() : "Could not connect:\n" + connectError_;
    if (!routeInUse_.proxied)
        return "Connected to " + connection_.address();
    return "Connected to " + routeInUse_.destination + " through the proxy " + routeInUse_.proxyText + " (" +
           connection_.address() + ")";
}

std::string ExchangeSession::tlsHint() const
{
    return connection_.connected() && !tlsHint_.empty() ? tlsHint_ : std::string("Connect with TLS");
}

std::string ExchangeSession::timingsHint() const
{
    return ::timingsHint(times_);
}

void ExchangeSession::setObserver(ExchangeObserver* observer)
{
    if (observer == observer_)
        return;
    if (exchangeOpen_)
        endExchange("recording switched off");
    observer_ = observer;
}

// ---- The exchanges the observer hears of ------------------------------------

void ExchangeSession::startExchange(const SendWorker::Result& r)
{
    if (exchangeOpen_)
        endExchange("next Send");
    const auto sendTime =
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double, std::milli>(r.sendMs));
    exchangeStart_ = r.doneAt - sendTime;
    exchangeFirstByte_.reset();
    exchangeLastByte_ = r.doneAt;
    ExchangeRecord head;
    const auto now = std::chrono::system_clock::now() - (SteadyClock::now() - exchangeStart_);
    head.startedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    head.server = connectInput_.server;
    head.port = connectInput_.port;
    head.tls = connectInput_.tls;
    head.protocol = h2_ ? "HTTP/2" : "HTTP/1.1";
    head.proxy = routeInUse_.proxied ? routeInUse_.proxyText : std::string();
    // A stopped or failed send: the bytes that went out.
    head.request = r.end == SendWorker::Result::End::Sent ? sendingBytes_ : sendingBytes_.substr(0, r.sent);
    // The connection's own times belong to its first exchange.
    exchangeTimings_ = ExchangeTimings{};
    if (!connectTimesTold_) {
        connectTimesTold_ = true;
        exchangeTimings_.dns = times_.lookUp.value_or(-1);
        exchangeTimings_.connect = times_.connect.value_or(-1);
        exchangeTimings_.ssl = times_.handshake.value_or(-1);
    }
    exchangeTimings_.send = r.sendMs;
    exchangeOpen_ = true;
    observer_->exchangeStarted(head);
}

void ExchangeSession::endExchange(const std::string& how)
{
    exchangeOpen_ = false;
    if (!observer_)
        return;
    ExchangeRecord end;
    end.durationMs = millisecondsBetween(exchangeStart_, exchangeLastByte_);
    end.timings = exchangeTimings_;
    if (exchangeFirstByte_) {
        end.timings.wait = times_.firstByte.value_or(-1);
        end.timings.receive = millisecondsBetween(*exchangeFirstByte_, exchangeLastByte_);
    }
    end.tlsDetails = connectInput_.tls ? tlsHint_ : std::string();
    end.ending = how;
    observer_->exchangeEnded(end);
}

void ExchangeSession::useStream(std::unique_ptr<ByteStream> stream)
{
    if (sender_)
        sender_->stop();
    if (receiver_)
        receiver_->discardPending();
    connection_.adoptStream(std::move(stream));
    h2_ = dynamic_cast<Http2Stream*>(connection_.stream());
    frames_ = h2_ ? h2_->frameLog() : nullptr;
}

// ---- Connect ---------------------------------------------------------------

// Connect: the settings are written first (a failed write ends it), then the
// look-up and connect run on a worker; while they do, a click abandons them.
void ExchangeSession::connectClicked(const std::function<ConnectInput()>& read)
{
    if (receiving_)
        return;
    if (connecting()) {
        ++connectAttempt_;
        connector_->abandon(); // nothing connected, no message
        connectStage_ = ConnectStage::Off;
        if (chain_ == Chain::Connecting)
            chain_ = Chain::Off;
        listener_.stepsChanged();
        return;
    }
    // The send and C-P-S-R's pause use the connection that Connect would replace.
    if (sending() || chain_ == Chain::Pausing)
        return;
    ConnectInput input = read();
    const std::uint64_t attempt = ++connectAttempt_;
    connectStage_ = ConnectStage::Saving;
    auto first = input.first ? input.first : [] { return Result<void>(); };
    const bool started = settingsDisk_.run<Result<void>>(std::move(first), [this, attempt, input](Result<void> saved) {
        if (attempt != connectAttempt_ || shut_)
            return;
        if (!saved) {
            connectStage_ = ConnectStage::Off;
            if (chain_ == Chain::Connecting)
                chain_ = Chain::Off;
            listener_.stepsChanged();
            listener_.failure(saved.error().message + ".");
            return;
        }
        startConnect(input);
    });
    if (!started) {
        connectStage_ = ConnectStage::Off;
        notice(tmsg::kCouldNotConnect, true);
        return;
    }
    listener_.stepsChanged();
}

// Ends a Connect that did not get to connect: the buttons follow, C-P-S-R ends.
void ExchangeSession::endConnect()
{
    connectStage_ = ConnectStage::Off;
    if (chain_ == Chain::Connecting)
        chain_ = Chain::Off;
    listener_.stepsChanged();
}

void ExchangeSession::startConnect(ConnectInput input)
{
    connectInput_ = input;
    // A client certificate is read (and its passphrase asked) before the
    // connect, so a file that cannot be used is said before anything connects.
    if (input.tls && route_.clientCertificateChosen() && !route_.clientIdentity()) {
        loadClientIdentity(std::move(input));
        return;
    }
    attemptFrames_ = route_.protocol() == HttpProtocol::Http11 ? nullptr : std::make_shared<FrameLog>();
    ConnectRequest request = route_.request(input.server, input.port, input.tls, resolver_, attemptFrames_);
    if (!connector_->start(std::move(request))) {
        endConnect();
        notice(tmsg::kCouldNotConnect, true);
        return;
    }
    connectStage_ = ConnectStage::Connecting;
}

// Reads the client certificate's files off the window's thread; an encrypted
// key asks for its passphrase, then the files are read again.
void ExchangeSession::loadClientIdentity(ConnectInput input)
{
    const std::uint64_t attempt = connectAttempt_;
    connectStage_ = ConnectStage::Connecting;
    const bool started = reader_.run<ClientIdentityLoad>(
        [files = route_.clientFiles(), passphrase = route_.keyPassphrase()] {
            return tlsLoadClientIdentity(files, passphrase);
        },
        [this, attempt, input](ClientIdentityLoad loaded) {
            if (attempt != connectAttempt_ || shut_)
                return;
            if (loaded.identity) {
                route_.setClientIdentity(loaded.identity);
                startConnect(input);
                return;
            }
            if (loaded.passphraseWanted) {
                // Also when a kept passphrase no longer applies (the file
                // changed): it is asked afresh.
                const std::string& file =
                    route_.clientFiles().key.empty() ? route_.clientFiles().certificate : route_.clientFiles().key;
                const std::optional<std::string> passphrase =
                    dialogs_.password("Key passphrase", "The passphrase of " + file + ":");
                if (attempt != connectAttempt_ || shut_)
                    return;
                if (!passphrase) {
                    endConnect(); // nothing connected, nothing more to say
                    return;
                }
                route_.setKeyPassphrase(*passphrase);
                startConnect(input);
                return;
            }
            route_.setKeyPassphrase(std::nullopt); // a wrong one is asked again next time
            endConnect();
            notice(loaded.error.empty() ? std::string(tmsg::kCouldNotConnect) : loaded.error, true);
        });
    if (!started) {
        endConnect();
        notice(tmsg::kCouldNotConnect, true);
    }
}

void ExchangeSession::closeConnection()
{
    if (sender_)
        sender_->stop();
    if (receiver_)
        receiver_->discardPending(); // bytes kept from a stopped receive belong to it
    if (exchangeOpen_)
        endExchange(connection_.connected() ? "a new Connect" : "the connection ended");
    connectTimesTold_ = false;
    h2_ = nullptr;
    h2RequestCut_ = false;
    connection_.close();
}

void ExchangeSession::connectDone(std::uint64_t generation)
{
    if (shut_)
        return;
    std::optional<ConnectResult> r = connector_->take(generation);
    if (!r)
        return;
    connectStage_ = ConnectStage::Off;
    listener_.stepsChanged();
    using Status = ConnectResult::Status;
    if (r->status == Status::Abandoned)
        return;
    // A certificate that failed the check: the user decides, for this
    // connection only. No leaves nothing connected and says nothing more.
    if (r->status == Status::Connected && !r->question.empty() && !dialogs_.ask(r->question)) {
        r.reset(); // the session goes before its socket
        closeConnection();
        tlsHint_.clear();
        listener_.hintsChanged();
        if (chain_ == Chain::Connecting)
            chain_ = Chain::Off;
        return;
    }
    // The proxy wants a password: asked once for this run, then the same
    // Connect again. Cancel leaves nothing connected and says nothing more.
    if (r->status == Status::StepFailed && r->passwordWanted) {
        const ProxySetting& p = route_.proxy();
        const std::optional<std::string> password =
            dialogs_.password("Proxy password", "The password of " + p.user + " at the proxy " + p.host + ":" +
                                                    std::to_string(p.port) + ":");
        if (shut_ || connecting())
            return;
        if (!password) {
            if (chain_ == Chain::Connecting)
                chain_ = Chain::Off;
            return;
        }
        route_.setProxyPassword(*password);
        ++connectAttempt_;
        startConnect(connectInput_);
        listener_.stepsChanged();
        return;
    }
    // A proxy that refused a known password: it is asked again next time.
    if (r->status == Status::StepFailed && r->proxyRefused)
        route_.forgetProxyPassword();
    times_ = ExchangeTimes{};
    times_.handshake = r->stepMs;
    times_.proxy = r->tunnelMs;
    times_.lookUp = r->lookUpMs;
    requestSentAt_.reset();
    if (r->status != Status::NotFound) {
        times_.connect = r->connectMs;
        // The connection before goes: nothing may use it any more.
        closeConnection();
        connection_.adopt(*r);
        times_.address = connection_.address();
        h2_ = dynamic_cast<Http2Stream*>(connection_.stream());
        frames_ = h2_ ? attemptFrames_ : nullptr;
    }
    routeInUse_ = route_.inUse(connectInput_.server, connectInput_.port, connectInput_.tls);
    connectError_ = r->status == Status::Connected ? std::string() : r->error;
    sendHint_.clear();
    tlsHint_ = r->stepHint;
    listener_.hintsChanged();
    bool failed = true;
    if (r->status == Status::NotFound)
        notice(tmsg::kServerNotFound, true);
    else if (r->status == Status::Failed)
        notice(tmsg::kCouldNotConnect, true); // the unconnected socket stays with the connection
    else if (r->status == Status::StepFailed)
        notice(r->error.empty() ? std::string(tmsg::kCouldNotConnect) : r->error, true);
    else
        failed = false;
    if (chain_ == Chain::Connecting) {
        chain_ = Chain::Off;
        if (!failed)
            chainAfterConnect();
    }
}

// ---- Send ------------------------------------------------------------------

// Send: the request text, then the content file's bytes, all of them. The
// file is read off the window's thread, then a worker sends; while it waits for
// the socket a click stops it.
void ExchangeSession::sendClicked(const std::function<OutgoingRequest()>& read)
{
    if (sending()) {
        stopSend();
        return;
    }
    if (receiving_ || loopRunning() || connecting() || chain_ == Chain::Pausing)
        return;
    startSend(read());
}

void ExchangeSession::startSend(OutgoingRequest request)
{
    const std::uint64_t generation = ++sendGeneration_;
    assemblingSize_ = request.text.size();
    auto read = [request = std::move(request)]() -> Result<std::string> {
        const std::int64_t fileLength = fileSize(request.contentFile).valueOr(0);
        const bool includeFile = request.includeFile && fileLength != 0;
        return assembleRequest(request.text, includeFile, request.contentFile, fileLength);
    };
    assembling_ = reader_.run<Result<std::string>>(
        std::move(read), [this, generation](Result<std::string> bytes) { sendReady(generation, std::move(bytes)); });
    if (!assembling_) {
        notice(tmsg::kSendFailed, true);
        return;
    }
    // At once, not after a delay: the button tells the truth at every moment.
    listener_.stepsChanged();
}

void ExchangeSession::sendReady(std::uint64_t generation, Result<std::string> bytes)
{
    if (shut_ || generation != sendGeneration_ || !assembling_)
        return;
    assembling_ = false;
    if (!bytes) {
        listener_.stepsChanged();
        notice(bytes.error().message, true);
        chainStepFailed();
        return;
    }
    sendHint_.clear();
    if (routeInUse_.plainHttpProxy && !routeInUse_.user.empty() && connection_.connected()) {
        // The proxy's credential goes in the bytes sent, never in the box.
        if (!routeInUse_.password && route_.proxyPasswordKnown() && route_.proxy().user == routeInUse_.user)
            routeInUse_.password = route_.proxyPassword();
        if (!routeInUse_.password) {
            const std::optional<std::string> password =
                dialogs_.password("Proxy password", "The password of " + routeInUse_.user + " at the proxy " +
                                                        routeInUse_.proxyText + ":");
            if (shut_)
                return;
            if (!password) {
                listener_.stepsChanged();
                chainStepFailed();
                return;
            }
            routeInUse_.password = *password;
            if (route_.proxy().user == routeInUse_.user)
                route_.setProxyPassword(*password);
        }
        bytes.value() = withProxyAuthorization(bytes.value(), routeInUse_.user, *routeInUse_.password);
        sendHint_ = "A Proxy-Authorization line for " + routeInUse_.user +
                    " went out after the request line (not shown in the request box).";
    }
    listener_.hintsChanged();
    if (h2_ && h2RequestCut_) {
        // The request before went out in part, or its response was stopped:
        // its stream is given up, with what a stopped receive kept of it.
        h2_->cancel();
        if (receiver_)
            receiver_->discardPending();
        h2RequestCut_ = false;
    }
    if (observer_)
        sendingBytes_ = bytes.value(); // what went out is known only once the send ends
    else
        sendingBytes_.clear();
    if (!connection_.stream() || !sender_ || !sender_->start(connection_.stream(), std::move(bytes.value()))) {
        listener_.stepsChanged();
        notice(tmsg::kSendFailed, true);
        chainStepFailed();
        return;
    }
    listener_.stepsChanged();
}

void ExchangeSession::chainStepFailed()
{
    if (chain_ == Chain::Sending)
        chain_ = Chain::Off;
}

void ExchangeSession::sendDone(std::uint64_t generation)
{
    if (shut_ || !sender_)
        return;
    const std::optional<SendWorker::Result> r = sender_->take(generation);
    if (r)
        sendFinished(*r);
}

void ExchangeSession::stopSend()
{
    if (assembling_) {
        // Nothing went out yet: the file was still being read.
        assembling_ = false;
        ++sendGeneration_;
        SendWorker::Result stopped;
        stopped.end = SendWorker::Result::End::Stopped;
        stopped.total = assemblingSize_;
        sendFinished(stopped);
        return;
    }
    const std::optional<SendWorker::Result> r = sender_->stop();
    if (r)
        sendFinished(*r);
}

void ExchangeSession::sendFinished(const SendWorker::Result& r)
{
    listener_.stepsChanged();
    bool failed = false;
    if (h2_) {
        // What the request text became in HTTP/2, for Send's hint.
        std::string notes;
        for (const std::string& note : h2_->notes())
            notes += (notes.empty() ? "" : "\n") + note;
        if (r.end == SendWorker::Result::End::Sent && r.sent < r.total)
            notes += (notes.empty() ? "" : "\n") + pmsg::bodyHeldBack(r.total - r.sent);
        if (!notes.empty())
            sendHint_ = sendHint_.empty() ? notes : sendHint_ + "\n" + notes;
        listener_.hintsChanged();
        h2RequestCut_ = r.end == SendWorker::Result::End::Stopped;
    }
    if (observer_ && (r.end == SendWorker::Result::End::Sent || r.sent > 0))
        startExchange(r);
    sendingBytes_.clear();
    if (r.end == SendWorker::Result::End::Failed && h2_ && !h2_->lastError().empty()) {
        notice(h2_->lastError(), true);
        failed = true;
    } else if (r.end == SendWorker::Result::End::Sent) {
        times_.requestSent = r.sendMs;
        times_.firstByte.reset();
        times_.chunkWait.reset();
        requestSentAt_ = r.doneAt;
        listener_.hintsChanged();
    } else if (r.end == SendWorker::Result::End::Failed) {
        notice(tmsg::kSendFailed, true);
        failed = true;
    } else {
        notice(tmsg::sendStopped(r.sent, r.total), true);
        failed = true;
    }
    if (chain_ == Chain::Sending) {
        chain_ = Chain::Off;
        if (!failed)
            chainPauseStart();
    }
}

// ---- Retrieve --------------------------------------------------------------

// Retrieve: starts one receive on a worker, or stops the one under way.
void ExchangeSession::retrieveClicked()
{
    if (connecting() || sending())
        return;
    if (chain_ == Chain::Pausing) {
        // The chain's Retrieve would start now and this click stop it.
        chainPause_->stop();
        chain_ = Chain::Off;
        listener_.stepsChanged();
        return;
    }
    if (writing()) {
        // The chunk before is still being written: a click ends the loop
        // (the write ends on its own and is reported).
        if (loopRunning() || loopStarting_) {
            wholeMode_ = 0;
            endLoop();
        }
        return;
    }
    if (loopRunning())
        wholeMode_ = 0;
    if (receiving_) {
        stopReceive();
        listener_.stepsChanged();
        return;
    }
    if (!receiver_) {
        try {
            receiver_ = std::make_unique<ReceiveWorker>([this](std::uint64_t generation) {
                QMetaObject::invokeMethod(
                    this, [this, generation] { receiveDone(generation); }, Qt::QueuedConnection);
            });
        } catch (const std::exception&) {
            // No wake-up descriptor: reported below as a worker that cannot start.
        }
    }
    receiving_ = true;
    if (receiver_ && receiver_->start(connection_.stream())) {
        listener_.stepsChanged();
    } else {
        receiving_ = false;
        notice(tmsg::kNoReceivingThread, true);
        wholeMode_ = 0;
    }
    if (bytesToAppend_ != 0)
        listener_.focusWanted(ExchangeListener::Focus::Append);
}

void ExchangeSession::stopReceive()
{
    if (receiver_)
        receiver_->stop();
    receiving_ = false;
    // A response stopped before its end is given up by the next Send (a
    // Retrieve before that goes on with it), so that Stop frees the connection
    // for the next request.
    if (h2_)
        h2RequestCut_ = true;
}

void ExchangeSession::receiveDone(std::uint64_t generation)
{
    if (shut_ || !receiving_ || !receiver_)
        return;
    // A result of a receive that was stopped is stale: it stays with the worker.
    const std::optional<std::int32_t> result = receiver_->take(generation, rcvBuffer_->data());
    if (!result)
        return;
    noteReceiveTimes();
    rcvLength_ = *result;
    if (exchangeOpen_) {
        if (rcvLength_ > 0) {
            exchangeLastByte_ = receiver_->arrivedAt();
            if (!exchangeFirstByte_)
                exchangeFirstByte_ = exchangeLastByte_;
            observer_->exchangeBytes(lastChunk());
        } else if (rcvLength_ == 0) {
            endExchange(h2_ ? "the response ended" : "closed by the server");
        } else {
            endExchange(h2_ && !h2_->lastError().empty() ? h2_->lastError() : std::string(tmsg::kReceiveFailed));
        }
    }
    // receiving_ stays set while the message shows: the loop's timer, ticking
    // meanwhile, must not take this chunk yet.
    if (rcvLength_ == -1) {
        if (h2_ && !h2_->lastError().empty()) {
            // The stream's or the connection's end by name; a body under way
            // keeps what its file holds, and says so.
            const bool bodyOpen = wholeMode_ != 0 || bytesToAppend_ > 0 || openBody_.active();
            notice(bodyOpen ? rmsg::endedHolding(h2_->lastError(), bodyFileHeld_) : h2_->lastError(), true);
        } else {
            notice(tmsg::kReceiveFailed, true);
        }
        wholeMode_ = 0;
    } else {
        listener_.chunkArrived(lastChunk());
    }
    receiving_ = false;
    listener_.stepsChanged();
    // The Whole loop's step once the chunk is shown.
    if (tt_->isActive() && !loopPause_->isActive() && !receiving_)
        loopTick();
}

void ExchangeSession::noteReceiveTimes()
{
    const ReceiveWorker& w = *receiver_;
    times_.chunkWait = w.waitMs();
    if (requestSentAt_) {
        // The first chunk after the request: its bytes were there when the
        // watch after the send saw them, or at the latest when this receive did.
        SteadyClock::time_point first = w.arrivedAt();
        if (const auto seen = sender_ ? sender_->firstByteAt() : std::nullopt)
            first = std::min(first, *seen);
        times_.firstByte = millisecondsBetween(*requestSentAt_, std::max(first, *requestSentAt_));
        requestSentAt_.reset();
    }
    listener_.hintsChanged();
}

// ---- C-P-S-R ---------------------------------------------------------------

// Connect, Content-Length, Prepare, Send, a pause, Retrieve. Each step goes on
// from the result of the one before; a failure ends the chain.
void ExchangeSession::chainClicked(const std::function<ConnectInput()>& read)
{
    if (receiving_ || chain_ != Chain::Off || transferBusy())
        return;
    chain_ = Chain::Connecting;
    connectClicked(read);
    if (!connecting())
        chain_ = Chain::Off;
}

void ExchangeSession::chainAfterConnect()
{
    Result<OutgoingRequest> request = listener_.composeRequest();
    if (!request)
        return;
    chain_ = Chain::Sending;
    sendClicked([&request] { return std::move(request.value()); });
    if (chain_ == Chain::Sending && !sending()) {
        // Ignored while the Whole loop runs: the chain goes on.
        chain_ = Chain::Off;
        chainPauseStart();
    }
}

void ExchangeSession::chainPauseStart()
{
    listener_.pausing();
    chain_ = Chain::Pausing;
    chainPause_->start(); // the window answers meanwhile
}

void ExchangeSession::chainPauseEnded()
{
    if (chain_ != Chain::Pausing)
        return;
    chain_ = Chain::Off;
    retrieveClicked();
}

// ---- Body download ---------------------------------------------------------

void ExchangeSession::writeBody(const std::string& path, std::string bytes, BodyOpen mode, std::int64_t missing,
                                bool end, std::function<void(Result<BodyWritten>)> done)
{
    // The decoder goes with the job: jobs run one after the other, and between
    // them only the session looks at it.
    auto work = [path, bytes = std::move(bytes), mode, missing, end, decoding = bodyDecoding_] {
        return decoding ? writeDecodedBodyBytes(path, bytes, mode, *decoding, end)
                        : writeBodyBytes(path, bytes, mode, missing);
    };
    if (!disk_.run<Result<BodyWritten>>(std::move(work), [this, done = std::move(done)](Result<BodyWritten> w) {
            if (shut_)
                return;
            if (w)
                bodyFileHeld_ = w->fileSize;
            done(std::move(w));
            // The Whole loop goes on once its write has ended.
            if (loopStarting_) {
                loopStarting_ = false;
                if (wholeMode_ == 1) {
                    retrieveClicked();
                    loopShown_ = true;
                    tt_->start();
                    listener_.stepsChanged();
                }
            } else if (loopAppending_) {
                loopAppending_ = false;
                loopAfterAppend();
            }
        }))
        done(Error{rmsg::kCouldNotOpen, "no thread for the write"});
}

void ExchangeSession::toNewClicked(const std::string& requestPath)
{
    if (receiving_ || loopRunning() || transferBusy())
        return;
    toNew(requestPath);
}

// To new: the body of the last chunk goes into a new file.
void ExchangeSession::toNew(const std::string& requestPath)
{
    auto refuse = [&](const std::string& text) {
        notice(text, true);
        wholeMode_ = 0;
    };
    // The box still shows the chunk before the failed receive; its bytes are gone.
    if (rcvLength_ < 0)
        return refuse(rmsg::kNoChunkToSave);
    const std::string_view received = lastChunk();
    // The lines as the response box shows this chunk.
    const std::vector<std::string> lines = splitLines(normalizeBreaks(shownChunkText(received)));
    const HeaderScan scan = scanHeader(lines);
    if (!scan.complete)
        return refuse(rmsg::kHeaderError);
    const std::optional<BodyFraming> framing = bodyFraming(scan);
    if (!framing)
        return refuse(rmsg::kNoContentLength);
    const BodyStart start = findBodyStart(received, lines, scan.headerEnd);
    if (start.status == BodyStartStatus::LfNotArrived)
        return refuse(rmsg::kBodyStartNotArrived);
    if (start.status != BodyStartStatus::Found)
        return refuse(rmsg::kBodyStartUnclear);

    startDecoding(scan);
    saver2_.title = rmsg::kSaveDataTitle;
    saver2_.fileName = proposedFileName(requestPath);
    if (!dialogs_.save(saver2_)) {
        wholeMode_ = 0;
        return;
    }
    const std::string chosen = saver2_.fileName;
    saver2_.initialDir = folderOf(chosen);
    saver2_.fileName.clear();

    if (framing->kind != BodyKind::ContentLength) {
        openBody_ = OpenBody(framing->kind);
        progress(Kind::Total, -1);
        startOpenBodyPart(chosen, received.substr(static_cast<std::size_t>(start.position)), false, BodyOpen::Truncate);
        return;
    }
    openBody_ = OpenBody();
    const std::int32_t contentLength = framing->contentLength;
    const ToNewPlan plan = planToNew(rcvLength_, start.position, contentLength);
    progress(Kind::Total, contentLength);
    std::string body(received.substr(static_cast<std::size_t>(start.position), static_cast<std::size_t>(plan.write)));
    // A write of the Whole loop stays quiet about what is still missing, also
    // when a Stop ended the loop while the write ran.
    const bool loop = wholeMode_ != 0;
    writeBody(chosen, std::move(body), BodyOpen::Truncate, contentLength, plan.complete(),
              [this, chosen, plan, contentLength, loop](Result<BodyWritten> written) {
                  if (!written) {
                      // Nothing counted changes.
                      notice(written.error().message, true);
                      wholeMode_ = 0;
                  } else if (!plan.complete()) {
                      progress(Kind::Set, plan.received);
                      if (!loop)
                          notice(rmsg::moreBytes(plan.remaining), false);
                      appendFileName_ = nameOf(chosen);
                      bytesToAppend_ = plan.remaining;
                      listener_.focusWanted(ExchangeListener::Focus::Retrieve);
                  } else {
                      progress(Kind::Set, contentLength);
                      notice(plan.surplus > 0 ? rmsg::surplus(plan.surplus) : doneText(written->fileSize), true);
                      wholeMode_ = 0;
                      appendFileName_.clear();
                      bytesToAppend_ = 0;
                  }
              });
}

void ExchangeSession::appendClicked()
{
    if (receiving_ || loopRunning() || transferBusy())
        return;
    append();
}

// Append: the last chunk, or as much of it as the body still lacks, goes to
// the end of the body file.
void ExchangeSession::append()
{
    if (rcvLength_ < 0) {
        notice(rmsg::kNoChunkToAppend, true);
        wholeMode_ = 0;
        return;
    }
    // A chunked or close-delimited body has no count to ask for.
    const bool open = openBody_.active();
    std::string countText = decimal(bytesToAppend_);
    if (wholeMode_ == 0 && !open) {
        std::optional<std::string> answer = dialogs_.prompt(rmsg::kPromptCaption, rmsg::kAppendPrompt, countText);
        if (!answer)
            return;
        countText = *answer;
    }
    if (const std::optional<std::int32_t> count = open ? std::nullopt : parseWholeNumber(countText)) {
        if (*count < 0) {
            notice(rmsg::kNegativeCount, true);
            wholeMode_ = 0;
            return;
        }
        bytesToAppend_ = *count;
    }

    finder_.initialDir = saver2_.initialDir;
    finder_.fileName = appendFileName_;
    finder_.title = rmsg::kAppendTitle;
    std::string chosen;
    if (wholeMode_ == 0) {
        if (!dialogs_.open(finder_))
            return;
        chosen = finder_.fileName;
    } else {
        chosen = finder_.initialDir + appendFileName_;
    }
    if (open) {
        startOpenBodyPart(chosen, lastChunk(), rcvLength_ == 0, BodyOpen::Append);
        finder_.fileName.clear();
        return;
    }

    const AppendPlan plan = planAppend(bytesToAppend_, rcvLength_);
    const std::int32_t received = rcvLength_;
    const bool loop = wholeMode_ != 0;
    writeBody(chosen, std::string(lastChunk().substr(0, static_cast<std::size_t>(std::max(0, plan.write)))),
              BodyOpen::Append, bytesToAppend_, plan.complete(),
              [this, chosen, plan, received, loop](Result<BodyWritten> written) {
                  // A failed write changes nothing else: the chunk and the
                  // counters stay, so Append can write the same chunk again.
                  if (!written) {
                      notice(written.error().message, true);
                      wholeMode_ = 0;
                      return;
                  }
                  if (!plan.complete()) {
                      progress(Kind::Add, received);
                      if (!loop)
                          notice(rmsg::moreBytes(plan.d), false);
                      appendFileName_ = nameOf(chosen);
                      bytesToAppend_ = plan.d;
                      // In the loop nobody presses keys between chunks.
                      if (!loop)
                          listener_.focusWanted(ExchangeListener::Focus::Retrieve);
                  } else {
                      progress(Kind::Add, plan.write);
                      notice(plan.surplus > 0 ? rmsg::surplus(plan.surplus) : doneText(written->fileSize), true);
                      wholeMode_ = 0;
                      appendFileName_.clear();
                      bytesToAppend_ = 0;
                  }
                  finder_.fileName.clear();
              });
}

// The next part of a chunked or close-delimited body: its data goes to the
// file, then the end of the body, if it came, is told. closed: the receive gave
// 0 bytes. A first part that could not be written leaves nothing to continue.
void ExchangeSession::startOpenBodyPart(const std::string& path, std::string_view received, bool closed, BodyOpen mode)
{
    const OpenBody::Step step = openBody_.next(received, closed);
    OpenBody::Step kept = step;
    kept.data = {};
    const std::size_t size = step.data.size();
    const bool loop = wholeMode_ != 0;
    const bool end = step.end == OpenBody::End::Complete || step.end == OpenBody::End::Closed;
    writeBody(path, std::string(step.data), mode, -1, end,
              [this, path, kept, size, mode, loop](Result<BodyWritten> written) {
                  if (!written) {
                      notice(written.error().message, true);
                      wholeMode_ = 0;
                      if (mode == BodyOpen::Truncate)
                          openBody_ = OpenBody();
                      return;
                  }
                  openBody_.commit(size, kept.end);
                  const std::int64_t held = written->fileSize;
                  progress(Kind::Set, openBody_.written());
                  appendFileName_ = nameOf(path);
                  bytesToAppend_ = 0;
                  switch (kept.end) {
                  case OpenBody::End::Open:
                      if (!loop) {
                          notice(rmsg::kMoreContent, false);
                          listener_.focusWanted(ExchangeListener::Focus::Retrieve);
                      }
                      return;
                  case OpenBody::End::Complete:
                      notice(kept.surplus > 0 ? rmsg::surplus(static_cast<std::int64_t>(kept.surplus)) : doneText(held),
                             true);
                      appendFileName_.clear();
                      break;
                  case OpenBody::End::Closed:
                      notice(bodyDecoding_ || !undecodable_.empty() ? doneText(held) : rmsg::doneAtClose(held), true);
                      appendFileName_.clear();
                      break;
                  case OpenBody::End::Cut:
                      notice(rmsg::chunkedCut(kept.brokenAt, held), true);
                      break;
                  case OpenBody::End::Broken:
                      notice(rmsg::chunkedBroken(kept.brokenAt, kept.reason, held), true);
                      break;
                  }
                  wholeMode_ = 0;
              });
}

void ExchangeSession::startDecoding(const HeaderScan& scan)
{
    bodyDecoding_.reset();
    undecodable_.clear();
    if (!decoding_ || scan.contentEncodings.empty())
        return;
    Result<std::vector<Coding>> codings = parseContentEncoding(scan.contentEncodings);
    if (!codings) {
        undecodable_ = codings.error().message;
        return;
    }
    bool identity = true;
    for (const Coding c : *codings)
        identity = identity && c == Coding::Identity;
    if (!identity)
        bodyDecoding_ = std::make_shared<BodyDecoding>(std::move(codings.value()));
}

std::string ExchangeSession::doneText(std::int64_t held) const
{
    if (!undecodable_.empty())
        return rmsg::cannotDecode(undecodable_, held);
    if (bodyDecoding_)
        return rmsg::doneDecoded(held, codingListText(bodyDecoding_->codings), bodyDecoding_->received);
    return rmsg::kDone;
}

// Whole: To new, then Retrieve and Append chunk after chunk, driven by tt.
void ExchangeSession::wholeClicked(const std::string& requestPath)
{
    if (receiving_ || loopRunning() || transferBusy())
        return;
    const std::optional<std::string> answer =
        dialogs_.prompt(rmsg::kPromptCaption, rmsg::kPausePrompt, decimal(autoWait_));
    if (!answer)
        return;
    if (const std::optional<std::int32_t> pause = parseWholeNumber(*answer))
        autoWait_ = *pause;
    wholeMode_ = 1;
    toNew(requestPath);
    if (wholeMode_ != 1)
        return;
    // The loop starts once To new's write has ended (writeBody).
    loopStarting_ = true;
}

// The loop's step: runs when a chunk has been shown and on every tick of tt,
// which also ends a loop that Retrieve or a failed receive stopped.
void ExchangeSession::loopTick()
{
    if (wholeMode_ == 0) {
        endLoop();
        bytesToAppend_ = 0;
        return;
    }
    if (receiving_ || loopPause_->isActive() || loopAppending_ || writing())
        return;
    // tt stays on through the write and the pause: To new, Append, Whole, Send
    // and Find keep ignoring clicks, and Retrieve ends the loop.
    loopAppending_ = true;
    append();
    if (loopAppending_ && !writing()) {
        // Refused before anything was written.
        loopAppending_ = false;
        loopAfterAppend();
    }
}

void ExchangeSession::loopAfterAppend()
{
    if (!tt_->isActive())
        return; // ended meanwhile
    if (wholeMode_ == 0) {
        endLoop();
        return;
    }
    // A closed connection answers every Retrieve with 0 bytes at once; the body
    // can never be completed, so the loop ends instead of spinning.
    if (rcvLength_ == 0 && bytesToAppend_ > 0) {
        wholeMode_ = 0;
        notice(rmsg::connectionClosed(bytesToAppend_), true);
        bytesToAppend_ = 0;
        endLoop();
        return;
    }
    loopPause_->start(std::max<std::int32_t>(0, autoWait_));
}

void ExchangeSession::loopPauseEnded()
{
    if (!tt_->isActive())
        return;
    if (wholeMode_ == 0) {
        loopTick();
        return;
    }
    // Retrieve of the loop itself: with tt on it would read as the user's Stop.
    tt_->stop();
    retrieveClicked();
    tt_->start();
}

void ExchangeSession::endLoop()
{
    tt_->stop();
    loopPause_->stop();
    loopShown_ = false;
    loopStarting_ = false;
    loopAppending_ = false;
    listener_.stepsChanged();
    listener_.loopEnded();
}

// ---- Save text -------------------------------------------------------------

void ExchangeSession::saveTextClicked(std::string text)
{
    if (receiving_)
        return;
    saveTextAs(rmsg::kSaveTextTitle, std::move(text));
}

void ExchangeSession::saveRequestClicked(std::string text)
{
    saveTextAs(qmsg::kSaveRequestTitle, std::move(text));
}

// The save dialog, then the checked write on the disk job.
void ExchangeSession::saveTextAs(const char* title, std::string text)
{
    saver2_.title = title;
    if (!dialogs_.save(saver2_))
        return;
    const std::string path = saver2_.fileName;
    auto work = [path, text = std::move(text)] { return saveText(path, text); };
    const bool started = disk_.run<Result<void>>(std::move(work), [this, path](Result<void> saved) {
        if (shut_)
            return;
        if (!saved) {
            listener_.failure(saved.error().message + ".");
            return;
        }
        saver2_.initialDir = folderOf(path);
        saver2_.fileName.clear();
    });
    if (!started)
        listener_.failure("Cannot create file " + path + ".");
}

// ---- Open request ------------------------------------------------------------

void ExchangeSession::openRequestClicked(std::function<void(std::string)> put)
{
    finder_.initialDir = saver2_.initialDir;
    finder_.title = qmsg::kOpenRequestTitle;
    if (!dialogs_.open(finder_))
        return;
    const std::string path = finder_.fileName;
    finder_.fileName.clear();
    // The reader job: a file on a stalled disk or a slow mount must not hold the window.
    const bool started =
        reader_.run<Result<std::string>>([path] { return readWholeFile(path); },
                                         [this, path, put = std::move(put)](Result<std::string> read) {
                                             if (shut_)
                                                 return;
                                             if (!read) {
                                                 listener_.failure(qmsg::cannotOpenRequest(path, read.error().reason));
                                                 return;
                                             }
                                             put(std::move(read.value()));
                                         });
    if (!started)
        listener_.failure(qmsg::cannotOpenRequest(path, Error::reasonOf(EAGAIN)));
}

// ---- About -------------------------------------------------------------------

void ExchangeSession::tlsLibraryVersion(std::function<void(std::string)> done)
{
    const bool started = libraries_.run<std::string>(
        [] {
            const Result<const TlsEntry*> entry = tlsEntry();
            return entry ? (*entry)->libraryVersion() : "not available (" + entry.error().reason + ")";
        },
        [this, done](std::string version) {
            if (!shut_)
                done(std::move(version));
        });
    if (!started)
        done("not available (" + Error::reasonOf(EAGAIN) + ")");
}

// ---- Stop ------------------------------------------------------------------

void ExchangeSession::stopClicked()
{
    if (connecting()) {
        connectClicked([] { return ConnectInput{}; }); // a connect under way is only abandoned
        return;
    }
    if (sending()) {
        stopSend();
        return;
    }
    if (chain_ == Chain::Pausing) {
        chainPause_->stop();
        chain_ = Chain::Off;
        listener_.stepsChanged();
        return;
    }
    const bool loop = loopRunning() || loopStarting_;
    if (writing() && loop) {
        // As Retrieve: the loop ends, the write under way ends on its own and is reported.
        // A decoded write ends between two pieces (a small body may decode to gigabytes).
        if (bodyDecoding_)
            bodyDecoding_->stop = true;
        wholeMode_ = 0;
        endLoop();
        return;
    }
    if (receiving_) {
        stopReceive();
        listener_.stepsChanged();
    }
    if (loop) {
        // What the loop's next tick does once Retrieve has stopped it, at once.
        wholeMode_ = 0;
        bytesToAppend_ = 0;
        endLoop();
    }
}
