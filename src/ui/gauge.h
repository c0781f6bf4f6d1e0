#pragma once

#include <QProgressBar>
#include <cstdint>

// Progress of a body download: a maximum and a position kept within 0 to the
// maximum, shown as a percentage. A body of unknown length shows a busy bar
// and counts its bytes.
class Gauge final : public QProgressBar {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent = nullptr);

    std::int32_t maxValue() const { return max_; }
    std::int32_t progress() const { return progress_; }
    void setMaxValue(std::int32_t max);
    // No maximum: the bar moves by itself and the position counts bytes.
    void setUnknownTotal();
    bool totalKnown() const { return known_; }
    void setProgress(std::int64_t progress);
    void addProgress(std::int64_t delta) { setProgress(std::int64_t{progress_} + delta); }

private:
    void refresh();
    std::int32_t max_ = 100;
    std::int32_t progress_ = 50;
    bool known_ = true;
};
