#include "ui/gauge.h"

#include <QPalette>
#include <algorithm>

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
    max_ = std::max<std::int32_t>(0, max);
    setProgress(progress_);
}

void Gauge::setProgress(std::int64_t progress)
{
    progress_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(progress, 0, max_));
    refresh();
}

void Gauge::refresh()
{
    const int percent = max_ > 0 ? static_cast<int>(std::int64_t{progress_} * 100 / max_) : 0;
    setValue(percent);
}
