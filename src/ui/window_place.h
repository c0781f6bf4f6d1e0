#pragma once

#include <QRect>
#include <QSize>
#include <optional>

#include "settings/settings.h"

class QWidget;

// A stored size or place beyond this many pixels is not a window's.
inline constexpr int kMaxWindowExtent = 32767;

// The stored normal geometry when the window can use it: a size from
// `minimum` to kMaxWindowExtent, a place whose top edge lies on a screen.
// None otherwise, and the window starts as designed.
std::optional<QRect> usableGeometry(const WindowPlace& stored, QSize minimum);

// Where a window whose frame has this size starts: the frame's top left
// corner that puts it at the centre of the primary screen's free area (at its
// top left corner when the screen is smaller).
QPoint designFramePlace(QSize frameSize);

// The window's size and place as the settings store them: its normal
// geometry (what it returns to from maximised) and whether it is maximised.
WindowPlace placeOf(const QWidget& window);
