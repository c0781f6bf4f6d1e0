/*
 * Paints the group box by hand: two offset rectangles give the etched line, and the caption covers
 * a gap filled with the window colour.
 */
#include "ui/group_frame.h"

#include <QFontMetrics>
#include <QPainter>

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void GroupFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetrics fm(font());
    const int top = fm.height() / 2;
    // The two pixels left free at the right and bottom keep the second, shifted rectangle inside
    // the widget.
    const QRect frame = rect().adjusted(0, top, -2, -2);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.translated(1, 1));

    const QString caption = title();
    if (caption.isEmpty())
        return;
    const QRect text(8, 0, fm.horizontalAdvance(caption), fm.height());
    p.fillRect(text, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, caption);
}
