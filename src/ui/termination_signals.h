#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C, a closed terminal) close
// the window the normal way, so its settings are written as on any close.
//
// installTerminationSignals() is called first thing in main(): a signal that
// comes before the window exists waits in a pipe and closes the window as
// soon as the event loop runs.
bool installTerminationSignals();

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QWidget* window);

private:
    void received();

    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
};
