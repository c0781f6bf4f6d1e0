/*
 * Keeps chosen widgets in step with the area's size: follow() records a widget's geometry at that
 * moment as its design place, and every resize works out the new places from these records, so a
 * widget must stand at its design place before follow() is called.
 */
#include "ui/client_area.h"

#include <QResizeEvent>
#include <algorithm>

ClientArea::ClientArea(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(kDesignSize);
    resize(kDesignSize);
}

void ClientArea::follow(QWidget* w, Follow how)
{
    rules_.push_back({w, w->geometry(), how});
    arrange();
}

void ClientArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void ClientArea::arrange()
{
    // Measured from the design size, not the last size, so the places never drift.
    const int dx = std::max(0, width() - kDesignSize.width());
    const int dy = std::max(0, height() - kDesignSize.height());
    for (const Rule& r : rules_) {
        // The QPointer turns null when its widget is deleted; the rule stays in the list and is
        // passed over.
        if (!r.widget)
            continue;
        switch (r.how) {
        case MoveRight:
            r.widget->setGeometry(r.design.translated(dx, 0));
            break;
        case Stretch:
            r.widget->setGeometry(r.design.adjusted(0, 0, dx, dy));
            break;
        }
    }
}
