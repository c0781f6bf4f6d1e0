#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <span>

#include "core/header_table.h"
#include "core/text.h"
#include "request/file_size.h"
#include "request/request_text.h"
#include "request/sizes.h"
#include "transfer/socket_address.h"
#include "ui/fs_path.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "exchange/exchange_session.h"
#include "ui/tform1.h"

void TForm1::bindRequest()
{
    bindClick(prep, &TForm1::GroupBox5Click);
    for (QPushButton* b : {Button8, Button7, Button6})
        connect(b, &QPushButton::clicked, this, [this, b] { Button8Click(b); });
    bindClick(Button10, &TForm1::Button10Click);
    bindClick(Button9, &TForm1::Button9Click);
    bindClick(Button1, &TForm1::Button1Click);
    bindClick(Button2, &TForm1::Button2Click);
    for (QPushButton* b : {Button5, Button4, Button3})
        connect(b, &QPushButton::clicked, this, [this, b] { Button5Click(b); });
    bindClick(shh, &TForm1::shhClick);
    bindClick(crs, &TForm1::crsClick);
    bindClick(scl, &TForm1::sclClick);
    bindClick(Button17, &TForm1::Button17Click);
    connect(params, &QComboBox::editTextChanged, this, [this] { paramsChange(); });
    connect(cont, &Memo::changed, this, [this] { contChange(); });
    connect(contentfile, &QLineEdit::textChanged, this, [this] { contentfileChange(); });
    // toggled, not clicked: a state set by the program runs the handler too.
    connect(ucf, &QCheckBox::toggled, this, [this] { ucfClick(); });
}

void TForm1::GroupBox5Click()
{
    RequestInputs in;
    in.useParams = useparams->isChecked();
    if (in.useParams) {
        in.params = bytes(params->currentText());
        addToHistory(params, kHistoryLimit);
    }
    addToHistory(file, kHistoryLimit);
    in.http = bytes(http->text());
    in.file = bytes(file->currentText());
    in.method = bytes(method->text());
    in.headers = headerTable_->lines();
    in.use = use->isChecked();
    in.useFile = ucf->isChecked();
    if (in.use && !in.useFile)
        in.content = cont->text();
    rq->setText(requestText(in));
    crsClick();
}

void TForm1::Button8Click(QPushButton* sender)
{
    method->setText(sender->text());
}

void TForm1::Button10Click()
{
    method->setText(QStringLiteral("PUT"));
}

void TForm1::Button9Click()
{
    method->setText(QStringLiteral("DELETE"));
}

void TForm1::Button1Click()
{
    method->setText(QStringLiteral("TRACE"));
}

void TForm1::Button2Click()
{
    method->setText(QStringLiteral("OPTIONS"));
}

void TForm1::Button5Click(QPushButton* sender)
{
    http->setText(QStringLiteral("HTTP/") + sender->text());
}

void TForm1::shhClick()
{
    // A full table refuses the line with its message; nothing else follows here.
    (void)setHeader("Host", hostHeaderValue(bytes(server->currentText())), 1);
}

void TForm1::paramsChange()
{
    // Only ticks: an emptied params box stays in use.
    useparams->setChecked(true);
}

void TForm1::crsClick()
{
    const auto textLength = static_cast<std::int64_t>(rq->text().size());
    const std::int64_t fileLength = fileSize(fsPath(contentfile->text())).valueOr(0);
    size->setText(qs(sizeCaption(textLength, fileLength, use->isChecked(), ucf->isChecked())));
}

void TForm1::sclClick()
{
    const bool fromFile = ucf->isChecked();
    const std::int64_t fileLength = fromFile ? fileSize(fsPath(contentfile->text())).valueOr(0) : 0;
    const std::int64_t typedLength = fromFile ? 0 : static_cast<std::int64_t>(cont->text().size());
    const ContentLengthSetting s = contentLengthSetting(fromFile, fileLength, typedLength);
    // A refusal has shown its message; the content box is ticked as computed all the same.
    (void)setHeader("Content-Length", decimal(s.length), s.include);
    use->setChecked(s.use);
}

void TForm1::contChange()
{
    use->setChecked(!cont->text().empty());
}

void TForm1::contentfileChange()
{
    ucf->setChecked(!contentfile->text().isEmpty());
}

void TForm1::ucfClick()
{
    cont->setEnabled(!ucf->isChecked());
}

void TForm1::Button17Click()
{
    FileDialogData& finder = session_->openDialog();
    finder.initialDir = session_->saveDialog().initialDir;
    finder.title = "Choose content file:";
    if (!dialogs().open(finder))
        return;
    contentfile->setText(fsName(finder.fileName));
    ucf->setChecked(true);
    finder.fileName.clear();
}
