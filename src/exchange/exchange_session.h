#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dialogs.h"
#include "core/job_thread.h"
#include "core/limits.h"
#include "core/result.h"
#include "exchange/connect_route.h"
#include "exchange/exchange_listener.h"
#include "exchange/exchange_observer.h"
#include "protocol/frame_log.h"
#include "protocol/http_protocol.h"
#include "response/body_file.h"
#include "response/open_body.h"
#include "transfer/connection.h"
#include "transfer/exchange_times.h"
#include "transfer/send_worker.h"

struct BodyDecoding;
struct HeaderScan;

class QTimer;
class ConnectWorker;
class ReceiveWorker;
class ByteStream;
class Http2Stream;

// What Connect takes from the window, read when the click goes ahead.
struct ConnectInput {
    std::string server; // the server box's exact text
    std::int32_t port = 0;
    bool tls = false;
    // Runs off the window's thread before the look-up (the settings write);
    // an error ends the Connect with that error, nothing connected.
    std::function<Result<void>()> first;
};

// What Send takes from the window, read when the click goes ahead.
struct OutgoingRequest {
    std::string text;         // the request box's exact bytes
    bool includeFile = false; // the content comes from contentFile
    std::string contentFile;  // a file-system name
};

// One exchange with a server, owned by the window: the connection, the
// Connect, Send and Retrieve steps on their workers, their timings, the
// one-click chain (Connect, Prepare, Send, a pause, Retrieve) and the body
// download (framing, counters, the body file, the Whole loop). It reads the
// response header from the bytes received. It shows nothing: it reports to its
// listener, and asks modal questions (file names, counts, a certificate that
// failed its check) through the dialogs.
//
// Everything here runs on the window's thread; blocking work (look-up,
// connect, send, receive, file writes) runs on workers whose results come back
// as queued calls, dropped once the session is gone or shut down.
class ExchangeSession final : public QObject {
    Q_OBJECT
public:
    ExchangeSession(ExchangeListener& listener, Dialogs& dialogs, QObject* parent = nullptr);
    ~ExchangeSession() override;

    // ---- The user's actions (each does nothing while it must wait) --------
    // Connect, or ends the connect under way. read() is called only when a
    // connect starts.
    void connectClicked(const std::function<ConnectInput()>& read);
    // Send, or stops the send under way.
    void sendClicked(const std::function<OutgoingRequest()>& read);
    // Retrieve, or stops the receive under way (and the Whole loop).
    void retrieveClicked();
    // C-P-S-R; the listener composes the request after the connect.
    void chainClicked(const std::function<ConnectInput()>& read);
    // To new: the body of the last chunk into a new file. requestPath: the
    // request's file path (it proposes the file's name).
    void toNewClicked(const std::string& requestPath);
    void appendClicked();
    void wholeClicked(const std::string& requestPath);
    // Save text: these bytes into a file the user chooses.
    void saveTextClicked(std::string text);
    // Open request: the bytes of a file the user chooses, read off the
    // window's thread, handed to put(); a file that cannot be read is a failure.
    void openRequestClicked(std::function<void(std::string)> put);
    // Save request as: the request's exact bytes into a file the user chooses.
    void saveRequestClicked(std::string text);
    // The TLS library's version for About, or why it cannot be loaded; found
    // off the window's thread (the first call loads the TLS layer).
    void tlsLibraryVersion(std::function<void(std::string)> done);
    // Stop: ends whatever runs (a connect, a send, C-P-S-R's pause, a
    // receive, the Whole loop) as its own Stop or Retrieve would, without
    // starting anything.
    void stopClicked();
    // Something runs that Stop ends.
    bool running() const { return connecting() || sending() || receiving() || loopRunning() || chainRunning(); }
    // Ends every step, the chain and the loop at once and closes the
    // connection; nothing is reported any more (the window closes).
    void shutdown();

    // Decode content encoding: To new, Append and the Whole loop write the
    // body decoded from its Content-Encoding.
    void setDecoding(bool on) { decoding_ = on; }
    bool decoding() const { return decoding_; }

