// The connection through the real window (offscreen):
// (a) the longest time the window's thread does not answer while a connect
//     hangs, a send is stuck and the Whole loop pauses between chunks, taken by
//     a 1 ms timer probe that records the largest gap between its ticks;
// (b) Connect + Send + first byte on loopback beside curl against the same
//     server in the same run.
// A program of its own (not Google Benchmark): each figure is one waited-for
// scenario, printed as a table. Run: build/default/bench/connection_bench [rounds]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "exchange/exchange_session.h"
#include "form_controls.h"
#include "loopback_server.h"
#include "tls_test_certs.h"
#include "tls_test_server.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace {

using Script = LoopbackServer::Script;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Answers every prompt with `promptAnswer` and every file dialog with `path`.
class AnsweringDialogs final : public Dialogs {
public:
    std::string promptAnswer = "0";
    std::string path;
    int messages = 0;
    void message(const std::string&) override { ++messages; }
    void error(const std::string&) override { ++messages; }
    std::optional<std::string> prompt(const std::string&, const std::string&, const std::string&, int) override
    {
        return promptAnswer;
    }
    bool ask(const std::string&) override { return false; }
    bool save(FileDialogData& d) override
    {
        d.fileName = path;
        return true;
    }
    bool open(FileDialogData& d) override { return save(d); }
    void about(const std::string&) override {}
    void showText(const std::string&, const std::string&) override {}
};

// The largest gap between two ticks of a 1 ms timer while it runs.
class GapProbe {
public:
    GapProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            maxGapNs_ = std::max(maxGapNs_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start(1);
    }
    double maxGapMs() const { return static_cast<double>(maxGapNs_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 maxGapNs_ = 0;
};

// Runs the event loop until the condition holds (or the limit passes).
bool runUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Runs the event loop for this long.
void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, ms - static_cast<int>(t.elapsed()));
}

struct Window {
    Window()
    {
        char pattern[] = "/tmp/bf-conn-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        dir = std::string(pattern) + "/";
        dialogs.path = dir + "body.bin";
        form = std::make_unique<TForm1>(dir, dialogs);
        ui = std::make_unique<FormControls>(*form);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            std::abort();
    }
    ~Window()
    {
        ui.reset();
        form.reset();
        std::filesystem::remove_all(dir);
    }
    void aim(const char* host, int port)
    {
        ui->server->setEditText(QString::fromLatin1(host));
        ui->port->setValue(port);
    }
    // Connect, send a GET, wait until the server has delivered `answer` bytes,
    // and take them with one Retrieve.
    void exchange(LoopbackServer& server, std::size_t answer)
    {
        ui->konekt->click();
        runUntil([&] { return !form->session().connecting(); });
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        ui->snd->click();
        runUntil([&] { return !form->session().sending(); });
        server.waitDelivered(0, answer);
        ui->retr->click();
        runUntil([&] { return !form->session().receiving(); });
    }
    std::string dir;
    AnsweringDialogs dialogs;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<FormControls> ui; // the controls, by object name
};

double hangingConnectGap(int holdMs)
{
    FullListener full;
    Window w;
    w.aim("127.0.0.1", full.port());
    GapProbe probe;
    w.ui->konekt->click();
    runFor(holdMs);
    w.ui->konekt->click(); // Stop
    runFor(20);
    return probe.maxGapMs();
}

double stuckSendGap(int holdMs)
{
    LoopbackServer server(Script().neverRead());
    Window w;
    w.aim("127.0.0.1", server.port());
    w.ui->konekt->click();
    runUntil([&] { return !w.form->session().connecting(); });
    // 40,960 bytes in lines of 80: a single line that long would measure the
    // toolkit's layout of one long line instead.
    std::string request;
    while (request.size() < 40960)
        request += std::string(78, 'x') + "\r\n";
    request.resize(40960);
    w.ui->rq->setText(request);
    for (int i = 0; i < 2000; ++i) {
        w.ui->snd->click();
        if (!runUntil([&] { return !w.form->session().sending(); }, 1000))
            break; // stuck
    }
    GapProbe probe;
    runFor(holdMs);
    w.ui->snd->click(); // Stop
    runFor(20);
    return probe.maxGapMs();
}

