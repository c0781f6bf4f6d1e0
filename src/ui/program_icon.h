#pragma once

#include <QIcon>

// The program's icon, drawn at 48 and 256 pixels, from the executable's resources.
QIcon programIcon();