    // The proxy the next Connect goes through, and the client certificate
    // TLS offers when the server asks for one (both from the next Connect on).
    void setProxy(const ProxySetting& p) { route_.setProxy(p); }
    const ProxySetting& proxy() const { return route_.proxy(); }
    void setClientCertificate(const ClientCertificateFiles& files) { route_.setClientFiles(files); }
    const ClientCertificateFiles& clientCertificate() const { return route_.clientFiles(); }
    // Connect goes to an HTTP proxy that forwards each request as it is (the
    // request line then names the whole target).
    bool proxyForwards(const std::string& server, bool tls) const { return route_.forwardedByProxy(server, tls); }
    // Which HTTP the next Connect speaks.
    void setProtocol(HttpProtocol p) { route_.setProtocol(p); }
    HttpProtocol protocol() const { return route_.protocol(); }

    // Hears every exchange from the next Send on (null: none). It must
    // outlive the session or be set to null first.
    void setObserver(ExchangeObserver* observer);

    // ---- What the window asks ----------------------------------------------
    bool receiving() const { return receiving_; }
    bool connecting() const;
    bool sending() const;
    bool chainRunning() const { return chain_ != Chain::Off; }
    // The Whole loop runs (its timer `tt` is on).
    bool loopRunning() const;
    bool loopShown() const { return loopShown_; } // the Whole button is hidden meanwhile
    // A body or text write is under way.
    bool writing() const { return disk_.busy(); }
    // A connect, send, file write or C-P-S-R's pause is under way: the
    // actions that need the connection or the last chunk do nothing meanwhile.
    bool transferBusy() const;
    // Clear may empty the response box; Find may search it.
    bool mayClear() const { return !receiving_; }
    bool mayFind() const { return !receiving_ && !loopRunning(); }
    // The box shows chunks at a pace the eye can follow (the loop at pause 0).
    bool pacedShowing() const;

    // The last chunk received (what To new and Append write), and its count:
    // -1 after a failed receive.
    std::string_view lastChunk() const;
    std::int32_t rcvLength() const { return rcvLength_; }
    std::int32_t wholeMode() const { return wholeMode_; }
    std::int32_t bytesToAppend() const { return bytesToAppend_; }
    const std::string& appendFileName() const { return appendFileName_; }
    std::int32_t autoWait() const { return autoWait_; }
    void setAutoWait(std::int32_t ms) { autoWait_ = ms; }

    // The save and open dialogs' data; the save folder is a setting.
    FileDialogData& saveDialog() { return saver2_; }
    FileDialogData& openDialog() { return finder_; }

    // Hints: the address connected to, the TLS session, the times, and what
    // the last Send added to the request text.
    std::string connectHint() const;
    std::string sendHint() const { return sendHint_; }
    std::string tlsHint() const;
    std::string timingsHint() const;

    const Connection& connection() const { return connection_; }
    // The connection speaks HTTP/2; its frames, both ways (null when it does not).
    bool speaksHttp2() const { return h2_ != nullptr; }
    std::shared_ptr<const FrameLog> frameLog() const { return h2_ ? frames_ : nullptr; }
    ReceiveWorker* receiveWorker() const { return receiver_.get(); }
    // Replaces the system's name look-up (tests); runs on the connect worker.
    void setResolver(Resolver resolver) { resolver_ = std::move(resolver); }
    // Takes over a stream with no socket of its own as the connection (tests:
    // a scripted peer).
    void useStream(std::unique_ptr<ByteStream> stream);
    // The Whole loop's timer (100 ms), named "tt".
    QTimer* loopTimer() const { return tt_; }

private:
    enum class Chain { Off, Connecting, Sending, Pausing };

    void notice(const std::string& text, bool error);
    void startConnect(ConnectInput input);
    void loadClientIdentity(ConnectInput input);
    void endConnect();
    void connectDone(std::uint64_t generation);
    void closeConnection();
    void startSend(OutgoingRequest request);
    void sendReady(std::uint64_t generation, Result<std::string> bytes);
    void sendDone(std::uint64_t generation);
    void sendFinished(const SendWorker::Result& result);
    void stopSend();
    void stopReceive();
    void receiveDone(std::uint64_t generation);
    void noteReceiveTimes();
    void chainAfterConnect();
    void chainPauseStart();
    void chainPauseEnded();
    void chainStepFailed();

