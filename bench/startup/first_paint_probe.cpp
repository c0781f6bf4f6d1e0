#include "first_paint_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long residentKb()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            std::sscanf(line + 6, "%ld", &kb);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

}  // namespace

FirstPaintProbe::FirstPaintProbe(QWidget* window, int settleMs) : window_(window), settleMs_(settleMs)
{
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("PROBE_SETTLE_MS", &ok);
    if (ok && fromEnv >= 0)
        settleMs_ = fromEnv;
    window_->installEventFilter(this);
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Paint && firstPaintNs_ == 0) {
        // Taken after this paint has been delivered and flushed to the screen.
        QTimer::singleShot(0, this, [this] {
            firstPaintNs_ = monotonicNs();
            cpuAtPaintNs_ = cpuNs();
            QTimer::singleShot(settleMs_, this, [this] { report(); });
        });
        firstPaintNs_ = -1;
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintProbe::report()
{
    // CPU time spent while the window sat idle after its first paint.
    const long long idleCpuUs = (cpuNs() - cpuAtPaintNs_) / 1000;
    std::printf("first_paint_ns=%lld rss_kb=%ld idle_cpu_us=%lld settle_ms=%d\n", firstPaintNs_, residentKb(),
                idleCpuUs, settleMs_);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}
