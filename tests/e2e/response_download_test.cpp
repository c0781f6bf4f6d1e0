/*
 * Drives the real form against a scripted loopback server and checks that a response body arriving
 * in several chunks ends up in a file byte for byte. Each test scripts the server through open(),
 * retrieves the first piece, then saves it and fetches the rest by manual Append or by the Whole
 * loop. Scripts hold later bytes until release(), which lets a test fix what one Retrieve
 * receives. Dialog answers are queued before the click that asks for them. The stopped, closed and
 * reset cases also check which part of the body stays on disk.
 */
#include <QtTest>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "core/text.h"
#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "test_data.h"
#include "ui/gauge.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;
using Script = LoopbackServer::Script;

namespace {

// An upper limit of two minutes for a loop; the wait ends as soon as the loop does.
constexpr int kLoopTimeoutMs = 120000;

std::string body(std::size_t size)
{
    return noiseBytes(size, 0x9E3779B9u);
}

// The announced length is separate from what a script really sends, so a test can send more than
// it (the surplus rows) or less (400,000 announced, 250,000 sent).
std::string header(std::size_t contentLength)
{
    return "HTTP/1.1 200 OK\r\nServer: loopback\r\nContent-Length: " + std::to_string(contentLength) +
           "\r\nContent-Type: application/octet-stream\r\n\r\n";
}

} // namespace

class ResponseDownloadTest : public FormTestBase {
    Q_OBJECT

    // The error mark of the last message shown: 1 marked, 0 not, -1 none came.
    int lastMark() const { return notices.empty() ? -1 : notices.back().error ? 1 : 0; }

    void open(Script script) { sendOver(std::move(script), "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }

    // Polls while events are processed, so the loop can go on meanwhile. A timeout returns from
    // this helper only; the caller then carries on with its own checks.
    void waitLoopEnd() { QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), kLoopTimeoutMs); }

private slots:
    // QtTest calls init and cleanup around each data row, not just once per test function.
    void init() { QVERIFY(openForm()); }

    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // To new, then one manual Append per chunk: the file is the body.
    void manualAppendsRebuildTheBody_data()
    {
        QTest::addColumn<int>("surplus");
        QTest::newRow("ends with the body") << 0;
        QTest::newRow("more bytes after the body") << 7;
    }

    void manualAppendsRebuildTheBody()
    {
        QFETCH(int, surplus);
        const std::string data = body(2'000'000 + 1234);
        // The surplus follows the body directly, so it arrives in the same last chunk as the end
        // of the body.
        const std::string stream = header(data.size()) + data + std::string(static_cast<std::size_t>(surplus), 'Z');
        const std::size_t chunk = 65000;
        open(Script().waitForHeaderEnd().sendChunksOnRelease(stream, chunk));
        const std::string path = dir->file("big.bin");

        std::size_t delivered = 0;
        // Releases one chunk and waits for its delivery before retrieving, so that Retrieve finds
        // the whole chunk and not a part of it.
        auto nextChunk = [&] {
            server->release(0);
            delivered = std::min(stream.size(), delivered + chunk);
            QVERIFY(server->waitDelivered(0, delivered));
            retrieve();
            // The size of the latest chunk. Subtracting 1 makes a full chunk count as 65000 and
            // not 0: 130000 delivered gives 130000 - 1 * 65000 = 65000. Without surplus the stream
            // is 2,001,336 bytes, so the last chunk is 51,336.
            QCOMPARE(static_cast<std::size_t>(form->session().rcvLength()),
                     delivered - (delivered - 1) / chunk * chunk);
        };
        nextChunk();
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages.size(), std::size_t{1});
        QVERIFY(form->session().bytesToAppend() > 0);

