// Servers that behave badly, against the real window: each gives the user a
// message or a caption, nothing crashes, nothing hangs, and no body file is
// written from bytes that are not a body.
#include <QtTest>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "temp_dir.h"
#include "test_data.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Script = LoopbackServer::Script;

class HostilePeerTest : public FormTestBase {
    Q_OBJECT

    const ExchangeSession& session() const { return form->session(); }

private slots:
    void init() { QVERIFY(openForm()); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // One byte per chunk: the header never stands whole in the box, so To new
    // refuses before any dialog; the rest arrives later and is shown as it is.
    void tricklesOneByteAtATime()
    {
        const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        connectTo(Script().sendChunksOnRelease(response, 1));
        server->release(0);
        QVERIFY(server->waitDelivered(0, 1));
        retrieve();
        QCOMPARE(ui->resp->text(), "H"s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 1B"));

        ui->bsnew->click();
        QCOMPARE(dialogs->messages, std::vector<std::string>{"Error in header!"});
        QVERIFY(dialogs->savesSeen.empty());
        QCOMPARE(session().bytesToAppend(), 0);

        server->release(0, static_cast<int>(response.size()) - 1);
        QVERIFY(server->waitDelivered(0, response.size()));
        retrieve();
        QCOMPARE(ui->resp->text(), response.substr(1));
        QCOMPARE(session().rcvLength(), static_cast<std::int32_t>(response.size() - 1));
    }

    // A header of 99,999 bytes with no empty line fills one whole chunk:
    // shown, counted, and refused by To new without a dialog or a file.
    void headerFillingAWholeChunk()
    {
        std::string header = "HTTP/1.0 200 OK\r\n";
        while (header.size() < 99999)
            header += "X-Padding: " + std::string(60, 'p') + "\r\n";
        header.resize(99999); // ends inside a line
        connectTo(Script().send(header));
        QVERIFY(server->waitDelivered(0, header.size()));
        retrieve();
        QCOMPARE(session().rcvLength(), 99999);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 99999B"));
        QCOMPARE(ui->resp->text(), header);

        ui->bsnew->click();
        QCOMPARE(dialogs->messages, std::vector<std::string>{"Error in header!"});
        QVERIFY(dialogs->savesSeen.empty());
    }

    // A server that accepts and never reads: a send of the largest request
    // still goes into the socket's buffers, and a receive that waits for an
    // answer that never comes is stopped at once.
    void acceptsAndNeverReads()
    {
        connectTo(Script().neverRead());
        const std::string request = "POST / HTTP/1.0\r\n\r\n" + std::string(40960 - 19, 'x');
        ui->rq->setText(request);
        clickSend();
        QVERIFY(dialogs->messages.empty());

        ui->resp->setText("before");
        ui->retr->click();
        QCOMPARE(ui->retr->text(), QStringLiteral("...Stop"));
        ui->retr->click();
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        QVERIFY(!session().receiving());
        QCOMPARE(ui->resp->text(), "before"s);
        QVERIFY(dialogs->messages.empty());
    }

    // A body that never ends, sent as fast as the machine allows: the Whole
    // loop at pause 0 takes chunk after chunk, yet the window keeps answering.
    // A Retrieve clicked from a timer of the window's own event loop stops the
    // loop long before the server is through, and the file holds an exact
    // beginning of the body. The click comes between two writes: a write that
    // ends after the loop has stopped tells its outcome.
    void endlessBodyAtFullSpeedLeavesTheWindowAnswering()
    {
        const std::string piece = patternBytes(1 << 20, 7, 3);
        constexpr std::size_t kPieces = 256;
        constexpr qint64 kStopAt = 4 << 20;
        sendOver(Script().waitForHeaderEnd().send("HTTP/1.0 200 OK\r\n\r\n").sendRepeated(piece, kPieces),
                 "GET /endless HTTP/1.0\r\n\r\n");
        retrieve();
        const std::string path = dir->file("endless.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        bool clicked = false;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (!clicked && QFileInfo(QString::fromStdString(path)).size() >= kStopAt) {
                clicked = true;
                ui->retr->click();
            }
        });
        user.start(1);
        ui->whole->click();
        QTRY_VERIFY_WITH_TIMEOUT(clicked, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), 10000);
        user.stop();
        QCOMPARE(session().wholeMode(), 0);
        QVERIFY(dialogs->messages.empty());

        const std::string saved = TempDir::read(path);
        QVERIFY(static_cast<qint64>(saved.size()) >= kStopAt);
        QVERIFY2(saved.size() < kPieces * piece.size() / 4, std::to_string(saved.size()).c_str());
        for (std::size_t at = 0; at < saved.size(); at += piece.size()) {
            const std::size_t n = std::min(piece.size(), saved.size() - at);
            QVERIFY2(saved.compare(at, n, piece, 0, n) == 0, std::to_string(at).c_str());
        }
    }
};

BRACKENFOLD_QTEST_MAIN(HostilePeerTest)
#include "hostile_peer_test.moc"
