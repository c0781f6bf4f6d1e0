// Retrieve, Stop and Clear in the real window against the loopback server.
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstring>
#include <thread>

#include <sys/ioctl.h>

#include "core/text.h"
#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "transfer/receive_worker.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Script = LoopbackServer::Script;
using Strings = std::vector<std::string>;

namespace {

const std::string kBinaryLine = "\xAB"
                                "BINARY DATA"
                                "\xBB";

// The first n bytes of the session's receive buffer: the last chunk and, past
// it, the zero byte that closes it.
std::string bufferText(const TForm1& form, std::size_t n)
{
    return std::string(form.session().lastChunk().data(), n);
}

} // namespace

class TransferReceiveTest : public FormTestBase {
    Q_OBJECT

    const ExchangeSession& session() const { return form->session(); }

    // Shows a first chunk, so that later steps can tell it was kept.
    void showFirstChunk(const std::string& chunk)
    {
        server->release(0);
        QVERIFY(server->waitDelivered(0, chunk.size()));
        retrieve();
        QCOMPARE(ui->resp->text(), chunk);
    }

private slots:
    void init() { QVERIFY(openForm()); }

    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // How one chunk appears: box, label, buffer with its zero byte.
    void chunkIsShown_data()
    {
        QTest::addColumn<std::string>("chunk");
        QTest::addColumn<std::string>("boxText");
        QTest::newRow("CR LF lines") << "HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"s
                                     << "HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"s;
        QTest::newRow("lone LF") << "one\ntwo\n\nfour"s
                                 << "one\r\ntwo\r\n\r\nfour"s;
        QTest::newRow("lone CR") << "one\rtwo\r"s
                                 << "one\r\ntwo\r\n"s;
        QTest::newRow("zero byte inside") << "abc\r\ndef\0ghi\0"s
                                          << "abc\r\ndef\r\n" + kBinaryLine + "\r\n";
        QTest::newRow("zero byte after a break") << "abc\n\0\0\0"s
                                                 << "abc\r\n" + kBinaryLine + "\r\n";
        QTest::newRow("zero byte first") << "\0HTTP/1.0 200 OK\r\n"s << kBinaryLine + "\r\n";
        std::string high;
        for (int c = 0x20; c < 0x100; ++c)
            high += static_cast<char>(c);
        QTest::newRow("every printable Latin-1 byte") << high << high;
    }

    void chunkIsShown()
    {
        QFETCH(std::string, chunk);
        QFETCH(std::string, boxText);
        connectTo(Script().send(chunk));
        QVERIFY(server->waitDelivered(0, chunk.size()));
        retrieve();
        QCOMPARE(ui->resp->text(), boxText);
        QCOMPARE(ui->rcved->text(), QString::fromStdString("Received: " + std::to_string(chunk.size()) + "B"));
        QCOMPARE(session().rcvLength(), static_cast<std::int32_t>(chunk.size()));
        QCOMPARE(bufferText(*form, chunk.size() + 1), chunk + '\0');
        QVERIFY(dialogs->messages.empty());
    }

