// The real window's connection against loopback servers: IPv6 and fallback,
// a connect that hangs and a send that sticks (the window answers and Stop
// ends them), C-P-S-R's pause on a timer, and closing while any of them runs.
#include <QtTest>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>

#include "core/header_table.h"
#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "test_data.h"
#include "transfer/connection.h"
#include "transfer/receive_worker.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Script = LoopbackServer::Script;
using Strings = std::vector<std::string>;

namespace {

// Counts the ticks of a fast timer: ticks that come while the window waits
// for the network prove that its thread answers.
class Probe {
public:
    Probe()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks; });
        timer_.start(10);
    }
    int ticks = 0;

private:
    QTimer timer_;
};

// A look-up that hangs until released, as one meeting a silent name server.
// Shared with the look-up's thread, which outlives the window.
struct HangingLookUp {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    static Resolver resolver(const std::shared_ptr<HangingLookUp>& h)
    {
        return [h](const std::string&, std::uint16_t port) {
            std::unique_lock lock(h->mutex);
            h->entered = true;
            h->changed.wait(lock, [&h] { return h->released; });
            return std::vector<SocketAddress>{numericAddress("127.0.0.1", port)};
        };
    }
    bool hasEntered()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

const std::string kResponse = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

} // namespace

class ConnectionTest : public FormTestBase {
    Q_OBJECT

    std::shared_ptr<HangingLookUp> lookUp;
    std::unique_ptr<FullListener> full;

    void aimAt(const QString& host, int port)
    {
        ui->server->setEditText(host);
        ui->port->setValue(port);
    }

    // Sends the largest request again and again to a peer that never reads,
    // until one send sticks: the socket takes no more bytes.
    bool sendUntilStuck()
    {
        ui->rq->setText(std::string(40960, 'x'));
        for (int i = 0; i < 2000; ++i) {
            ui->snd->click();
            if (!QTest::qWaitFor([this] { return !form->session().sending(); }, 2000))
                return true;
            if (!dialogs->messages.empty())
                return false;
        }
        return false;
    }

    // Starts each of the waits that closing must end.
    void startWait(const QString& what)
    {
        if (what == "look-up") {
            lookUp = std::make_shared<HangingLookUp>();
            form->session().setResolver(HangingLookUp::resolver(lookUp));
            aimAt(QStringLiteral("silent.test"), 80);
            ui->konekt->click();
            QTRY_VERIFY(lookUp->hasEntered());
        } else if (what == "connect") {
            full = std::make_unique<FullListener>();
            aimAt(QStringLiteral("127.0.0.1"), full->port());
            ui->konekt->click();
            QVERIFY(form->session().connecting());
        } else if (what == "send") {
            connectTo(Script().neverRead());
            QVERIFY(sendUntilStuck());
        } else if (what == "receive") {
            connectTo(Script());
            ui->retr->click();
            QVERIFY(form->session().receiving());
        } else if (what == "whole") {
            startTricklingLoop();
        }
    }

