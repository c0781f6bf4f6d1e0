#include <QPushButton>

#include "ui/tform1.h"

void TForm1::bindTransfer()
{
    auto click = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    click(konekt, &TForm1::konektClick);
    click(snd, &TForm1::sndClick);
    click(retr, &TForm1::retrClick);
    click(Button13, &TForm1::Button13Click);
    click(Button12, &TForm1::Button12Click);
}

void TForm1::konektClick() {}
void TForm1::sndClick() {}
void TForm1::retrClick() {}
void TForm1::Button13Click() {}
void TForm1::Button12Click() {}
void TForm1::abandonReceive() {}