    void aChunkOfTheMostBytes()
    {
        std::string chunk(99999, 'a');
        for (std::size_t i = 100; i < chunk.size(); i += 100)
            chunk[i] = '\n';
        connectTo(Script().send(chunk + "tail"));
        QVERIFY(server->waitDelivered(0, chunk.size() + 4));
        retrieve();
        QCOMPARE(session().rcvLength(), 99999);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 99999B"));
        QCOMPARE(bufferText(*form, 99999), chunk);
        QCOMPARE(bufferText(*form, 100000)[99999], '\0');
        QCOMPARE(ui->resp->text(), normalizeBreaks(chunk));
        retrieve(); // the rest is the next chunk
        QCOMPARE(ui->resp->text(), "tail"s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 4B"));
        QVERIFY(dialogs->messages.empty());
    }

    void serverClosesAtOnce()
    {
        connectTo(Script().close());
        ui->resp->setText("old");
        for (int round = 0; round < 2; ++round) { // every further Retrieve: the same at once
            retrieve();
            QCOMPARE(ui->resp->text(), ""s);
            QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 0B"));
            QCOMPARE(session().rcvLength(), 0);
        }
        QVERIFY(dialogs->messages.empty());
    }

    // A reset ends the Whole loop's receive: the loop ends with the message
    // marked as a failure, and the chunk before stays shown.
    void serverResets()
    {
        const std::string first = "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nfirst chunk";
        connectTo(Script().waitRelease().send(first).waitRelease().reset());
        showFirstChunk(first);
        dialogs->answerPrompt("0");
        dialogs->answerSave(dir->file("body.bin"));
        ui->whole->click();
        QTRY_VERIFY(session().loopRunning() && session().receiving());
        QCOMPARE(session().wholeMode(), 1);
        QVERIFY(notices.empty());
        server->release(0);
        QVERIFY(server->waitScriptDone(0));
        QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), 10000);
        QCOMPARE(dialogs->messages, Strings{"Socket error!"});
        QCOMPARE(notices.size(), std::size_t{1});
        QVERIFY(notices[0].error);
        QCOMPARE(session().rcvLength(), -1);
        QCOMPARE(session().wholeMode(), 0);
        QCOMPARE(ui->resp->text(), first);
        QCOMPARE(ui->rcved->text(), QString::fromStdString("Received: " + std::to_string(first.size()) + "B"));
        QCOMPARE(TempDir::read(dir->file("body.bin")), "first chunk"s);
    }

    void retrieveWithoutConnection()
    {
        ui->resp->setText("kept");
        ui->rcved->setText(QStringLiteral("Received: 4B"));
        retrieve();
        QCOMPARE(dialogs->messages, Strings{"Socket error!"});
        QCOMPARE(session().rcvLength(), -1);
        QCOMPARE(ui->resp->text(), "kept"s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 4B"));
    }

    // Stop while nothing comes: at once, and the previous chunk stays whole.
    void stopWhileTheServerNeverAnswers()
    {
        connectTo(Script().waitRelease().send("previous").waitRelease().send("later"));
        showFirstChunk("previous");
        ui->retr->click();
        QVERIFY(session().receiving());
        QCOMPARE(ui->retr->text(), QStringLiteral("...Stop"));
        ui->retr->click(); // Stop
        QVERIFY(!session().receiving());
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        QCOMPARE(ui->resp->text(), "previous"s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 8B"));
        QCOMPARE(session().rcvLength(), 8);
        // The chunk for Append is untouched by the abandoned receive.
        QCOMPARE(bufferText(*form, 9), "previous\0"s);
        QVERIFY(dialogs->messages.empty());

        // The same connection, a later Retrieve: the data arrives.
        server->release(0);
        QVERIFY(server->waitDelivered(0, 13));
        retrieve();
        QCOMPARE(ui->resp->text(), "later"s);
        QCOMPARE(bufferText(*form, 6), "later\0"s);
        QVERIFY(!server->peerClosed(0));
    }

    // Stop pressed when the receive had already taken its bytes off the socket
    // but the window had not shown them yet: they come with the next Retrieve.
    void stopAfterTheBytesWereTakenLosesNothing()
    {
        connectTo(Script().waitRelease().send("previous").waitRelease().send("in flight").waitRelease().send("next"));
        showFirstChunk("previous");
        ui->retr->click();
        server->release(0);
        QVERIFY(server->waitDelivered(0, 17));
        // Without letting the window's events run, wait until the worker has read them.
        int unread = -1;
        for (int i = 0; i < 10'000'000 && unread != 0; ++i) {
            QCOMPARE(::ioctl(session().connection().fd(), FIONREAD, &unread), 0);
            std::this_thread::yield();
        }
        QCOMPARE(unread, 0);
        ui->retr->click(); // Stop: joins the worker, its hand-over is stale
        QVERIFY(!session().receiving());
        QVERIFY(form->session().receiveWorker()->hasPending());
        QCoreApplication::processEvents(); // the stale hand-over runs and is dropped
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ui->resp->text(), "previous"s);
        QCOMPARE(session().rcvLength(), 8);
        QCOMPARE(bufferText(*form, 9), "previous\0"s);
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));

        retrieve();
        QCOMPARE(ui->resp->text(), "in flight"s);
        QCOMPARE(session().rcvLength(), 9);
        server->release(0);
        QVERIFY(server->waitDelivered(0, 21));
        retrieve();
        QCOMPARE(ui->resp->text(), "next"s);
        QVERIFY(dialogs->messages.empty());
    }

    void closingTheWindowWhileAReceiveWaits()
    {
        connectTo(Script());
        ui->retr->click();
        QVERIFY(session().receiving());
        QVERIFY(form->close());
        QVERIFY(!session().receiving());
        QVERIFY(server->waitPeerClosed(0)); // the socket was closed
        QCoreApplication::processEvents();
        QVERIFY(dialogs->messages.empty());
    }

    void destroyingTheWindowWhileAReceiveWaits()
    {
        connectTo(Script());
        ui->retr->click();
        QVERIFY(session().receiving());
        form.reset();
        QVERIFY(server->waitPeerClosed(0));
    }

    void retrieveGivesTheFocusToAppendWhileABodyIsIncomplete()
    {
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        connectTo(Script());
        ui->konekt->setFocus();
        QCOMPARE(session().bytesToAppend(), 0);
        ui->retr->click();
        QCOMPARE(QApplication::focusWidget(), ui->konekt);
        ui->retr->click(); // Stop: the focus stays
        QCOMPARE(QApplication::focusWidget(), ui->konekt);

        // Append's answer: 5 bytes are still missing.
        TempDir::write(dir->file("body.bin"), "");
        dialogs->answerPrompt("5");
        dialogs->answerOpen(dir->file("body.bin"));
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"5 more bytes must be retrieved, then appended to this file."});
        dialogs->clear();
        QCOMPARE(session().bytesToAppend(), 5);
        ui->konekt->setFocus();
        ui->retr->click();
        QCOMPARE(QApplication::focusWidget(), ui->appnd);
        ui->konekt->setFocus();
        ui->retr->click(); // Stop
        QCOMPARE(QApplication::focusWidget(), ui->konekt);
    }

    void retrieveWhileTheWholeLoopRunsEndsTheLoop()
    {
        startPausedLoop();
        ui->retr->click();
        QCOMPARE(session().wholeMode(), 0);
        QVERIFY(session().receiving());
        QTRY_VERIFY(!session().loopRunning());
        ui->retr->click(); // Stop
        QVERIFY(!session().receiving());
        QVERIFY(dialogs->messages.empty());
    }

    void clear()
    {
        connectTo(Script().send("chunk"));
        QVERIFY(server->waitDelivered(0, 5));
        retrieve();
        ui->Button13->click();
        QCOMPARE(ui->resp->text(), ""s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 0B"));
        QCOMPARE(session().rcvLength(), 5);
        QCOMPARE(bufferText(*form, 6), "chunk\0"s);
    }

    // While a receive waits, Connect, Send, Clear and C-P-S-R do nothing.
    void handlersDoNothingWhileReceiving()
    {
        connectTo(Script());
        ui->resp->setText("shown");
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        ui->retr->click();
        QVERIFY(session().receiving());
        const int sock = session().connection().fd();
        ui->server->setEditText(QStringLiteral("no..such..host"));
        clickConnect();
        clickSend();
        ui->Button13->click();
        clickCpsr();
        QCOMPARE(session().connection().fd(), sock);
        QCOMPARE(ui->resp->text(), "shown"s);
        QCOMPARE(ui->server->count(), 1); // only the Connect before the receive
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(server->connectionCount(), 1u);
        ui->retr->click(); // Stop
        // Nothing was sent meanwhile: the first bytes on the wire are these.
        ui->rq->setText("after");
        clickSend();
        QVERIFY(server->waitReceived(0, 5));
        QCOMPARE(server->received(0), "after"s);
    }
};

BRACKENFOLD_QTEST_MAIN(TransferReceiveTest)
#include "transfer_receive_test.moc"
