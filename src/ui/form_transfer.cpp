#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/program_state.h"
#include "core/text.h"
#include "request/file_size.h"
#include "response/shown_chunk.h"
#include "transfer/receive_worker.h"
#include "transfer/send_buffer.h"
#include "transfer/sockets.h"
#include "transfer/transfer_messages.h"
#include "ui/fs_path.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace msg = transfer_messages;

void TForm1::bindTransfer()
{
    bindClick(konekt, &TForm1::konektClick);
    connect(tls, &QPushButton::toggled, this,
            [this](bool checked) { guarded([this, checked] { tlsClick(checked); }); });
    bindClick(snd, &TForm1::sndClick);
    bindClick(retr, &TForm1::retrClick);
    bindClick(Button13, &TForm1::Button13Click);
    bindClick(Button12, &TForm1::Button12Click);
}

// Connect: one TCP connection to the server box's exact text and the port.
void TForm1::konektClick()
{
    ProgramState& st = *state_;
    if (st.receiving != 0)
        return;
    addToHistory(server, kHistoryLimit);
    saveSettings(); // a failed write ends Connect here, before the look-up
    st.hostEntry = lookUpHost(bytes(server->currentText()));
    if (!st.hostEntry) {
        notify(msg::kServerNotFound, 1);
        return;
    }
    st.serverAddr = serverAddress(*st.hostEntry, port->value());
    closeSocket(st.sock);
    // Bytes kept from a stopped receive belong to the connection just closed.
    if (st.rcvThread)
        st.rcvThread->discardPending();
    st.sock = openTcpSocket();
    if (connectSocket(st.sock, st.serverAddr) != 0)
        notify(msg::kCouldNotConnect, 1); // the unconnected socket stays in sock
}

void TForm1::tlsClick(bool checked)
{
    if (checked && port->value() == 80)
        port->setValue(443);
    else if (!checked && port->value() == 443)
        port->setValue(80);
}

// Send: the request box's text, then the content file's bytes, in one send.
void TForm1::sndClick()
{
    ProgramState& st = *state_;
    if (st.receiving != 0 || tt->isActive())
        return;
    crsClick();
    const std::string text = rq->text();
    const std::string fileName = fsPath(contentfile->text());
    const std::int64_t fileLength = fileSize(fileName);
    const bool includeFile = use->isChecked() && ucf->isChecked() && fileLength != 0;
    // Large (40 KiB) and used once per Send: not kept on the window's stack.
    const auto buffer = std::make_unique<SendBuffer>();
    switch (buffer->assemble(text, includeFile, fileName, fileLength)) {
    case SendBuffer::Outcome::TooLarge:
        notify(msg::kTooLarge, 1);
        return;
    case SendBuffer::Outcome::FileNotOpened:
        notify(msg::kContentFileNotOpened, 1);
        return;
    case SendBuffer::Outcome::FileShort:
        notify(msg::kContentFileShort, 1);
        return;
    case SendBuffer::Outcome::Ready:
        break;
    }
    if (sendOnce(st.sock, buffer->bytes.data(), buffer->total) == -1)
        notify(msg::kSendFailed, 1);
}

// Retrieve: starts one receive on a worker, or stops the one under way.
void TForm1::retrClick()
{
    ProgramState& st = *state_;
    if (tt->isActive())
        st.wholeMode = 0;
    if (st.receiving != 0) {
        abandonReceive();
        retr->setText(QStringLiteral("Retrieve"));
        return;
    }
    if (!st.rcvThread) {
        try {
            st.rcvThread = std::make_unique<ReceiveWorker>([this](std::uint64_t generation) {
                QMetaObject::invokeMethod(
                    this, [this, generation] { receiveDone(generation); }, Qt::QueuedConnection);
            });
        } catch (const std::exception&) {
            // No wake-up descriptor: reported below as a worker that cannot start.
        }
    }
    st.receiving = 1;
    if (st.rcvThread && st.rcvThread->start(st.sock)) {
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
    if (st.receiving == 0 || !st.rcvThread)
        return;
    // A result of a receive that was stopped is stale: it stays with the worker.
    const std::optional<std::int32_t> result = st.rcvThread->take(generation, st.rcvBuffer.data());
    if (!result)
        return;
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

// C-P-S-R: Connect, Content-Length, Prepare, Send, a pause, Retrieve.
void TForm1::Button12Click()
{
    ProgramState& st = *state_;
    if (st.receiving != 0)
        return;
    st.errorShown = 0;
    konektClick();
    if (st.errorShown != 0)
        return;
    const std::int64_t n =
        ucf->isChecked() ? fileSize(fsPath(contentfile->text())) : static_cast<std::int64_t>(cont->text().size());
    setHeader("Content-Length", decimal(n), n > 0 && use->isChecked() ? 1 : 0);
    // A full header table refuses the line: the content must not go out
    // without its length.
    if (st.errorShown != 0)
        return;
    if (n == 0)
        use->setChecked(false);
    GroupBox5Click();
    sndClick();
    if (st.errorShown != 0)
        return;
    repaint();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    retrClick();
}

void TForm1::abandonReceive()
{
    ProgramState& st = *state_;
    if (st.rcvThread)
        st.rcvThread->stop();
    st.receiving = 0;
}
