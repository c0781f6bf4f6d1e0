#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

#include "ui/spin_button.h"
#include "ui/tform1.h"

void TForm1::bindHeader()
{
    connect(addline, &QPushButton::clicked, this, [this] { guarded([this] { addlineClick(); }); });
    connect(delline, &QPushButton::clicked, this, [this] { guarded([this] { dellineClick(); }); });
    connect(updown, &SpinButton::upClick, this, [this] { guarded([this] { updownUpClick(); }); });
    connect(updown, &SpinButton::downClick, this, [this] { guarded([this] { updownDownClick(); }); });
    connect(value, &QLineEdit::textChanged, this, [this] { guarded([this] { valueChange(); }); });
    connect(port, &QSpinBox::textChanged, this, [this] { guarded([this] { portChange(); }); });
    header->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    value->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void TForm1::addlineClick() {}
void TForm1::dellineClick() {}
void TForm1::updownUpClick() {}
void TForm1::updownDownClick() {}
void TForm1::headerClick() {}
void TForm1::headerDblClick() {}
void TForm1::valueEnter() {}
void TForm1::valueChange() {}
bool TForm1::valueKeyDown(QKeyEvent*) { return false; }
bool TForm1::headerKeyDown(QKeyEvent*) { return false; }
void TForm1::headerMouseDown(QMouseEvent*) {}
void TForm1::headerMouseMove(QMouseEvent*) {}
void TForm1::portChange() {}
void TForm1::showHeaderLine(int) {}
void TForm1::fitHeaderWidth() {}
void TForm1::setHeader(const std::string&, const std::string&, int) {}
