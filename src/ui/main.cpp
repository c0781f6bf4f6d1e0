#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <exception>

#include "ui/qt_dialogs.h"
#include "ui/tform1.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenfold"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brackenfold"));
    try {
        QtDialogs dialogs;
        const QByteArray dir = QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        TForm1 form(std::string(dir.constData(), static_cast<std::size_t>(dir.size())), dialogs);
        dialogs.setParent(&form);
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Brackenfold"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Brackenfold"), QString());
    }
    return 0;
}
