#pragma once

#include <QObject>

class QWidget;

// Watches a top-level window; once it has been painted for the first time it
// records the moment (CLOCK_MONOTONIC, comparable across processes), lets the
// event loop settle for a while, then prints
//   first_paint_ns=<ns> rss_kb=<resident set size> idle_cpu_us=<CPU used while idle>
//   idle_wakeups=<times the window's thread woke while idle> settle_ms=<wait> focus=<focused widget>
// on standard output and quits the application.
class FirstPaintProbe final : public QObject {
public:
    // settleMs: how long to wait after the first paint; the environment variable
    // PROBE_SETTLE_MS overrides it (a longer wait measures idle CPU use).
    FirstPaintProbe(QWidget* window, int settleMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();
    QWidget* window_;
    int settleMs_;
    long long firstPaintNs_ = 0;
    long long cpuAtPaintNs_ = 0;
    long wakeupsAtPaint_ = 0;
};
