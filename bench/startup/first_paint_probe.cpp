#include "first_paint_probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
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

// A number field of a /proc status file, -1 when missing.
long statusField(const char* path, const char* field)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0) {
            std::sscanf(line + n, "%ld", &value);
            break;
        }
    }
    std::fclose(f);
    return value;
}

long residentKb()
{
    return statusField("/proc/self/status", "VmRSS:");
}

// Times the window's thread went to sleep and woke again: an idle window that
// wakes up (a timer, a blinking caret) shows here even when its CPU time is small.
long wakeups()
{
    return statusField("/proc/thread-self/status", "voluntary_ctxt_switches:");
}

// The widget that has the keyboard focus: a caret blinks in an edit box that has it.
QByteArray focusName()
{
    const QWidget* w = QApplication::focusWidget();
    if (w == nullptr)
        return "none";
    QByteArray name = w->metaObject()->className();
    for (const QObject* o = w; o != nullptr; o = o->parent())
        if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_"))) {
            name += ':' + o->objectName().toLatin1();
            break;
        }
    return name;
}

} // namespace

FirstPaintProbe::FirstPaintProbe(QWidget* window, int settleMs) : window_(window), settleMs_(settleMs)
{
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("PROBE_SETTLE_MS", &ok);
    if (ok && fromEnv >= 0)
        settleMs_ = fromEnv;
    // PROBE_CURSOR_FLASH_MS=0 stops the caret's blinking, to see what it costs while idle.
    const int flash = qEnvironmentVariableIntValue("PROBE_CURSOR_FLASH_MS", &ok);
    if (ok && flash >= 0)
        QGuiApplication::styleHints()->setCursorFlashTime(flash);
    window_->installEventFilter(this);
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Paint && firstPaintNs_ == 0) {
        // Taken after this paint has been delivered and flushed to the screen.
        QTimer::singleShot(0, this, [this] {
            firstPaintNs_ = monotonicNs();
            cpuAtPaintNs_ = cpuNs();
            wakeupsAtPaint_ = wakeups();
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
    const long idleWakeups = wakeups() - wakeupsAtPaint_;
    std::printf("first_paint_ns=%lld rss_kb=%ld idle_cpu_us=%lld idle_wakeups=%ld settle_ms=%d focus=%s\n",
                firstPaintNs_, residentKb(), idleCpuUs, idleWakeups, settleMs_, focusName().constData());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}
