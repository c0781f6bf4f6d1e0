#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "core/program_state.h"
#include "core/text.h"
#include "request/file_size.h"
#include "response/shown_chunk.h"
#include "transfer/connect_worker.h"
#include "transfer/connection.h"
#include "transfer/exchange_times.h"
#include "transfer/receive_worker.h"
#include "transfer/send_buffer.h"
#include "transfer/send_worker.h"
#include "transfer/tls_connect.h"
#include "transfer/transfer_messages.h"
#include "ui/fs_path.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace msg = transfer_messages;

// What the transfer handlers keep besides the program state: the connection,
// the three workers and the figures of the last exchange.
struct TransferParts {
    Connection connection;
    std::unique_ptr<ConnectWorker> connectWorker;
    std::unique_ptr<SendWorker> sendWorker;
    std::unique_ptr<ReceiveWorker> rcvThread;
    Resolver resolver; // empty: the system's look-up
    ExchangeTimes times;
    std::optional<SteadyClock::time_point> requestSentAt; // until the first chunk after it
    QTimer* cpsrPause = nullptr;                          // C-P-S-R's second before Retrieve
};

void TransferPartsDeleter::operator()(TransferParts* parts) const
{
    delete parts;
}

void TForm1::bindTransfer()
{
    transfer_.reset(new TransferParts);
    TransferParts& t = *transfer_;
    // Each report comes back as a queued call on the window's thread; Qt drops
    // it when the window is gone.
    t.connectWorker = std::make_unique<ConnectWorker>([this](std::uint64_t generation) {
        QMetaObject::invokeMethod(
            this, [this, generation] { guarded([this, generation] { connectDone(generation); }); },
            Qt::QueuedConnection);
    });
    try {
        t.sendWorker = std::make_unique<SendWorker>([this](std::uint64_t generation) {
            QMetaObject::invokeMethod(
                this, [this, generation] { guarded([this, generation] { sendDone(generation); }); },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No wake-up descriptor: Send reports a socket error instead.
    }
    t.cpsrPause = new QTimer(this);
    t.cpsrPause->setSingleShot(true);
    t.cpsrPause->setInterval(1000);
    connect(t.cpsrPause, &QTimer::timeout, this, [this] { guarded([this] { cpsrPauseEnded(); }); });
    bindClick(konekt, &TForm1::konektClick);
    connect(tls, &QPushButton::toggled, this,
            [this](bool checked) { guarded([this, checked] { tlsClick(checked); }); });
    bindClick(snd, &TForm1::sndClick);
    bindClick(retr, &TForm1::retrClick);
    bindClick(Button13, &TForm1::Button13Click);
    bindClick(Button12, &TForm1::Button12Click);
}

bool TForm1::connectUnderWay() const
{
    return transfer_ && transfer_->connectWorker->busy();
}

bool TForm1::sendUnderWay() const
{
    return transfer_ && transfer_->sendWorker && transfer_->sendWorker->busy();
}

bool TForm1::chainUnderWay() const
{
    return chain_ != Chain::Off;
}

bool TForm1::transferBusy() const
{
    return connectUnderWay() || sendUnderWay() || chain_ == Chain::Pausing;
}

void TForm1::setResolver(Resolver resolver)
{
    transfer_->resolver = std::move(resolver);
}

const Connection& TForm1::connection() const
{
    return transfer_->connection;
}

ReceiveWorker* TForm1::receiveWorker() const
{
    return transfer_->rcvThread.get();
}

// Connect: one TCP connection to the server box's exact text and the port.
// Look-up and connect run on a worker; while they do, a click abandons them.
void TForm1::konektClick()
{
    ProgramState& st = *state_;
    if (st.receiving != 0)
        return;
    TransferParts& t = *transfer_;
    if (connectUnderWay()) {
        t.connectWorker->abandon(); // nothing connected, no message
        konekt->setText(QStringLiteral("Connect"));
        if (chain_ == Chain::Connecting)
            chain_ = Chain::Off;
        return;
    }
    // The send and C-P-S-R's pause use the connection that Connect would replace.
    if (sendUnderWay() || chain_ == Chain::Pausing)
        return;
    addToHistory(server, kHistoryLimit);
    if (!saveSettings())
        return; // a failed write ends Connect here, before the look-up
    ConnectRequest request;
    request.server = bytes(server->currentText());
    request.port = port->value();
    request.resolve = t.resolver;
    if (tls->isChecked())
        request.wrap = tlsStep(request.server);
    if (!t.connectWorker->start(std::move(request))) {
        notify(msg::kCouldNotConnect, 1);
        return;
    }
    konekt->setText(QStringLiteral("...Stop"));
}

void TForm1::tlsClick(bool checked)
{
    if (checked && port->value() == 80)
        port->setValue(443);
    else if (!checked && port->value() == 443)
        port->setValue(80);
}

void TForm1::connectDone(std::uint64_t generation)
{
    ProgramState& st = *state_;
    TransferParts& t = *transfer_;
    std::optional<ConnectResult> r = t.connectWorker->take(generation);
    if (!r)
        return;
    konekt->setText(QStringLiteral("Connect"));
    using Status = ConnectResult::Status;
    if (r->status == Status::Abandoned)
        return;
    // A certificate that failed the check: the user decides, for this
    // connection only. No leaves nothing connected and says nothing more.
    if (r->status == Status::Connected && !r->question.empty() && !dialogs_.ask(r->question)) {
        r.reset(); // the session goes before its socket
        if (t.sendWorker)
            t.sendWorker->stop();
        if (t.rcvThread)
            t.rcvThread->discardPending();
        t.connection.close();
        st.sock = -1;
        konekt->setToolTip(QString());
        tls->setToolTip(QStringLiteral("Connect with TLS"));
        if (chain_ == Chain::Connecting)
            chain_ = Chain::Off;
        return;
    }
    t.times = ExchangeTimes{};
    t.times.handshake = r->stepMs;
    t.times.lookUp = r->lookUpMs;
    t.requestSentAt.reset();
    if (r->status != Status::NotFound) {
        t.times.connect = r->connectMs;
        // The connection before goes: nothing may use it any more.
        if (t.sendWorker)
            t.sendWorker->stop();
        if (t.rcvThread)
            t.rcvThread->discardPending(); // bytes kept from a stopped receive belong to it
        t.connection.adopt(*r);
        st.sock = t.connection.fd();
        t.times.address = t.connection.address();
    }
    konekt->setToolTip(t.connection.connected() ? qs("Connected to " + t.connection.address()) : QString());
    tls->setToolTip(t.connection.connected() && !r->stepHint.empty() ? qs(r->stepHint)
                                                                     : QStringLiteral("Connect with TLS"));
    rcved->setToolTip(qs(timingsHint(t.times)));
    if (r->status == Status::NotFound)
        notify(msg::kServerNotFound, 1);
    else if (r->status == Status::Failed)
        notify(msg::kCouldNotConnect, 1); // the unconnected socket stays in sock
    else if (r->status == Status::StepFailed)
        notify(r->error.empty() ? std::string(msg::kCouldNotConnect) : r->error, 1);
    if (chain_ == Chain::Connecting) {
        chain_ = Chain::Off;
        if (st.errorShown == 0)
            cpsrAfterConnect();
    }
}

// Send: the request box's text, then the content file's bytes, all of them,
// on a worker. While the socket takes no bytes a click stops the wait.
void TForm1::sndClick()
{
    ProgramState& st = *state_;
    if (sendUnderWay()) {
        stopSend();
        return;
    }
    if (st.receiving != 0 || tt->isActive() || connectUnderWay() || chain_ == Chain::Pausing)
        return;
    crsClick();
    const std::string text = rq->text();
    const std::string fileName = fsPath(contentfile->text());
    const std::int64_t fileLength = fileSize(fileName).valueOr(0);
    const bool includeFile = use->isChecked() && ucf->isChecked() && fileLength != 0;
    Result<std::string> request = assembleRequest(text, includeFile, fileName, fileLength);
    if (!request) {
        notify(request.error().message, 1);
        return;
    }
    TransferParts& t = *transfer_;
    if (!t.connection.stream() || !t.sendWorker ||
        !t.sendWorker->start(t.connection.stream(), std::move(request).value())) {
        notify(msg::kSendFailed, 1);
        return;
    }
    // At once, not after a delay: the button tells the truth at every moment,
    // and a send that the socket takes at once ends before the next paint.
    snd->setText(QStringLiteral("...Stop"));
}

void TForm1::sendDone(std::uint64_t generation)
{
    TransferParts& t = *transfer_;
    const std::optional<SendWorker::Result> r = t.sendWorker->take(generation);
    if (r)
        sendFinished(*r);
}

void TForm1::stopSend()
{
    const std::optional<SendWorker::Result> r = transfer_->sendWorker->stop();
    if (r)
        sendFinished(*r);
}

void TForm1::sendFinished(const SendWorker::Result& r)
{
    ProgramState& st = *state_;
    TransferParts& t = *transfer_;
    snd->setText(QStringLiteral("Send"));
    if (r.end == SendWorker::Result::End::Sent) {
        t.times.requestSent = r.sendMs;
        t.times.firstByte.reset();
        t.times.chunkWait.reset();
        t.requestSentAt = r.doneAt;
        rcved->setToolTip(qs(timingsHint(t.times)));
    } else if (r.end == SendWorker::Result::End::Failed) {
        notify(msg::kSendFailed, 1);
    } else {
        notify(msg::sendStopped(r.sent, r.total), 1);
    }
    if (chain_ == Chain::Sending) {
        chain_ = Chain::Off;
        if (st.errorShown == 0)
            cpsrPauseStart();
    }
}

// Retrieve: starts one receive on a worker, or stops the one under way.
void TForm1::retrClick()
{
    ProgramState& st = *state_;
    if (connectUnderWay() || sendUnderWay())
        return;
    if (chain_ == Chain::Pausing) {
        // The chain's Retrieve would start now and this click stop it.
        transfer_->cpsrPause->stop();
        chain_ = Chain::Off;
        return;
    }
    if (tt->isActive())
        st.wholeMode = 0;
    if (st.receiving != 0) {
        abandonReceive();
        retr->setText(QStringLiteral("Retrieve"));
        return;
    }
    std::unique_ptr<ReceiveWorker>& rcvThread = transfer_->rcvThread;
    if (!rcvThread) {
        try {
            rcvThread = std::make_unique<ReceiveWorker>([this](std::uint64_t generation) {
                QMetaObject::invokeMethod(
                    this, [this, generation] { receiveDone(generation); }, Qt::QueuedConnection);
            });
        } catch (const std::exception&) {
            // No wake-up descriptor: reported below as a worker that cannot start.
        }
    }
    st.receiving = 1;
    if (rcvThread && rcvThread->start(transfer_->connection.stream())) {
        retr->setText(QStringLiteral("...Stop"));
    } else {
        st.receiving = 0;
        notify(msg::kNoReceivingThread, 1);
        st.wholeMode = 0;
    }
    if (st.bytesToAppend != 0)
        appnd->setFocus();
}

void TForm1::receiveDone(std::uint64_t generation)
{
    ProgramState& st = *state_;
    if (st.receiving == 0 || !transfer_->rcvThread)
        return;
    // A result of a receive that was stopped is stale: it stays with the worker.
    const std::optional<std::int32_t> result = transfer_->rcvThread->take(generation, st.rcvBuffer.data());
    if (!result)
        return;
    noteReceiveTimes();
    st.rcvLength = *result;
    if (st.rcvLength == -1) {
        notify(msg::kReceiveFailed, 1);
        st.wholeMode = 0;
    } else {
        showResponseText(shownChunkText(std::string_view(st.rcvBuffer.data(), static_cast<std::size_t>(st.rcvLength))));
        rcved->setText(qs("Received: " + decimal(st.rcvLength) + "B"));
    }
    retr->setText(QStringLiteral("Retrieve"));
    st.receiving = 0;
    wholeChunkShown();
}

// Clear: empties the response box; the last chunk stays for Append.
void TForm1::Button13Click()
{
    if (state_->receiving != 0)
        return;
    resp->setText("");
    rcved->setText(QStringLiteral("Received: 0B"));
}

void TForm1::noteReceiveTimes()
{
    TransferParts& t = *transfer_;
    const ReceiveWorker& w = *t.rcvThread;
    t.times.chunkWait = w.waitMs();
    if (t.requestSentAt) {
        // The first chunk after the request: its bytes were there when the
        // watch after the send saw them, or at the latest when this receive did.
        SteadyClock::time_point first = w.arrivedAt();
        if (const auto seen = t.sendWorker ? t.sendWorker->firstByteAt() : std::nullopt)
            first = std::min(first, *seen);
        t.times.firstByte = millisecondsBetween(*t.requestSentAt, std::max(first, *t.requestSentAt));
        t.requestSentAt.reset();
    }
    rcved->setToolTip(qs(timingsHint(t.times)));
}

// C-P-S-R: Connect, Content-Length, Prepare, Send, a pause, Retrieve. Connect
// and Send end on their workers; the chain goes on from their results.
void TForm1::Button12Click()
{
    ProgramState& st = *state_;
    if (st.receiving != 0 || chain_ != Chain::Off || transferBusy())
        return;
    st.errorShown = 0;
    chain_ = Chain::Connecting;
    try {
        konektClick();
    } catch (...) {
        chain_ = Chain::Off; // whatever was thrown ends the chain
        throw;
    }
    if (!connectUnderWay())
        chain_ = Chain::Off;
}

void TForm1::cpsrAfterConnect()
{
    ProgramState& st = *state_;
    const std::int64_t n = ucf->isChecked() ? fileSize(fsPath(contentfile->text())).valueOr(0)
                                            : static_cast<std::int64_t>(cont->text().size());
    setHeader("Content-Length", decimal(n), n > 0 && use->isChecked() ? 1 : 0);
    // A full header table refuses the line: the content must not go out
    // without its length.
    if (st.errorShown != 0)
        return;
    if (n == 0)
        use->setChecked(false);
    GroupBox5Click();
    chain_ = Chain::Sending;
    try {
        sndClick();
    } catch (...) {
        chain_ = Chain::Off;
        throw;
    }
    if (chain_ == Chain::Sending && !sendUnderWay()) {
        // Refused with a message, or ignored while the Whole loop runs.
        chain_ = Chain::Off;
        if (st.errorShown == 0)
            cpsrPauseStart();
    }
}

void TForm1::cpsrPauseStart()
{
    repaint();
    chain_ = Chain::Pausing;
    transfer_->cpsrPause->start(); // the window answers meanwhile
}

void TForm1::cpsrPauseEnded()
{
    if (chain_ != Chain::Pausing)
        return;
    chain_ = Chain::Off;
    retrClick();
}

void TForm1::abandonReceive()
{
    ProgramState& st = *state_;
    if (transfer_ && transfer_->rcvThread)
        transfer_->rcvThread->stop();
    st.receiving = 0;
}

void TForm1::abandonTransfers()
{
    if (!transfer_)
        return;
    TransferParts& t = *transfer_;
    chain_ = Chain::Off;
    t.cpsrPause->stop();
    t.connectWorker->abandon(); // a look-up under way ends on its own, unseen
    if (t.sendWorker)
        t.sendWorker->stop();
    if (state_->receiving)
        abandonReceive();
    t.connection.close();
    state_->sock = -1;
}
