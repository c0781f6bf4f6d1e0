#include "ui/spin_button.h"

#include <QImage>
#include <QPixmap>
#include <QResizeEvent>
#include <QToolButton>

SpinButton::SpinButton(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    setFocusPolicy(Qt::TabFocus);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setIconSize(QSize(9, 6));
    }
    up_->setObjectName(QStringLiteral("updownUp"));
    down_->setObjectName(QStringLiteral("updownDown"));
    up_->setIcon(QPixmap::fromImage(arrowImage(true)));
    down_->setIcon(QPixmap::fromImage(arrowImage(false)));
    connect(up_, &QToolButton::clicked, this, &SpinButton::upClick);
    connect(down_, &QToolButton::clicked, this, &SpinButton::downClick);
}

QImage SpinButton::arrowImage(bool pointsUp)
{
    QImage img(9, 6, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Rows counted from the top of the up arrow: the base (7 pixels) is row 4,
    // the second row from the bottom; the tip (1 pixel) is row 0.
    for (int level = 0; level < 4 + 1; ++level) {
        const int row = 4 - level;
        const int half = 3 - level;  // base spans columns 1..7, tip column 4
        if (half < 0)
            break;
        for (int x = 4 - half; x <= 4 + half; ++x)
            img.setPixelColor(x, pointsUp ? row : 5 - row, Qt::black);
    }
    return img;
}

void SpinButton::resizeEvent(QResizeEvent* event)
{
    const int w = event->size().width();
    const int h = event->size().height();
    up_->setGeometry(0, 0, w, h / 2);
    down_->setGeometry(0, h / 2, w, h - h / 2);
    QWidget::resizeEvent(event);
}
