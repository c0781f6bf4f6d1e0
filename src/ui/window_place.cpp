/*
 * Checks whether a stored window place can still be used, works out a centred place for a frame,
 * and reads a window's current place. usableGeometry() tests the numbers first, then the screens.
 */
#include "ui/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

bool withinExtent(std::int32_t v, std::int32_t low)
{
    return v >= low && v <= kMaxWindowExtent;
}

// Enough of the top edge (where the title bar is) to take hold of the window.
bool topEdgeOnAScreen(const QRect& r)
{
    // A 300 by 400 window gives a strip of 300 by 24; a single screen must show 64 pixels of its
    // width at full height.
    const QRect edge(r.left(), r.top(), r.width(), std::min(r.height(), 24));
    const int needWidth = std::min(r.width(), 64);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect on = edge & screen->geometry();
        if (on.width() >= needWidth && on.height() >= edge.height())
            return true;
    }
    return false;
}

} // namespace

std::optional<QRect> usableGeometry(const WindowPlace& stored, QSize minimum)
{
    if (!withinExtent(stored.width, minimum.width()) || !withinExtent(stored.height, minimum.height()) ||
        !withinExtent(stored.left, -kMaxWindowExtent) || !withinExtent(stored.top, -kMaxWindowExtent))
        return std::nullopt;
    const QRect r(stored.left, stored.top, stored.width, stored.height);
    if (!topEdgeOnAScreen(r))
        return std::nullopt;
    return r;
}

QPoint designFramePlace(QSize frameSize)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return QPoint(0, 0);
    const QRect free = screen->availableGeometry();
    // A frame 800 wide in a free width of 1920 moves in by 560; one too wide starts at the left
    // edge.
    return free.topLeft() + QPoint(std::max(0, (free.width() - frameSize.width()) / 2),
                                   std::max(0, (free.height() - frameSize.height()) / 2));
}

WindowPlace placeOf(const QWidget& window)
{
    const bool maximized = window.isMaximized();
    // A maximized window reports its restored size, so there is one to return to.
    const QRect r = maximized ? window.normalGeometry() : window.geometry();
    return WindowPlace{r.left(), r.top(), r.width(), r.height(), maximized};
}
