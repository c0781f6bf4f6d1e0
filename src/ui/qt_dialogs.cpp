#include "ui/qt_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/latin1.h"

namespace {

const QString kTitle = QStringLiteral("Brackenfold");

// Paths are the file system's own bytes; the window shows them one byte per character.
QString pathText(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string pathBytes(const QString& path)
{
    const QByteArray b = QFile::encodeName(path);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

bool runFileDialog(QWidget* parent, FileDialogData& d, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, qs(d.title), pathText(d.initialDir));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, mode != QFileDialog::AcceptSave);
    if (!d.fileName.empty())
        dialog.selectFile(pathText(d.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    d.fileName = pathBytes(dialog.selectedFiles().constFirst());
    return true;
}

} // namespace

void QtDialogs::message(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, kTitle, qs(text), QMessageBox::Ok, parent_);
    box.exec();
}

void QtDialogs::error(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, kTitle, qs(text), QMessageBox::Ok, parent_);
    box.exec();
}

std::optional<std::string> QtDialogs::prompt(const std::string& caption, const std::string& label,
                                             const std::string& initial, int maxLength)
{
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(qs(caption));
    dialog.setLabelText(qs(label));
    dialog.setTextValue(qs(initial));
    if (maxLength > 0) {
        if (auto* edit = dialog.findChild<QLineEdit*>())
            edit->setMaxLength(maxLength);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return bytes(dialog.textValue());
}

bool QtDialogs::ask(const std::string& text)
{
    QMessageBox box(QMessageBox::Question, kTitle, qs(text), QMessageBox::Yes | QMessageBox::No, parent_);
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
