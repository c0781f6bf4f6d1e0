/*
 * Builds the text of a request from the window's controls. The small buttons write a method, a
 * version or a header line into its place, and Prepare (GroupBox5Click) gathers the controls into
 * RequestInputs and puts the result of requestText() into requestBox. Change handlers tick the
 * matching "use" boxes when a text changes, by typing or by program, so code that sets both must
 * set the text first and the tick after it. Prepare ends in crsClick(), which measures what is
 * then in requestBox.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstdint>
#include <span>

#include "core/header_table.h"
#include "core/text.h"
#include "exchange/exchange_session.h"
#include "request/file_size.h"
#include "request/proxy_request.h"
#include "request/request_text.h"
#include "request/sizes.h"
#include "transfer/socket_address.h"
#include "ui/fs_path.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

void TForm1::bindRequest()
{
    bindClick(prepareButton, &TForm1::GroupBox5Click);
    // The handler is given the button itself, because the caption of the one pressed becomes the
    // method.
    for (QPushButton* b : {getButton, postButton, headButton})
        connect(b, &QPushButton::clicked, this, [this, b] { Button8Click(b); });
    bindClick(putButton, &TForm1::Button10Click);
    bindClick(deleteButton, &TForm1::Button9Click);
    bindClick(traceButton, &TForm1::Button1Click);
    bindClick(optionsButton, &TForm1::Button2Click);
    for (QPushButton* b : {http09Button, http10Button, http11Button})
        connect(b, &QPushButton::clicked, this, [this, b] { Button5Click(b); });
    bindClick(hostHeaderButton, &TForm1::shhClick);
    bindClick(countSizeButton, &TForm1::crsClick);
    bindClick(setLengthButton, &TForm1::sclClick);
    bindClick(chooseFileButton, &TForm1::Button17Click);
    connect(paramsBox, &QComboBox::editTextChanged, this, [this] { paramsChange(); });
    connect(contentBox, &Memo::changed, this, [this] { contChange(); });
    connect(contentFileBox, &QLineEdit::textChanged, this, [this] { contentfileChange(); });
    // toggled, not clicked: a state set by the program runs the handler too.
    connect(useFileBox, &QCheckBox::toggled, this, [this] { ucfClick(); });
}

void TForm1::GroupBox5Click()
{
    RequestInputs in;
    in.useParams = useParamsBox->isChecked();
    // Unticked params are neither read nor added to the history; in.params then stays empty.
    if (in.useParams) {
        in.params = bytes(paramsBox->currentText());
        addToHistory(paramsBox, kHistoryLimit);
    }
    addToHistory(fileBox, kHistoryLimit);
    in.http = bytes(httpBox->text());
    in.file = bytes(fileBox->currentText());
    // A plain HTTP proxy takes the whole address in the request line.
    const std::string server = bytes(serverBox->currentText());
    // Only the copy in the inputs is made absolute. fileBox and its history keep the name as
    // typed, so a second Prepare does not start from an address that is already whole.
    if (session_->proxyForwards(server, tlsButton->isChecked()))
        in.file = absoluteTarget(server, portBits(portBox->value()), in.file);
    in.method = bytes(methodBox->text());
    in.headers = headerTable_->lines();
    in.use = useContentBox->isChecked();
    in.useFile = useFileBox->isChecked();
    // Typed content becomes part of the request text. A content file is left out here;
    // readOutgoingRequest() hands over its path separately.
    if (in.use && !in.useFile)
        in.content = contentBox->text();
    requestBox->setText(requestText(in));
    crsClick();
}

void TForm1::Button8Click(QPushButton* sender)
{
    methodBox->setText(sender->text());
}

void TForm1::Button10Click()
{
    methodBox->setText(QStringLiteral("PUT"));
}

void TForm1::Button9Click()
{
    methodBox->setText(QStringLiteral("DELETE"));
}

void TForm1::Button1Click()
{
    methodBox->setText(QStringLiteral("TRACE"));
}

void TForm1::Button2Click()
{
    methodBox->setText(QStringLiteral("OPTIONS"));
}

void TForm1::Button5Click(QPushButton* sender)
{
    httpBox->setText(QStringLiteral("HTTP/") + sender->text());
}

void TForm1::shhClick()
{
    // A full table refuses the line with its message; nothing else follows here.
    (void)setHeader("Host", hostHeaderValue(bytes(serverBox->currentText())), 1);
}

void TForm1::paramsChange()
{
    // Only ticks: an emptied params box stays in use.
    useParamsBox->setChecked(true);
}

void TForm1::crsClick()
{
    const auto textLength = static_cast<std::int64_t>(requestBox->text().size());
    // A file whose size cannot be read counts as 0 bytes, so the caption still appears.
    const std::int64_t fileLength = fileSize(fsPath(contentFileBox->text())).valueOr(0);
    sizeLabel->setText(qs(sizeCaption(textLength, fileLength, useContentBox->isChecked(), useFileBox->isChecked())));
}

void TForm1::sclClick()
{
    // Only the chosen source is measured and the other length goes in as 0: with a file of 300
    // bytes ticked, the lengths are 300 and 0, whatever the content box holds.
    const bool fromFile = useFileBox->isChecked();
    const std::int64_t fileLength = fromFile ? fileSize(fsPath(contentFileBox->text())).valueOr(0) : 0;
    const std::int64_t typedLength = fromFile ? 0 : static_cast<std::int64_t>(contentBox->text().size());
    const ContentLengthSetting s = contentLengthSetting(fromFile, fileLength, typedLength);
    // A refusal has shown its message; the content box is ticked as computed all the same.
    (void)setHeader("Content-Length", decimal(s.length), s.include);
    useContentBox->setChecked(s.use);
}

void TForm1::contChange()
{
    // Unlike the params box, an emptied content box also takes its tick away.
    useContentBox->setChecked(!contentBox->text().empty());
}

void TForm1::contentfileChange()
{
    // A changed tick raises toggled, so typing a first path here also runs ucfClick(), which
    // disables the content box.
    useFileBox->setChecked(!contentFileBox->text().isEmpty());
}

void TForm1::ucfClick()
{
    contentBox->setEnabled(!useFileBox->isChecked());
}

void TForm1::Button17Click()
{
    FileDialogData& finder = session_->openDialog();
    // This dialog starts in the save dialog's folder, which is also the one the settings store.
    finder.initialDir = session_->saveDialog().initialDir;
    finder.title = "Choose content file:";
    if (!dialogs().open(finder))
        return;
    contentFileBox->setText(fsName(finder.fileName));
    // Needed although contentfileChange() ticks the box: choosing the same file again changes no
    // text and raises no signal, so a box unticked by hand would stay so.
    useFileBox->setChecked(true);
    // The session owns this dialog data, so the chosen name is removed once the window has taken
    // it.
    finder.fileName.clear();
}
