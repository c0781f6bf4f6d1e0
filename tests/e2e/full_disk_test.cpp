#include <QtTest>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "core/text.h"
#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "small_disk.h"
#include "test_data.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;
using Script = LoopbackServer::Script;

namespace {

constexpr std::size_t kDiskBytes = 64 * 1024;
constexpr int kLoopTimeoutMs = 120000;

std::string body(std::size_t size)
{
    return noiseBytes(size, 0x2545F491u);
}

std::string header(std::size_t contentLength)
{
    return "HTTP/1.1 200 OK\r\nServer: loopback\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

std::string failedMessage(const std::string& path, const SmallDisk& disk, std::int64_t held, std::int64_t total)
{
    return "Could not write to " + path + ": " + disk.fullReason() + ". The file holds " + decimal(held) + " of " +
           decimal(total) + " bytes.";
}

} // namespace

// Body files on a disk that fills up, against a real server on 127.0.0.1:
// a failed write is reported with what the file holds, never as done, and the
// same chunk can be written again once there is room.
class FullDiskTest : public FormTestBase {
    Q_OBJECT

    // The error mark of the last message shown: 1 marked, 0 not, -1 none came.
    int lastMark() const { return notices.empty() ? -1 : notices.back().error ? 1 : 0; }

    // Connects to a server running this script and sends a GET.
    void request(Script script)
    {
        connectTo(std::move(script));
        ui->rq->setText("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        clickSend();
        QVERIFY(server->waitReceived(0, ui->rq->text().size()));
        QVERIFY(dialogs->messages.empty());
    }

    // Append by hand: the count as proposed, the body file chosen again.
    void appendByHand(const std::string& path)
    {
        dialogs->answerPrompt(decimal(form->session().bytesToAppend()));
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
    }

private slots:
    void init() { QVERIFY(openForm()); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // To new of a body larger than the disk: nothing of it stays, the message
    // says so, and To new succeeds once there is room.
    void toNewOntoAFullDisk()
    {
        SmallDisk disk(kDiskBytes);
        const std::string data = body(90000);
        const std::string response = header(data.size()) + data;
        request(Script().waitForHeaderEnd().send(response));
        QVERIFY(server->waitDelivered(0, response.size()));
        retrieve();
        QCOMPARE(static_cast<std::size_t>(form->session().rcvLength()), response.size());

        const std::string path = disk.file("big.bin");
        notices.clear();
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{failedMessage(path, disk, 0, 90000)});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(TempDir::read(path), ""s);
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), ""s);

        disk.freeSpace();
        dialogs->clear();
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QVERIFY(TempDir::read(path) == data);
    }

    // The Whole loop into a disk that fills up part-way: one message, the loop
    // ends, the file holds exactly the bytes counted; after freeing space
    // Append writes the same chunk again and the body is completed by hand.
    void wholeLoopOntoAFullDiskThenAppendByHand()
    {
        SmallDisk disk(kDiskBytes);
        const std::string data = body(3'000'000 + 77);
        const std::string first = header(data.size()) + data.substr(0, 1000);
        request(Script().waitForHeaderEnd().send(first).waitRelease().sendChunks(data.substr(1000), 40000));
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        server->release(0);

        const std::string path = disk.file("whole.bin");
        const ExchangeSession& session = form->session();
        dialogs->answerPrompt("0"s);
        dialogs->answerSave(path);
        ui->whole->click();
        QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), kLoopTimeoutMs);

        const std::string held = TempDir::read(path);
        QVERIFY(held.size() <= kDiskBytes);
        QCOMPARE(static_cast<std::int64_t>(held.size()),
                 static_cast<std::int64_t>(data.size()) - session.bytesToAppend());
        QVERIFY(held == data.substr(0, held.size()));
        QCOMPARE(dialogs->messages, Strings{failedMessage(path, disk, static_cast<std::int64_t>(held.size()),
                                                          static_cast<std::int64_t>(data.size()))});
        QCOMPARE(session.wholeMode(), 0);
        QCOMPARE(session.appendFileName(), "whole.bin"s);
        QVERIFY(session.rcvLength() > 0); // the chunk that did not fit is still there

        disk.freeSpace();
        dialogs->clear();
        appendByHand(path);
        while (session.bytesToAppend() > 0 && dialogs->errors.empty() && !dialogs->messages.empty() &&
               dialogs->messages.back() != "Done.") {
            retrieve();
            QVERIFY(session.rcvLength() > 0);
            appendByHand(path);
        }
        QCOMPARE(dialogs->messages.back(), "Done."s);
        QVERIFY(dialogs->errors.empty());
        const std::string saved = TempDir::read(path);
        QCOMPARE(saved.size(), data.size());
        QVERIFY(saved == data);
    }
};

BRACKENFOLD_QTEST_MAIN(FullDiskTest)
#include "full_disk_test.moc"
