/*
 * Builds one icon from two PNG resources of different sizes.
 */
#include "ui/program_icon.h"

QIcon programIcon()
{
    QIcon icon;
    for (const char* size : {"48x48", "256x256"})
        icon.addFile(QStringLiteral(":/icons/%1/brackenfold.png").arg(QLatin1String(size)));
    return icon;
}
