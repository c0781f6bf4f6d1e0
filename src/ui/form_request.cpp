#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "ui/memo.h"
#include "ui/tform1.h"

void TForm1::bindRequest()
{
    auto click = [this](QPushButton* b, auto handler) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    click(prep, &TForm1::GroupBox5Click);
    for (QPushButton* b : {Button8, Button7, Button6})
        connect(b, &QPushButton::clicked, this, [this, b] { guarded([this, b] { Button8Click(b); }); });
    click(Button10, &TForm1::Button10Click);
    click(Button9, &TForm1::Button9Click);
    click(Button1, &TForm1::Button1Click);
    click(Button2, &TForm1::Button2Click);
    for (QPushButton* b : {Button5, Button4, Button3})
        connect(b, &QPushButton::clicked, this, [this, b] { guarded([this, b] { Button5Click(b); }); });
    click(shh, &TForm1::shhClick);
    click(crs, &TForm1::crsClick);
    click(scl, &TForm1::sclClick);
    click(Button17, &TForm1::Button17Click);
    connect(params, &QComboBox::editTextChanged, this, [this] { guarded([this] { paramsChange(); }); });
    connect(cont, &Memo::changed, this, [this] { guarded([this] { contChange(); }); });
    connect(contentfile, &QLineEdit::textChanged, this, [this] { guarded([this] { contentfileChange(); }); });
    // toggled, not clicked: a state set by the program runs the handler too.
    connect(ucf, &QCheckBox::toggled, this, [this] { guarded([this] { ucfClick(); }); });
}

void TForm1::GroupBox5Click() {}
void TForm1::Button8Click(QPushButton*) {}
void TForm1::Button10Click() {}
void TForm1::Button9Click() {}
void TForm1::Button1Click() {}
void TForm1::Button2Click() {}
void TForm1::Button5Click(QPushButton*) {}
void TForm1::shhClick() {}
void TForm1::paramsChange() {}
void TForm1::crsClick() {}
void TForm1::sclClick() {}
void TForm1::contChange() {}
void TForm1::contentfileChange() {}
void TForm1::ucfClick() {}
void TForm1::Button17Click() {}
