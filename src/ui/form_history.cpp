// The history of exchanges: where it lies and whether it records.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <QSpinBox>

#include "core/file_io.h"
#include "exchange/exchange_recorder.h"
#include "exchange/exchange_session.h"
#include "history/history_export.h"
#include "ui/compare_window.h"
#include "ui/history_window.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

#ifndef BRACKENFOLD_VERSION
// Used when the build defines no version; the string is handed to the export.
#define BRACKENFOLD_VERSION "0"
#endif

// Only stores the values. startRecording() reads them when the window is first shown, so this has
// to come before that: once a recorder exists, a new path has no effect on it.
void TForm1::setHistory(std::string path, std::string problem)
{
    historyPath_ = std::move(path);
    historyProblem_ = std::move(problem);
}

bool TForm1::recording() const
{
    return recorder_ != nullptr && recorder_->recording();
}

bool TForm1::historyReady() const
{
    return recorder_ != nullptr && recorder_->usable();
}

// The wish is kept even while there is no recorder; startRecording() applies it when it creates
// one.
void TForm1::setRecording(bool on)
{
    record_ = on;
    if (recorder_ != nullptr)
        recorder_->setActive(on);
}

// Opens the history off the window's thread; the session is heard from once
// it is open. A file that cannot be used is said once, and nothing is
// recorded this run.
void TForm1::startRecording()
{
    if (recorder_ != nullptr)
        return;
    // No path means no history: the reason, if there is one, is told and then cleared, so that a
    // second call stays silent.
    if (historyPath_.empty()) {
        if (!historyProblem_.empty())
            failure("The history cannot be kept: " + historyProblem_ + ". Nothing is recorded.");
        historyProblem_.clear();
        return;
    }
    // The form is the recorder's parent and deletes it.
    recorder_ = new ExchangeRecorder(
        [this](const std::string& why) {
            // Detached before the message is shown, so the session reports nothing more to a
            // recorder that has failed.
            session_->setObserver(nullptr);
            failure(why);
        },
        this);
    // Set before opening, so that a recorder switched off earlier does not begin by recording.
    recorder_->setActive(record_);
    // The copy lets the callback see whether recorder_ still is the one it was made for.
    ExchangeRecorder* recorder = recorder_;
    recorder_->open(historyPath_, [this, recorder](Result<void> opened) {
        if (recorder != recorder_)
            return; // switched off meanwhile
        // After a failure recorder_ stays set but is not made the session's observer. A further
        // startRecording() then returns at once, and the message does not come again.
        if (!opened) {
            failure(opened.error().message + " Nothing is recorded this run.");
            return;
        }
        session_->setObserver(recorder_);
    });
}

void TForm1::historyClick()
{
    if (historyWindow_ == nullptr) {
        HistoryWindow::Actions actions;
        actions.useRequest = [this](const ExchangeRecord& r) { useHistoryRequest(r); };
        actions.setRecording = [this](bool on) { setRecording(on); };
        // setTexts() copies the bodies, so the two records need not outlive this call. The window
        // deletes itself when closed, and each comparison opens one of its own.
        actions.compare = [this](const ExchangeRecord& a, const ExchangeRecord& b, bool requests) {
            auto title = [](const ExchangeRecord& r) {
                // The milliseconds help to tell apart two exchanges with the same first line in
                // the same second.
                return qs(firstLine(r.request)) + QStringLiteral(" — ") +
                       QDateTime::fromMSecsSinceEpoch(r.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            };
            auto* w = new CompareWindow(historyWindow_);
            w->setTexts(title(a), requests ? a.request : a.response, title(b), requests ? b.request : b.response);
            w->show();
        };
        actions.ask = [this](const std::string& question) { return dialogs_.ask(question); };
        actions.error = [this](const std::string& text) { failure(text); };
        historyWindow_ = new HistoryWindow(historyReady() ? recorder_ : nullptr, record_, std::move(actions), this);
    }
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

// The exchange's request, server, port and TLS into the main window.
void TForm1::useHistoryRequest(const ExchangeRecord& r)
{
    // Only fills in the fields; the request is not sent from here.
    serverBox->setEditText(qs(r.server));
    portBox->setValue(r.port);
    tlsButton->setChecked(r.tls);
    requestBox->setText(r.request);
    activateWindow();
}

void TForm1::exportHistoryClick()
{
    // The message ends in a full stop when there is no path; with a path it names the file, as in
    // ": x.db is not open."
    if (!historyReady()) {
        failure("There is no history to export" +
                (historyPath_.empty() ? std::string(".") : ": " + historyPath_ + " is not open."));
        return;
    }
    FileDialogData d;
    d.title = "Export history";
    d.initialDir = session_->saveDialog().initialDir;
    d.fileName = "history.har";
    // The name is both proposal and answer: the dialog starts with history.har and leaves the
    // chosen path in d. Cancelling ends the export without a message.
    if (!dialogs_.save(d))
        return;
    const std::string path = d.fileName;
    // The first function works on the store, the second gets its result and tells the user. Both
    // capture the path by value, so neither depends on a local of this method.
    recorder_->read<Result<std::size_t>>(
        [path](HistoryStore* store) -> Result<std::size_t> {
            // The store can be null even though historyReady() was checked above; this becomes an
            // ordinary error. Its text has no full stop because the second function adds one.
            if (store == nullptr)
                return Error{"The history is not open", {}};
            return exportHistory(*store, path, BRACKENFOLD_VERSION);
        },
        [this, path](Result<std::size_t> written) {
            if (!written) {
                failure(written.error().message + ".");
                return;
            }
            notify(std::to_string(*written) + " exchanges exported to " + path + ".", 0);
        });
}