// The Whole loop over a body in chunks, with this pause between chunks.
double wholeLoopGap(int pauseMs)
{
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 30000\r\n\r\n";
    const std::string part(10000, 'b');
    // The header and 10,000 body bytes, then two more chunks on release.
    LoopbackServer server(Script()
                              .waitForHeaderEnd()
                              .send(header + part)
                              .waitRelease()
                              .send(part)
                              .pause(std::chrono::milliseconds(pauseMs + 700))
                              .send(part));
    Window w;
    w.aim("127.0.0.1", server.port());
    w.exchange(server, header.size() + part.size());
    server.release(0); // the rest arrives while the loop runs, one chunk per Retrieve
    w.dialogs.promptAnswer = std::to_string(pauseMs);
    GapProbe probe;
    w.ui->whole->click();
    runUntil([&] { return !w.ui->tt->isActive() && w.form->session().wholeMode() == 0; });
    return probe.maxGapMs();
}

// The Whole loop saving into a FIFO that nobody reads for holdMs: the body
// file's writes stall as on a disk that stopped answering. Then Stop (a click
// on Retrieve) and the reader drains it. Longest silence over the whole time.
double stalledDiskGap(int holdMs)
{
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    LoopbackServer server(Script().waitForHeaderEnd().send(header + std::string(90000, 'b')));
    Window w;
    const std::string fifo = w.dir + "stalled.bin";
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        return -1;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
        return -1;
    w.dialogs.path = fifo;
    w.aim("127.0.0.1", server.port());
    w.exchange(server, header.size() + 90000);
    w.dialogs.promptAnswer = "0";
    GapProbe probe;
    w.ui->whole->click();
    runFor(holdMs);
    const bool stalled = w.form->session().writing();
    w.ui->retr->click(); // Stop
    runFor(20);
    char buffer[65536];
    runUntil([&] {
        while (::read(reader, buffer, sizeof buffer) > 0) {
        }
        return !w.form->session().writing();
    });
    ::close(reader);
    return stalled ? probe.maxGapMs() : -1;
}

struct Exchange {
    double connectMs = 0;   // click to connected
    double firstByteMs = 0; // click to the first chunk shown
    double clickMs = 0;     // Connect's own part on the window's thread (history, settings file)
};

const std::string kRequest = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";

// Click to connected, and click to the first chunk shown, through the window.
Exchange windowExchange(Window& w)
{
    Exchange e;
    w.ui->rq->setText(kRequest);
    const auto start = Clock::now();
    w.ui->konekt->click();
    e.clickMs = msSince(start);
    runUntil([&] { return !w.form->session().connecting(); });
    e.connectMs = msSince(start);
    w.ui->snd->click();
    runUntil([&] { return !w.form->session().sending(); });
    w.ui->retr->click();
    runUntil([&] { return !w.form->session().receiving(); });
    e.firstByteMs = msSince(start);
    return e;
}

