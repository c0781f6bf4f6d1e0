/*
 * Keeps a position clamped to a maximum and draws it as a percentage, or as a busy bar while the
 * total is unknown. The setters store the numbers and refresh() turns them into the bar's range
 * and value.
 */
#include "ui/gauge.h"

#include <QPalette>
#include <algorithm>
#include <cstdint>

Gauge::Gauge(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setTextVisible(true);
    setFormat(QStringLiteral("%p%"));
    setAlignment(Qt::AlignCenter);
    // A black bar on white.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
    refresh();
}

void Gauge::setMaxValue(std::int32_t max)
{
    known_ = true;
    max_ = std::max<std::int32_t>(0, max);
    // Clamps the old position to the new maximum and redraws.
    setProgress(progress_);
}

void Gauge::setUnknownTotal()
{
    known_ = false;
    max_ = INT32_MAX;
    progress_ = 0;
    refresh();
}

void Gauge::setProgress(std::int64_t progress)
{
    const std::int32_t before = progress_;
    progress_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(progress, 0, max_));
    // A busy bar looks the same at any count, so later additions skip the redraw.
    if (known_ || before == 0 || progress_ == 0)
        refresh();
}

void Gauge::refresh()
{
    if (!known_) {
        // A range of 0 to 0 is the style's busy bar.
        setRange(0, 0);
        return;
    }
    if (maximum() != 100)
        setRange(0, 100);
    // Multiplied in 64 bits, as a position above about 21 million times 100 would overflow 32; 30
    // of 40 gives 75.
    const int percent = max_ > 0 ? static_cast<int>(std::int64_t{progress_} * 100 / max_) : 0;
    setValue(percent);
}