    // The Whole loop over a body that the server trickles out in small pieces
    // with pauses: the loop spends its time waiting between them.
    void startTricklingLoop()
    {
        const std::string data = patternBytes(200'000, 7, 3);
        const std::string first =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n" + data.substr(0, 1000);
        sendOver(Script().waitForHeaderEnd().send(first).waitRelease().sendChunks(data.substr(1000), 1000,
                                                                                  std::chrono::milliseconds(20)),
                 "GET /trickle HTTP/1.0\r\n\r\n");
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        server->release(0);
        const std::string path = dir->file("trickle.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        QTRY_VERIFY(form->session().loopRunning());
        // A few pieces went through the loop: it is under way, not starting.
        QTRY_VERIFY(form->session().bytesToAppend() > 0 &&
                    form->session().bytesToAppend() < static_cast<std::int32_t>(data.size()) - 5000);
        QVERIFY(form->session().loopRunning());
    }

private slots:
    void init() { QVERIFY(openForm()); }

    void cleanup()
    {
        BRACKENFOLD_CLOSE_ALL();
        full.reset();
        if (lookUp)
            lookUp->release();
        lookUp.reset();
    }

    void ipv6ExchangeByteForByte_data()
    {
        QTest::addColumn<QString>("serverText");
        QTest::newRow("::1") << QStringLiteral("::1");
        QTest::newRow("[::1]") << QStringLiteral("[::1]");
    }

    void ipv6ExchangeByteForByte()
    {
        QFETCH(QString, serverText);
        if (!hasIPv6Loopback())
            QSKIP("no IPv6 loopback on this machine");
        const std::string request = "GET / HTTP/1.0\r\nX-Bytes: " + patternBytes(40, 1, 200) + "\r\n\r\n";
        server =
            std::make_unique<LoopbackServer>(Script().waitForHeaderEnd().send(kResponse), LoopbackServer::Family::IPv6);
        aimAt(serverText, server->port());
        clickConnect();
        QVERIFY(dialogs->messages.empty());
        const std::string address = "[::1]:" + std::to_string(server->port());
        QCOMPARE(form->session().connection().address(), address);
        QCOMPARE(bytes(ui->konekt->toolTip()), "Connected to " + address);
        ui->rq->setText(request);
        clickSend();
        QVERIFY(server->waitReceived(0, request.size()));
        QCOMPARE(server->received(0), request);
        QVERIFY(server->waitDelivered(0, kResponse.size()));
        retrieve();
        QCOMPARE(ui->resp->text(), kResponse);
        QVERIFY(dialogs->messages.empty());
        // The figures of the exchange, each in milliseconds with one decimal.
        const std::string hint = bytes(ui->rcved->toolTip());
        const std::regex figures("Look-up: [0-9]+\\.[0-9] ms\n"
                                 "Connect: [0-9]+\\.[0-9] ms to \\[::1\\]:[0-9]+\n"
                                 "Request sent: [0-9]+\\.[0-9] ms\n"
                                 "First byte after the request: [0-9]+\\.[0-9] ms\n"
                                 "This chunk's wait: [0-9]+\\.[0-9] ms");
        QVERIFY2(std::regex_match(hint, figures), hint.c_str());
    }

    void aNameThatGivesBothFamiliesFallsBackToTheOneThatListens()
    {
        if (!hasIPv6Loopback())
            QSKIP("no IPv6 loopback on this machine");
        server = std::make_unique<LoopbackServer>(Script().waitForHeaderEnd().send(kResponse)); // 127.0.0.1 only
        form->session().setResolver([](const std::string& name, std::uint16_t port) {
            std::vector<SocketAddress> found;
            if (name == "dual.test")
                found = {numericAddress("::1", port), numericAddress("127.0.0.1", port)};
            return found;
        });
        aimAt(QStringLiteral("dual.test"), server->port());
        clickConnect();
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().connection().address(), "127.0.0.1:" + std::to_string(server->port()));
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        clickSend();
        QVERIFY(server->waitDelivered(0, kResponse.size()));
        retrieve();
        QCOMPARE(ui->resp->text(), kResponse);
    }

    void setHostHeaderPutsIPv6LiteralsInBrackets_data()
    {
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("value");
        QTest::newRow("::1") << QStringLiteral("::1") << QStringLiteral("[::1]");
        QTest::newRow("zone") << QStringLiteral("fe80::1%eth0") << QStringLiteral("[fe80::1%eth0]");
        QTest::newRow("bracketed") << QStringLiteral("[::1]") << QStringLiteral("[::1]");
        QTest::newRow("IPv4") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("name") << QStringLiteral("example.org") << QStringLiteral("example.org");
    }

    void setHostHeaderPutsIPv6LiteralsInBrackets()
    {
        QFETCH(QString, serverText);
        QFETCH(QString, value);
        ui->server->setEditText(serverText);
        ui->shh->click();
        bool found = false;
        for (const Hee& h : form->headerTable().lines()) {
            if (h.Name == "Host") {
                QCOMPARE(h.Value, bytes(value));
                QCOMPARE(h.Include, 1);
                found = true;
            }
        }
        QVERIFY(found);
    }

    // A listener whose accept queue is full never completes the connect: the
    // window answers meanwhile, the other handlers wait, and Stop abandons it.
    void aHangingConnectIsEndedByStop()
    {
        full = std::make_unique<FullListener>();
        Probe probe;
        aimAt(QStringLiteral("127.0.0.1"), full->port());
        ui->konekt->click();
        QCOMPARE(ui->konekt->text(), QStringLiteral("...Stop"));
        QVERIFY(form->session().connecting());
        QTRY_VERIFY(probe.ticks >= 5);

        // Send, Retrieve, C-P-S-R, To new, Append and Whole do nothing
        // (no prompt, no dialog, no message, no receive).
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        for (QPushButton* b : {ui->snd, ui->retr, ui->Button12, ui->bsnew, ui->appnd, ui->whole})
            b->click();
        QVERIFY(!form->session().receiving());
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->unexpected.empty());
        QVERIFY(form->session().connecting());
        // Typing and Prepare go on.
        ui->method->setText(QStringLiteral("GET"));
        ui->prep->click();
        QVERIFY(ui->rq->text().starts_with("GET "));

        ui->konekt->click(); // Stop
        QCOMPARE(ui->konekt->text(), QStringLiteral("Connect"));
        QVERIFY(!form->session().connecting());
        QCOMPARE(form->session().connection().fd(), -1); // nothing connected
        QVERIFY(!form->session().chainRunning());
        // No late result arrives.
        const int ticks = probe.ticks;
        QTRY_VERIFY(probe.ticks >= ticks + 5);
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().connection().fd(), -1);
    }

    // C-P-S-R stopped during its connect ends with nothing sent.
    void stopDuringTheChainsConnectEndsTheChain()
    {
        full = std::make_unique<FullListener>();
        aimAt(QStringLiteral("127.0.0.1"), full->port());
        ui->rq->setText("typed by hand");
        ui->Button12->click();
        QVERIFY(form->session().chainRunning());
        ui->konekt->click(); // Stop
        QVERIFY(!form->session().chainRunning());
        QCOMPARE(ui->rq->text(), "typed by hand"s);
        QVERIFY(dialogs->messages.empty());
    }

    // A peer that never reads: the window answers while the send waits,
    // Retrieve is ignored, and Stop shows how much went out.
    void aStuckSendIsEndedByStopWithTheCount()
    {
        connectTo(Script().neverRead());
        const int sock = form->session().connection().fd();
        Probe probe;
        QVERIFY(sendUntilStuck());
        QCOMPARE(ui->snd->text(), QStringLiteral("...Stop"));
        const int ticks = probe.ticks;
        QTRY_VERIFY(probe.ticks >= ticks + 5);
        ui->retr->click();
        QVERIFY(!form->session().receiving());
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        notices.clear();
        ui->snd->click(); // Stop
        QCOMPARE(ui->snd->text(), QStringLiteral("Send"));
        QVERIFY(!form->session().sending());
        QCOMPARE(dialogs->messages.size(), std::size_t{1});
        const std::regex count("Send stopped: ([0-9]+) of 40960 bytes were sent\\.");
        std::smatch m;
        QVERIFY2(std::regex_match(dialogs->messages[0], m, count), dialogs->messages[0].c_str());
        QVERIFY(std::stoul(m[1]) < 40960);
        QCOMPARE(notices.size(), std::size_t{1}); // the stop is reported as a failure
        QVERIFY(notices[0].error);
        QCOMPARE(notices[0].text, dialogs->messages[0]);
        QCOMPARE(form->session().connection().fd(), sock); // the connection stays
        QVERIFY(!server->peerClosed(0));
    }

    // C-P-S-R's second before Retrieve is a timer: the window answers.
    void theChainsPauseLeavesTheWindowAnswering()
    {
        server = std::make_unique<LoopbackServer>(Script().waitForHeaderEnd().send(kResponse));
        aimAt(QStringLiteral("127.0.0.1"), server->port());
        ui->cont->setText("");
        Probe probe;
        ui->Button12->click();
        QTRY_VERIFY(form->session().chainRunning() && !form->session().connecting() && !form->session().sending());
        const int ticks = probe.ticks;
        QTRY_VERIFY(probe.ticks >= ticks + 20 || !form->session().chainRunning());
        QVERIFY(form->session().chainRunning()); // still in the pause: it lasts a second
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().chainRunning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->session().receiving(), 10000);
        QCOMPARE(ui->resp->text(), kResponse);
        QVERIFY(dialogs->messages.empty());
    }

    // Closing the window while any wait runs ends it at once, says nothing
    // afterwards and writes the settings.
    void closingEndsEveryWait_data()
    {
        QTest::addColumn<QString>("what");
        for (const char* w : {"look-up", "connect", "send", "receive", "whole"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }

    void closingEndsEveryWait()
    {
        QFETCH(QString, what);
        startWait(what);
        if (QTest::currentTestFailed())
            return;
        const std::string serverText = bytes(ui->server->currentText());
        dialogs->messages.clear();
        dialogs->errors.clear();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(form->close());
        // Nothing waited for the network or the disk: a hanging look-up or a
        // stuck send would never end.
        QVERIFY2(clock.elapsed() < 1000, std::to_string(clock.elapsed()).c_str());
        // Whatever a worker still reports arrives while the closed window
        // lives on: none of it may show.
        QTest::qWait(300);
        QCOMPARE(dialogs->messages, Strings{});
        QCOMPARE(dialogs->errors, Strings{});
        QVERIFY(TempDir::exists(dir->file("Brackenfold.ini")));
        const std::string ini = TempDir::read(dir->file("Brackenfold.ini"));
        QVERIFY2(ini.find("\r\nServer=" + serverText + "\r\n") != std::string::npos, ini.c_str());
        form.reset();
        QVERIFY(dialogs->messages.empty());
    }
};

BRACKENFOLD_QTEST_MAIN(ConnectionTest)
#include "connection_test.moc"
