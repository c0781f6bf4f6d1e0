/*
 * Connects the window to the ExchangeSession: clicks go down to it, and its reports come back up
 * as captions, hints, text and progress. For Connect, Send and C-P-S-R the handler passes a
 * function that reads the controls, so the values are those at the moment the session calls it.
 * Arriving chunks go through showResponseText(), which may hold one back for a short while;
 * loopEnded() brings out the last one held. bindTransfer() creates session_, so it must run before
 * settings are loaded or a handler uses the session.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "core/text.h"
#include "exchange/exchange_session.h"
#include "request/file_size.h"
#include "response/shown_chunk.h"
#include "settings/whole_file.h"
#include "ui/fs_path.h"
#include "ui/gauge.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

void TForm1::bindTransfer()
{
    session_ = new ExchangeSession(*this, dialogs_, this);
    bindClick(connectButton, &TForm1::konektClick);
    // toggled also fires when the program sets the button, which is why loadSettings() blocks the
    // signal there to keep the stored port.
    connect(tlsButton, &QPushButton::toggled, this, [this](bool checked) { tlsClick(checked); });
    bindClick(sendButton, &TForm1::sndClick);
    bindClick(retrieveButton, &TForm1::retrClick);
    bindClick(clearButton, &TForm1::Button13Click);
    bindClick(cpsrButton, &TForm1::Button12Click);
}

// What Connect takes from the controls: the server joins its history and the
// settings are written (off this thread) before the look-up.
ConnectInput TForm1::readConnectInput()
{
    addToHistory(serverBox, kHistoryLimit);
    ConnectInput input;
    input.server = bytes(serverBox->currentText());
    input.port = portBox->value();
    input.tls = tlsButton->isChecked();
    // The controls are read here, on the window's thread. The function carries its own copies of
    // the path and the text, so it touches no widget when it runs elsewhere. Without a settings
    // object there is nothing to write.
    if (std::optional<std::string> text = settingsText()) {
        input.first = [path = settingsPath_, text = std::move(*text)] { return replaceWholeFile(path, text); };
    }
    return input;
}

OutgoingRequest TForm1::readOutgoingRequest()
{
    // Brings the size caption up to date with the request about to be read, which may have been
    // edited since Prepare.
    crsClick();
    OutgoingRequest request;
    request.text = requestBox->text();
    // Both ticks are needed: a chosen file stays out while the content as a whole is not in use.
    request.includeFile = useContentBox->isChecked() && useFileBox->isChecked();
    request.contentFile = fsPath(contentFileBox->text());
    return request;
}

void TForm1::konektClick()
{
    session_->connectClicked([this] { return readConnectInput(); });
}

// The TLS button turned on or off: the usual port follows (80 and 443).
void TForm1::tlsClick(bool checked)
{
    // Only the other mode's usual port is moved: 80 becomes 443 when TLS goes on, while 8080 stays
    // 8080 either way.
    if (checked && portBox->value() == 80)
        portBox->setValue(443);
    else if (!checked && portBox->value() == 443)
        portBox->setValue(80);
}

void TForm1::sndClick()
{
    session_->sendClicked([this] { return readOutgoingRequest(); });
}

void TForm1::retrClick()
{
    session_->retrieveClicked();
}

// Clear: empties the response box; the last chunk stays for Append.
void TForm1::Button13Click()
{
    if (!session_->mayClear())
        return;
    putResponseText("");
    // Tells setHexView() not to fetch the session's last chunk again, which would refill the box
    // just emptied.
    responseCleared_ = true;
    hexBytes_.clear();
    // In the hex view putResponseText() leaves this text alone, so without this line the old
    // response would return with the text view.
    textViewText_.clear();
    receivedLabel->setText(QStringLiteral("Received: 0B"));
}

void TForm1::Button12Click()
{
    session_->chainClicked([this] { return readConnectInput(); });
}

// ---- What the session reports -------------------------------------------

void TForm1::notice(const std::string& text, bool error)
{
    followRunning();
    notify(text, error ? 1 : 0);
}

// The error box: every failure of the system the window shows goes here.
void TForm1::failure(const std::string& text)
{
    followRunning();
    dialogs_.error(text);
}

void TForm1::stepsChanged()
{
    connectButton->setText(session_->connecting() ? QStringLiteral("...Stop") : QStringLiteral("Connect"));
    sendButton->setText(session_->sending() ? QStringLiteral("...Stop") : QStringLiteral("Send"));
    retrieveButton->setText(session_->receiving() ? QStringLiteral("...Stop") : QStringLiteral("Retrieve"));
    wholeButton->setVisible(!session_->loopShown());
    followRunning();
}

void TForm1::hintsChanged()
{
    connectButton->setToolTip(qs(session_->connectHint()));
    tlsButton->setToolTip(qs(session_->tlsHint()));
    sendButton->setToolTip(qs(session_->sendHint()));
    updateReceivedHint();
}

void TForm1::chunkArrived(std::string_view chunk)
{
    responseCleared_ = false;
    if (hexView_) {
        // The raw bytes serve the dump and Find. The text form is kept beside them for Save text
        // and for the way back to the text view.
        hexBytes_.assign(chunk);
        textViewText_ = shownChunkText(chunk);
        showResponseText(chunk);
    } else {
        showResponseText(shownChunkText(chunk));
    }
    // Counts the bytes of the chunk as received, not those of the text made from it for showing.
    receivedLabel->setText(qs("Received: " + decimal(static_cast<std::int64_t>(chunk.size())) + "B"));
}

void TForm1::progressChanged(Progress p)
{
    switch (p.kind) {
    case Progress::Kind::Total:
        // A negative total means the length is not known, and the gauge turns to its busy bar.
        if (p.value < 0)
            progressGauge->setUnknownTotal();
        else
            progressGauge->setMaxValue(static_cast<std::int32_t>(p.value));
        break;
    case Progress::Kind::Set:
        progressGauge->setProgress(p.value);
        break;
    case Progress::Kind::Add:
        progressGauge->addProgress(p.value);
        break;
    }
}

void TForm1::focusWanted(Focus focus)
{
    (focus == Focus::Retrieve ? retrieveButton : appendButton)->setFocus();
}

// C-P-S-R, connected: the content's length goes into the header table, then
// Prepare; a full table refuses the line, and the content must not go out
// without its length.
Result<OutgoingRequest> TForm1::composeRequest()
{
    const std::int64_t n = useFileBox->isChecked() ? fileSize(fsPath(contentFileBox->text())).valueOr(0)
                                                   : static_cast<std::int64_t>(contentBox->text().size());
    // The last argument says whether the line is included: 12 typed bytes with the content ticked
    // give length 12 and 1, while no content or no tick gives 0. On a refusal the function returns
    // before Prepare, so requestBox keeps its earlier text.
    if (Result<void> set = setHeader("Content-Length", decimal(n), n > 0 && useContentBox->isChecked() ? 1 : 0); !set)
        return set.error();
    // Must come before Prepare, which reads this tick to decide whether content belongs to the
    // request.
    if (n == 0)
        useContentBox->setChecked(false);
    GroupBox5Click();
    return readOutgoingRequest();
}

void TForm1::pausing()
{
    followRunning();
    // Paints at once; a posted update would wait for the event loop.
    repaint();
}

void TForm1::loopEnded()
{
    followRunning();
    // The last chunk may still be waiting for the pace timer with the Response group's painting
    // held; this shows it and lets the group paint again.
    showSkippedText();
}
