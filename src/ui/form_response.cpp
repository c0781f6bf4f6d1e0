#include <QPushButton>
#include <QTimer>

#include "ui/tform1.h"

void TForm1::bindResponse()
{
    auto click = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    click(bsnew, &TForm1::bsnewClick);
    click(appnd, &TForm1::appndClick);
    click(whole, &TForm1::wholeClick);
    click(Button14, &TForm1::Button14Click);
    click(Button11, &TForm1::Button11Click);
    connect(tt, &QTimer::timeout, this, [this] { guarded([this] { ttTimer(); }); });
}

void TForm1::bsnewClick() {}
void TForm1::appndClick() {}
void TForm1::wholeClick() {}
void TForm1::ttTimer() {}
void TForm1::Button14Click() {}
void TForm1::Button11Click() {}