        int appends = 0;
        while (form->session().bytesToAppend() > 0) {
            nextChunk();
            dialogs->answerPrompt(decimal(form->session().bytesToAppend()));
            dialogs->answerOpen(path);
            ui->appnd->click();
            QVERIFY(waitWritten());
            // The stream makes 31 chunks; the first is saved as new, so 30 appends are expected.
            // The limit ends the test if the remaining count never reaches 0.
            QVERIFY(++appends < 100);
        }
        QCOMPARE(dialogs->messages.back(),
                 surplus == 0 ? "Done."s
                              : "There are " + std::to_string(surplus) + " bytes left, the content is too long.");
        QCOMPARE(delivered, stream.size());
        const std::string saved = TempDir::read(path);
        QCOMPARE(saved.size(), data.size());
        QVERIFY(saved == data);
        // A completed body clears the append file name; a download cut short keeps it, as the
        // later tests check.
        QCOMPARE(form->session().appendFileName(), ""s);
    }

    // The Whole loop fetches and appends every chunk by itself.
    void wholeLoopRebuildsTheBody_data()
    {
        QTest::addColumn<QString>("pause");
        QTest::addColumn<int>("surplus");
        QTest::newRow("pause 0") << "0" << 0;
        QTest::newRow("negative pause counts as 0") << "-5" << 0;
        QTest::newRow("more bytes after the body") << "0" << 3;
    }

    void wholeLoopRebuildsTheBody()
    {
        QFETCH(QString, pause);
        QFETCH(int, surplus);
        const std::string data = body(3'000'000 + 77);
        const std::string head = header(data.size());
        const std::string first = head + data.substr(0, 1000);
        const std::string rest = data.substr(1000) + std::string(static_cast<std::size_t>(surplus), 'Z');
        open(Script().waitForHeaderEnd().send(first).waitRelease().sendChunks(rest, 40000));
        // The first piece must be there in full, or Retrieve could return fewer bytes than the
        // length checked below.
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        QCOMPARE(static_cast<std::size_t>(form->session().rcvLength()), first.size());

        const std::string path = dir->file("whole.bin");
        dialogs->answerPrompt(pause.toStdString());
        dialogs->answerSave(path);
        ui->whole->click();
        // The session keeps the pause as typed: for "-5" autoWait() is -5, though the loop treats
        // it as 0.
        QCOMPARE(form->session().autoWait(), pause.toInt());
        QVERIFY(waitWritten());
        // The rest is held back until the loop runs: its first Retrieve waits.
        QVERIFY(ui->tt->isActive());
        QVERIFY(!ui->whole->isVisible());
        QVERIFY(form->session().receiving());
        // Released only after the checks above; earlier, the loop could receive data and leave the
        // waiting state they look for.
        server->release(0);
        waitLoopEnd();

        // The whole list is compared, so the loop may show one message at its end and none per
        // chunk.
        QCOMPARE(dialogs->messages, Strings{surplus == 0 ? "Done."s
                                                         : "There are " + std::to_string(surplus) +
                                                               " bytes left, the content is too long."});
        const std::string saved = TempDir::read(path);
        QCOMPARE(saved.size(), data.size());
        QVERIFY(saved == data);
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), ""s);
        // Progress counts body bytes only: 3,000,077 here, without the header or the surplus.
        QCOMPARE(ui->prog->progress(), static_cast<std::int32_t>(data.size()));
    }

    // Retrieve while the loop waits for a chunk stops the loop.
    void retrieveStopsTheLoop()
    {
        const std::string data = body(500'000);
        const std::string first = header(data.size()) + data.substr(0, 5000);
        open(Script().waitForHeaderEnd().send(first).waitRelease().send(data.substr(5000)));
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        const std::string path = dir->file("stopped.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());
        QVERIFY(ui->tt->isActive());
        QVERIFY(form->session().receiving()); // the loop's first Retrieve waits: nothing was released
        QCOMPARE(ui->retr->text(), QStringLiteral("...Stop"));

        // While a receive is waiting, the same button stops it; the checks that follow expect the
        // state to have changed by the time click() returns.
        ui->retr->click();
        QCOMPARE(ui->retr->text(), QStringLiteral("Retrieve"));
        QVERIFY(!form->session().receiving());
        QCOMPARE(form->session().wholeMode(), 0);
        waitLoopEnd();
        // The count is 0 although 495,000 bytes never came, so 0 alone does not mean a complete
        // file. The kept file name shows the difference.
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), "stopped.bin"s);
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(TempDir::read(path), data.substr(0, 5000));
    }

    // A server that closes before the body is complete ends the loop with the count of missing bytes.
    void closedConnectionEndsTheLoop()
    {
        const std::string data = body(400'000);
        const std::string first = header(data.size()) + data.substr(0, 3000);
        const std::size_t sentBody = 250'000;
        open(Script()
                 .waitForHeaderEnd()
                 .send(first)
                 .waitRelease()
                 .sendChunks(data.substr(3000, sentBody - 3000), 30000)
                 .close());
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        // Released after the first Retrieve, so the later bytes cannot join the first piece. The
        // loop's waiting state is not checked here, so the release may come before the click.
        server->release(0);
        const std::string path = dir->file("cut.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        waitLoopEnd();
        // 400,000 announced less 250,000 sent leaves 150,000 missing; the header is not counted.
        QCOMPARE(dialogs->messages, Strings{"The connection was closed; the file lacks " +
                                            std::to_string(data.size() - sentBody) + " bytes."});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->session().appendFileName(), "cut.bin"s);
        // What arrived before the close stays in the file.
        QVERIFY(TempDir::read(path) == data.substr(0, sentBody));
    }

    // A failed receive ends the loop; a manual Append afterwards writes nothing.
    void failedReceiveEndsTheLoopAndAppendRefuses()
    {
        const std::string data = body(100'000);
        const std::string first = header(data.size()) + data.substr(0, 2000);
        open(Script().waitForHeaderEnd().send(first).waitRelease().reset());
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        const std::string path = dir->file("reset.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        server->release(0);
        waitLoopEnd();
        // -1 marks a failed receive, as distinct from a length of received bytes.
        QCOMPARE(form->session().rcvLength(), -1);
        QCOMPARE(form->session().wholeMode(), 0);
        QVERIFY(!dialogs->messages.empty());
        // Compares just the 13 characters of "Socket error!"; whatever follows them is left open.
        QCOMPARE(dialogs->messages.front().substr(0, 13), "Socket error!"s);

        // Drops the loop's messages and its pause prompt, so the checks below see only what the
        // two refused buttons cause.
        dialogs->clear();
        ui->appnd->click();
        QCOMPARE(dialogs->messages, Strings{"The last receive failed, there is no chunk to append!"});
        ui->bsnew->click();
        QCOMPARE(dialogs->messages.back(), "The last receive failed, there is no chunk to save!"s);
        QVERIFY(dialogs->promptsSeen.empty());
        // Neither refused button touched the 2000 body bytes saved before the reset.
        QVERIFY(TempDir::read(path) == data.substr(0, 2000));
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
BRACKENFOLD_QTEST_MAIN(ResponseDownloadTest)
#include "response_download_test.moc"
