// The history of exchanges: where it lies and whether it records.
#include "exchange/exchange_recorder.h"
#include "exchange/exchange_session.h"
#include "ui/tform1.h"

void TForm1::setHistory(std::string path, std::string problem)
{
    historyPath_ = std::move(path);
    historyProblem_ = std::move(problem);
}

bool TForm1::recording() const
{
    return recorder_ != nullptr && recorder_->recording();
}

void TForm1::setRecording(bool on)
{
    record_ = on;
    if (!on) {
        session_->setObserver(nullptr);
        delete recorder_; // its queued writes still go to the file
        recorder_ = nullptr;
        return;
    }
    startRecording();
}

// Opens the history off the window's thread; the session is heard from once
// it is open. A file that cannot be used is said once, and nothing is
// recorded this run.
void TForm1::startRecording()
{
    if (!record_ || recorder_ != nullptr)
        return;
    if (historyPath_.empty()) {
        if (!historyProblem_.empty())
            failure("The history cannot be kept: " + historyProblem_ + ". Nothing is recorded.");
        historyProblem_.clear();
        return;
    }
    recorder_ = new ExchangeRecorder(
        [this](const std::string& why) {
            session_->setObserver(nullptr);
            failure(why);
        },
        this);
    ExchangeRecorder* recorder = recorder_;
    recorder_->open(historyPath_, [this, recorder](Result<void> opened) {
        if (recorder != recorder_)
            return; // switched off meanwhile
        if (!opened) {
            failure(opened.error().message + " Nothing is recorded this run.");
            return;
        }
        session_->setObserver(recorder_);
    });
}
