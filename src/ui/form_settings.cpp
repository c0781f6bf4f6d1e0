#include "ui/tform1.h"

void TForm1::loadSettings() {}
void TForm1::saveSettings() {}
