/*
 * Shows each message, question or choice as a modal box built on the stack, and returns when the
 * user closes it. A cancelled dialog gives an empty optional or false and leaves the caller's data
 * as it was. Strings are converted on the way in and out, file names by their own pair, fsName()
 * and fsPath().
 */
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/client_certificate_dialog.h"
#include "ui/field_length.h"
#include "ui/fs_path.h"
#include "ui/latin1.h"
#include "ui/proxy_dialog.h"

namespace {

const QString kTitle = QStringLiteral("Brackenfold");

// Shared by save() and open(). d supplies the title, start folder and suggested name; on
// acceptance its fileName becomes the first selected path, on cancel d stays unchanged.
bool runFileDialog(QWidget* parent, FileDialogData& d, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, qs(d.title), fsName(d.initialDir));
    dialog.setAcceptMode(mode);
    // Accepts a name that does not exist yet, which saving to a new file needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The overwrite question stays on for saving and is switched off for opening.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, mode != QFileDialog::AcceptSave);
    if (!d.fileName.empty())
        dialog.selectFile(fsName(d.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    d.fileName = fsPath(dialog.selectedFiles().constFirst());
    return true;
}

} // namespace

void QtDialogs::message(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, kTitle, messageText(text), QMessageBox::Ok, parent_);
    box.exec();
}

void QtDialogs::error(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, kTitle, messageText(text), QMessageBox::Ok, parent_);
    box.exec();
}

// A maxLength of zero or less sets kUnlimitedFieldLength instead. An accepted empty line returns
// an empty string, which differs from the nullopt of a cancel.
std::optional<std::string> QtDialogs::prompt(const std::string& caption, const std::string& label,
                                             const std::string& initial, int maxLength)
{
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(qs(caption));
    dialog.setLabelText(qs(label));
    dialog.setInputMode(QInputDialog::TextInput);
    // The limit comes before the text: a line edit cuts what it is given at its limit.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(maxLength > 0 ? maxLength : kUnlimitedFieldLength);
    dialog.setTextValue(qs(initial));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return bytes(dialog.textValue());
}

bool QtDialogs::ask(const std::string& text)
{
    QMessageBox box(QMessageBox::Question, kTitle, qs(text), QMessageBox::Yes | QMessageBox::No, parent_);
    // Enter on the untouched box answers No, so agreeing takes a deliberate Yes.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::save(FileDialogData& d)
{
    return runFileDialog(parent_, d, QFileDialog::AcceptSave);
}

bool QtDialogs::open(FileDialogData& d)
{
    return runFileDialog(parent_, d, QFileDialog::AcceptOpen);
}

void QtDialogs::about(const std::string& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("About Brackenfold"), messageText(text), QMessageBox::Ok,
                    parent_);
    // Replaces the Information icon set by the constructor.
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    // Without this Qt guesses the format, and text that looks like HTML would be rendered as
    // markup.
    box.setTextFormat(Qt::PlainText);
    // The settings path is there to be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void QtDialogs::showText(const std::string& title, const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, qs(title), messageText(text), QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

std::optional<std::string> QtDialogs::password(const std::string& caption, const std::string& label)
{
    QInputDialog dialog(parent_);
    dialog.setObjectName(qs(caption));
    dialog.setWindowTitle(qs(caption));
    dialog.setLabelText(qs(label));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(kUnlimitedFieldLength);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // A passphrase may be any UTF-8 text; a proxy password goes out as UTF-8 too.
    const QByteArray typed = dialog.textValue().toUtf8();
    // The length is passed explicitly, so a null character inside the text would not cut it short.
    return std::string(typed.constData(), static_cast<std::size_t>(typed.size()));
}

bool QtDialogs::chooseProxy(ProxySetting& p)
{
    ProxyDialog dialog(p, parent_);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written back only after OK; p also supplied the starting values.
    p = dialog.setting();
    return true;
}

bool QtDialogs::chooseClientCertificate(ClientCertificateFiles& files)
{
    ClientCertificateDialog dialog(files, parent_);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    files = dialog.files();
    return true;
}