    // Body download.
    void toNew(const std::string& requestPath);
    void append();
    // end: the body ends with these bytes (a decoded body's stream must be complete then).
    void writeBody(const std::string& path, std::string bytes, BodyOpen mode, std::int64_t missing, bool end,
                   std::function<void(Result<BodyWritten>)> done);
    void startOpenBodyPart(const std::string& path, std::string_view received, bool closed, BodyOpen mode);
    void loopTick();
    void loopAfterAppend();
    void loopPauseEnded();
    void endLoop();
    void saveTextAs(const char* title, std::string text);
    void progress(ExchangeListener::Progress::Kind kind, std::int64_t value);

    ExchangeListener& listener_;
    Dialogs& dialogs_;
    bool shut_ = false;

    Connection connection_;
    Resolver resolver_;
    std::unique_ptr<ConnectWorker> connector_;
    std::unique_ptr<SendWorker> sender_;
    std::unique_ptr<ReceiveWorker> receiver_;
    JobThread disk_;         // body and text files, one write after the other
    JobThread reader_;       // the content file that Send reads
    JobThread settingsDisk_; // the settings write before a look-up: not behind a stalled body file
    JobThread libraries_;    // loads the TLS layer for About
    bool decoding_ = false;
    enum class ConnectStage { Off, Saving, Connecting };
    ConnectStage connectStage_ = ConnectStage::Off;
    std::uint64_t connectAttempt_ = 0;
    std::uint64_t sendGeneration_ = 0; // the request being read off the thread
    bool assembling_ = false;          // Send reads its content file
    std::size_t assemblingSize_ = 0;

    ConnectRoute route_;
    ConnectRoute::InUse routeInUse_; // what the connection held went through
    ConnectInput connectInput_;      // the attempt under way's, to try again with a password
    std::string connectError_;       // why the last Connect failed, for its hint
    // HTTP/2: the stream of the connection held (owned by it), and the log of
    // its frames (made for each Connect that may speak it).
    Http2Stream* h2_ = nullptr;
    std::shared_ptr<FrameLog> frames_;
    std::shared_ptr<FrameLog> attemptFrames_;
    bool h2RequestCut_ = false; // a stopped Send or Retrieve left its stream unfinished

    // The exchange the observer hears of: its start and last byte, and the
    // request bytes of the Send under way (kept only while one listens).
    ExchangeObserver* observer_ = nullptr;
    bool exchangeOpen_ = false;
    bool connectTimesTold_ = false; // the connection's times go with its first exchange only
    SteadyClock::time_point exchangeStart_{};
    std::optional<SteadyClock::time_point> exchangeFirstByte_;
    SteadyClock::time_point exchangeLastByte_{};
    ExchangeTimings exchangeTimings_;
    std::string sendingBytes_;
    void startExchange(const SendWorker::Result& r);
    void endExchange(const std::string& how);
    std::int64_t bodyFileHeld_ = 0; // what the body file held after its last write
    std::string sendHint_;

    ExchangeTimes times_;
    std::optional<SteadyClock::time_point> requestSentAt_;
    std::string tlsHint_;

    Chain chain_ = Chain::Off;
    QTimer* chainPause_ = nullptr;

    // The last chunk; rcvLength_ is -1 after a failed receive.
    std::unique_ptr<std::array<char, kRcvBufferSize>> rcvBuffer_;
    std::int32_t rcvLength_ = 0;
    bool receiving_ = false;

    // The body download.
    std::int32_t wholeMode_ = 0;
    std::int32_t bytesToAppend_ = 0;
    std::string appendFileName_;
    std::int32_t autoWait_ = 0;
    OpenBody openBody_;
    // Decode content encoding: the body's decoder from To new on; none when
    // off or the body has no coding. undecodable_: a coding it cannot undo
    // (the body is saved as received and the end says so).
    std::shared_ptr<BodyDecoding> bodyDecoding_;
    std::string undecodable_;
    void startDecoding(const HeaderScan& scan);
    // The end of a body: "Done." with what was written and received when decoded.
    std::string doneText(std::int64_t held) const;
    FileDialogData saver2_;
    FileDialogData finder_;
    QTimer* tt_ = nullptr;        // the Whole loop, 100 ms
    QTimer* loopPause_ = nullptr; // the pause between chunks
    bool loopShown_ = false;
    bool loopStarting_ = false;  // Whole's To new is being written
    bool loopAppending_ = false; // the loop's Append is being written
};
