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
    bindClick(konekt, &TForm1::konektClick);
    connect(tls, &QPushButton::toggled, this, [this](bool checked) { tlsClick(checked); });
    bindClick(snd, &TForm1::sndClick);
    bindClick(retr, &TForm1::retrClick);
    bindClick(Button13, &TForm1::Button13Click);
    bindClick(Button12, &TForm1::Button12Click);
}

// What Connect takes from the controls: the server joins its history and the
// settings are written (off this thread) before the look-up.
ConnectInput TForm1::readConnectInput()
{
    addToHistory(server, kHistoryLimit);
    ConnectInput input;
    input.server = bytes(server->currentText());
    input.port = port->value();
    input.tls = tls->isChecked();
    if (std::optional<std::string> text = settingsText()) {
        input.first = [path = settingsPath_, text = std::move(*text)] { return replaceWholeFile(path, text); };
    }
    return input;
}

OutgoingRequest TForm1::readOutgoingRequest()
{
    crsClick();
    OutgoingRequest request;
    request.text = rq->text();
    request.includeFile = use->isChecked() && ucf->isChecked();
    request.contentFile = fsPath(contentfile->text());
    return request;
}

void TForm1::konektClick()
{
    session_->connectClicked([this] { return readConnectInput(); });
}

// The TLS button turned on or off: the usual port follows (80 and 443).
void TForm1::tlsClick(bool checked)
{
    if (checked && port->value() == 80)
        port->setValue(443);
    else if (!checked && port->value() == 443)
        port->setValue(80);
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
    resp->setText("");
    rcved->setText(QStringLiteral("Received: 0B"));
}

void TForm1::Button12Click()
{
    session_->chainClicked([this] { return readConnectInput(); });
}

// ---- What the session reports -------------------------------------------

void TForm1::notice(const std::string& text, bool error)
{
    notify(text, error ? 1 : 0);
}

void TForm1::failure(const std::string& text)
{
    dialogs_.error(text);
}

void TForm1::stepsChanged()
{
    konekt->setText(session_->connecting() ? QStringLiteral("...Stop") : QStringLiteral("Connect"));
    snd->setText(session_->sending() ? QStringLiteral("...Stop") : QStringLiteral("Send"));
    retr->setText(session_->receiving() ? QStringLiteral("...Stop") : QStringLiteral("Retrieve"));
    whole->setVisible(!session_->loopShown());
}

void TForm1::hintsChanged()
{
    konekt->setToolTip(qs(session_->connectHint()));
    tls->setToolTip(qs(session_->tlsHint()));
    rcved->setToolTip(qs(session_->timingsHint()));
}

void TForm1::chunkArrived(std::string_view chunk)
{
    showResponseText(shownChunkText(chunk));
    rcved->setText(qs("Received: " + decimal(static_cast<std::int64_t>(chunk.size())) + "B"));
}

void TForm1::progressChanged(Progress p)
{
    switch (p.kind) {
    case Progress::Kind::Total:
        if (p.value < 0)
            prog->setUnknownTotal();
        else
            prog->setMaxValue(static_cast<std::int32_t>(p.value));
        break;
    case Progress::Kind::Set:
        prog->setProgress(p.value);
        break;
    case Progress::Kind::Add:
        prog->addProgress(p.value);
        break;
    }
}

void TForm1::focusWanted(Focus focus)
{
    (focus == Focus::Retrieve ? retr : appnd)->setFocus();
}

// C-P-S-R, connected: the content's length goes into the header table, then
// Prepare; a full table refuses the line, and the content must not go out
// without its length.
Result<OutgoingRequest> TForm1::composeRequest()
{
    const std::int64_t n = ucf->isChecked() ? fileSize(fsPath(contentfile->text())).valueOr(0)
                                            : static_cast<std::int64_t>(cont->text().size());
    if (Result<void> set = setHeader("Content-Length", decimal(n), n > 0 && use->isChecked() ? 1 : 0); !set)
        return set.error();
    if (n == 0)
        use->setChecked(false);
    GroupBox5Click();
    return readOutgoingRequest();
}

void TForm1::pausing()
{
    repaint();
}

void TForm1::loopEnded()
{
    showSkippedText();
}
