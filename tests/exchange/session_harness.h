/*
 * Gives the session tests a session that needs neither window nor network. SessionHarness joins it
 * to a ScriptedPeer, ScriptedDialogs and a RecordingListener, which collects the session's
 * callbacks for later checks. Results arrive through the event loop, so a test must call waitUntil
 * between a click and its checks.
 */
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_session.h"
#include "scripted_dialogs.h"
#include "scripted_stream.h"
#include "temp_dir.h"

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any event. It is called on every pass and may do work of its own, such as draining a FIFO.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        // Lets worker threads run between two passes.
        QThread::yieldCurrentThread();
    }
    return true;
}

// A listener that records what the session reports.
class RecordingListener final : public ExchangeListener {
public:
    struct Notice {
        std::string text;
        bool error;
    };
    std::vector<Notice> notices;
    std::vector<std::string> failures;
    std::vector<std::string> chunks;
    int steps = 0;
    int loopEnds = 0;
    std::function<Result<OutgoingRequest>()> compose = [] { return Result<OutgoingRequest>(OutgoingRequest{}); };

    void notice(const std::string& text, bool error) override { notices.push_back({text, error}); }
    void failure(const std::string& text) override { failures.push_back(text); }
    void stepsChanged() override { ++steps; }
    void hintsChanged() override {}
    // Copies the bytes, since the view need not stay valid after the call.
    void chunkArrived(std::string_view chunk) override { chunks.emplace_back(chunk); }
    void progressChanged(Progress) override {}
    void focusWanted(Focus) override {}
    Result<OutgoingRequest> composeRequest() override { return compose(); }
    void pausing() override {}
    void loopEnded() override { ++loopEnds; }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Notice& n : notices)
            out.push_back(n.text);
        return out;
    }
};

// A session over a scripted peer, with recorded events and scripted dialogs.
struct SessionHarness {
    // The order of the members matters: the session is declared last and so is destroyed first,
    // while the listener and the dialogs it was given still exist.
    TempDir dir;
    ScriptedDialogs dialogs;
    RecordingListener listener;
    std::shared_ptr<ScriptedPeer> peer = std::make_shared<ScriptedPeer>();
    std::unique_ptr<ExchangeSession> session = std::make_unique<ExchangeSession>(listener, dialogs);

    SessionHarness() { session->useStream(std::make_unique<ScriptedStream>(peer)); }

    // One Retrieve of the next piece, waited for.
    bool retrieve()
    {
        session->retrieveClicked();
        return waitUntil([&] { return !session->receiving(); });
    }
};
