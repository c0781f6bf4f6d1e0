// The tool's window started as the executable starts it, with the first-paint probe.
#include <QApplication>
#include <QFile>

#include "first_paint_probe.h"
#include "ui/qt_dialogs.h"
#include "ui/tform1.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenfold"));
    QtDialogs dialogs;
    const QByteArray dir = QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    TForm1 form(std::string(dir.constData(), static_cast<std::size_t>(dir.size())), dialogs);
    dialogs.setParent(&form);
    FirstPaintProbe probe(&form, 500);
    form.show();
    return app.exec();
}