// caFile empty: plain HTTP, connect time; otherwise HTTPS trusting that CA,
// the handshake's end (time_appconnect) in connectMs.
bool curlExchange(std::uint16_t port, Exchange& e, const std::string& caFile = {})
{
    QProcess curl;
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w")};
    if (caFile.empty()) {
        args << QStringLiteral("%{time_connect} %{time_starttransfer}")
             << QStringLiteral("http://127.0.0.1:%1/").arg(port);
    } else {
        args << QStringLiteral("%{time_appconnect} %{time_starttransfer}") << QStringLiteral("--cacert")
             << QString::fromStdString(caFile) << QStringLiteral("https://127.0.0.1:%1/").arg(port);
    }
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        return false;
    double connect = 0, first = 0;
    if (std::sscanf(curl.readAllStandardOutput().constData(), "%lf %lf", &connect, &first) != 2)
        return false;
    e.connectMs = connect * 1000;
    e.firstByteMs = first * 1000;
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    std::printf("(a) longest time the window's thread does not answer (1 ms timer probe)\n");
    std::printf("  hanging connect, held 2 s then Stop : %8.1f ms\n", hangingConnectGap(2000));
    std::printf("  stuck send, held 2 s then Stop      : %8.1f ms\n", stuckSendGap(2000));
    std::printf("  Whole loop, pause 300 ms, 3 chunks  : %8.1f ms\n", wholeLoopGap(300));
    std::printf("  body file's write stalled 2 s, Stop : %8.1f ms\n", stalledDiskGap(2000));

    LoopbackServer server(Script().waitForHeaderEnd().send(kResponse).close());
    std::vector<double> winConnect, winFirst, winClick, winNet, curlConnect, curlFirst;
    {
        Window w;
        w.aim("127.0.0.1", server.port());
        windowExchange(w); // warm-up: first paint of the texts, the settings file
        for (int i = 0; i < rounds; ++i) {
            Exchange we;
            Exchange ce;
            we = windowExchange(w);
            if (!curlExchange(server.port(), ce)) {
                std::printf("curl failed\n");
                return 1;
            }
            winConnect.push_back(we.connectMs);
            winFirst.push_back(we.firstByteMs);
            winClick.push_back(we.clickMs);
            winNet.push_back(we.firstByteMs - we.clickMs);
            curlConnect.push_back(ce.connectMs);
            curlFirst.push_back(ce.firstByteMs);
        }
        std::printf("\n(b) loopback exchange, medians of %d rounds, window and curl taking turns\n", rounds);
        std::printf("  %-34s %10s %10s %8s\n", "", "window", "curl", "ratio");
        std::printf("  %-34s %7.3f ms %7.3f ms %8.2f\n", "click to connected / time_connect", median(winConnect),
                    median(curlConnect), median(winConnect) / median(curlConnect));
        std::printf("  %-34s %7.3f ms %7.3f ms %8.2f\n", "click to first byte / starttransfer", median(winFirst),
                    median(curlFirst), median(winFirst) / median(curlFirst));
        std::printf("  %-34s %7.3f ms\n", "Connect's settings write + history", median(winClick));
        std::printf("  %-34s %7.3f ms %7.3f ms %8.2f\n", "first byte without that write", median(winNet),
                    median(curlFirst), median(winNet) / median(curlFirst));
        std::printf("  last hint of rcved:\n    %s\n",
                    w.ui->rcved->toolTip().replace(QLatin1Char('\n'), QStringLiteral("\n    ")).toUtf8().constData());
    }

    // (c) The same over TLS, against a test server whose CA both trust.
    const TlsTestCerts& certs = TlsTestCerts::shared();
    TlsTestServer tlsServer(TlsTestServer::Script().waitForHeaderEnd().send(kResponse).close());
    std::vector<double> tWinConnect, tWinFirst, tWinNet, tCurlConnect, tCurlFirst;
    {
        Window w;
        w.ui->tls->setChecked(true);
        w.aim("127.0.0.1", tlsServer.port());
        windowExchange(w);
        for (int i = 0; i < rounds; ++i) {
            Exchange ce;
            const Exchange we = windowExchange(w);
            if (!curlExchange(tlsServer.port(), ce, certs.caFile())) {
                std::printf("curl over TLS failed\n");
                return 1;
            }
            tWinConnect.push_back(we.connectMs);
            tWinFirst.push_back(we.firstByteMs);
            tWinNet.push_back(we.firstByteMs - we.clickMs);
            tCurlConnect.push_back(ce.connectMs);
            tCurlFirst.push_back(ce.firstByteMs);
        }
        std::printf("\n(c) the same over TLS, medians of %d rounds\n", rounds);
        std::printf("  %-34s %10s %10s %8s\n", "", "window", "curl", "ratio");
        std::printf("  %-34s %7.3f ms %7.3f ms %8.2f\n", "click to handshake / appconnect", median(tWinConnect),
                    median(tCurlConnect), median(tWinConnect) / median(tCurlConnect));
        std::printf("  %-34s %7.3f ms %7.3f ms %8.2f\n", "click to first byte / starttransfer", median(tWinFirst),
                    median(tCurlFirst), median(tWinFirst) / median(tCurlFirst));
        std::printf("  %-34s %7.3f ms %7.3f ms %8.2f\n", "first byte without the settings write", median(tWinNet),
                    median(tCurlFirst), median(tWinNet) / median(tCurlFirst));
    }
    return 0;
}
