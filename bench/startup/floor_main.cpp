// The floor: the smallest window this toolkit can show, one label, built with
// the same flags as the tool. Start-up time and memory are measured against it.
#include <QApplication>
#include <QLabel>

#include "first_paint_probe.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Brackenfold"));
    label.resize(1024, 720);
    FirstPaintProbe probe(&label, 500);
    label.show();
    return app.exec();
}
