#include "ui/gauge.h"

#include <algorithm>

Gauge::Gauge(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setTextVisible(true);
    setFormat(QStringLiteral("%p%"));
    setAlignment(Qt::AlignCenter);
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
