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
#include "loopback_server.h"
#include "form_test_base.h"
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

std::string bufferText(const ProgramState& st, std::size_t n)
{
    return std::string(st.rcvBuffer.data(), n);
}

} // namespace

class TransferReceiveTest : public FormTestBase {
    Q_OBJECT


    ProgramState& st() { return form->state(); }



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
        QCOMPARE(st().rcvLength, static_cast<std::int32_t>(chunk.size()));
        QCOMPARE(bufferText(st(), chunk.size() + 1), chunk + '\0');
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
        QCOMPARE(st().rcvLength, 99999);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 99999B"));
        QCOMPARE(bufferText(st(), 99999), chunk);
        QCOMPARE(st().rcvBuffer[99999], '\0');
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
            QCOMPARE(st().rcvLength, 0);
        }
        QVERIFY(dialogs->messages.empty());
    }

    void serverResets()
    {
        connectTo(Script().waitRelease().send("first chunk").waitRelease().reset());
        showFirstChunk("first chunk");
        st().wholeMode = 1;
        st().errorShown = 0;
        server->release(0);
        QVERIFY(server->waitScriptDone(0));
        retrieve();
        QCOMPARE(dialogs->messages, Strings{"Socket error!"});
        QCOMPARE(st().errorShown, 1);
        QCOMPARE(st().rcvLength, -1);
        QCOMPARE(st().wholeMode, 0);
        QCOMPARE(ui->resp->text(), "first chunk"s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 11B"));
    }

    void retrieveWithoutConnection()
    {
        ui->resp->setText("kept");
        ui->rcved->setText(QStringLiteral("Received: 4B"));
        retrieve();
        QCOMPARE(dialogs->messages, Strings{"Socket error!"});
        QCOMPARE(st().rcvLength, -1);
        QCOMPARE(ui->resp->text(), "kept"s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 4B"));
    }

    // Stop while nothing comes: at once, and the previous chunk stays whole.
    void stopWhileTheServerNeverAnswers()
    {
        connectTo(Script().waitRelease().send("previous").waitRelease().send("later"));
        showFirstChunk("previous");
        ui->retr->click();
        QCOMPARE(st().receiving, 1);
        QCOMPARE(ui->retr->text(), QStringLiteral("...Stop"));
        ui->retr->click(); // Stop
        QCOMPARE(st().receiving, 0);
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        QCOMPARE(ui->resp->text(), "previous"s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 8B"));
        QCOMPARE(st().rcvLength, 8);
        // The chunk for Append is untouched by the abandoned receive.
        QCOMPARE(bufferText(st(), 9), "previous\0"s);
        QVERIFY(dialogs->messages.empty());

        // The same connection, a later Retrieve: the data arrives.
        server->release(0);
        QVERIFY(server->waitDelivered(0, 13));
        retrieve();
        QCOMPARE(ui->resp->text(), "later"s);
        QCOMPARE(bufferText(st(), 6), "later\0"s);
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
            QCOMPARE(::ioctl(st().sock, FIONREAD, &unread), 0);
            std::this_thread::yield();
        }
        QCOMPARE(unread, 0);
        ui->retr->click(); // Stop: joins the worker, its hand-over is stale
        QCOMPARE(st().receiving, 0);
        QVERIFY(form->session().receiveWorker()->hasPending());
        QCoreApplication::processEvents(); // the stale hand-over runs and is dropped
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ui->resp->text(), "previous"s);
        QCOMPARE(st().rcvLength, 8);
        QCOMPARE(bufferText(st(), 9), "previous\0"s);
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));

        retrieve();
        QCOMPARE(ui->resp->text(), "in flight"s);
        QCOMPARE(st().rcvLength, 9);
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
        QCOMPARE(st().receiving, 1);
        QVERIFY(form->close());
        QCOMPARE(st().receiving, 0);
        QVERIFY(server->waitPeerClosed(0)); // the socket was closed
        QCoreApplication::processEvents();
        QVERIFY(dialogs->messages.empty());
    }

    void destroyingTheWindowWhileAReceiveWaits()
    {
        connectTo(Script());
        ui->retr->click();
        QCOMPARE(st().receiving, 1);
        form.reset();
        QVERIFY(server->waitPeerClosed(0));
    }

    void retrieveGivesTheFocusToAppendWhileABodyIsIncomplete()
    {
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        connectTo(Script());
        ui->konekt->setFocus();
        st().bytesToAppend = 0;
        form->retrClick();
        QCOMPARE(QApplication::focusWidget(), ui->konekt);
        form->retrClick(); // Stop: the focus stays
        QCOMPARE(QApplication::focusWidget(), ui->konekt);

        st().bytesToAppend = 5;
        form->retrClick();
        QCOMPARE(QApplication::focusWidget(), ui->appnd);
        ui->konekt->setFocus();
        form->retrClick(); // Stop
        QCOMPARE(QApplication::focusWidget(), ui->konekt);
    }

    void retrieveWhileTheWholeLoopRunsEndsTheLoop()
    {
        connectTo(Script());
        st().wholeMode = 1;
        ui->tt->start();
        form->retrClick();
        QCOMPARE(st().wholeMode, 0);
        QCOMPARE(st().receiving, 1);
        ui->tt->stop();
        form->retrClick();
    }

    void clear()
    {
        connectTo(Script().send("chunk"));
        QVERIFY(server->waitDelivered(0, 5));
        retrieve();
        ui->Button13->click();
        QCOMPARE(ui->resp->text(), ""s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 0B"));
        QCOMPARE(st().rcvLength, 5);
        QCOMPARE(bufferText(st(), 6), "chunk\0"s);
    }

    // While a receive waits, Connect, Send, Clear and C-P-S-R do nothing.
    void handlersDoNothingWhileReceiving()
    {
        connectTo(Script());
        ui->resp->setText("shown");
        ui->rq->setText("GET / HTTP/1.0\r\n\r\n");
        ui->retr->click();
        QCOMPARE(st().receiving, 1);
        const int sock = st().sock;
        ui->server->setEditText(QStringLiteral("no..such..host"));
        clickConnect();
        clickSend();
        ui->Button13->click();
        clickCpsr();
        QCOMPARE(st().sock, sock);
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
