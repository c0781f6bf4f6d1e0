/*
 * Sends HTTP responses with differently framed bodies to the window and checks that only the body,
 * freed of its framing, reaches the saved file. A test builds the full byte stream, gives it to a
 * scripted server and lets out part of it with release(), so the test decides what has arrived at
 * each step. Dialog answers are set before the click that asks for them. The outcome is read from
 * the file on disk, the messages shown and the session's state, and each test or data row starts
 * with a newly opened window.
 */
#include <QtTest>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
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
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;
using Script = LoopbackServer::Script;

namespace {

// QTRY_VERIFY_WITH_TIMEOUT returns as soon as its condition holds, so these two minutes are spent
// only when a loop fails to end.
constexpr int kLoopTimeoutMs = 120000;

// Random bytes, or text lines with CR LF when `text`.
std::string body(std::size_t size, std::uint32_t seed, bool text)
{
    // The same size and seed give the same bytes, so a failing run can be repeated.
    std::string s = noiseBytes(size, seed * 2654435761u + 1);
    if (text) {
        // Lines are 64 bytes: 62 letters, then CR at offset 62 and LF at 63. A size that is not a
        // multiple of 64 ends inside a line; 4000321 bytes leave one letter after the last LF.
        for (std::size_t i = 0; i < size; ++i)
            s[i] = i % 64 == 62   ? '\r'
                   : i % 64 == 63 ? '\n'
                                  : static_cast<char>('a' + static_cast<unsigned char>(s[i]) % 26);
    }
    return s;
}

// The body in chunks of changing sizes, with extensions now and then and a trailer.
std::string chunked(const std::string& data)
{
    std::string out;
    std::size_t at = 0;
    std::size_t n = 0;
    while (at < data.size()) {
        // Sizes run from 1 to 70000 and are cut to what is left: chunk 0 has 1 byte, chunk 1 has
        // 7920, chunk 9 has 1272. The 1 added keeps a size from being 0, which would end the body
        // early.
        const std::size_t size = std::min(data.size() - at, 1 + (n * 7919) % 70000);
        char hex[32];
        // Every third size is in plain small hex digits, the others in capitals padded with zeros
        // to six places, so 7920 is written 001EF0. The reader has to accept both forms.
        std::snprintf(hex, sizeof hex, n % 3 == 0 ? "%zx" : "%06zX", size);
        out += hex;
        if (n % 5 == 0)
            out += ";n=" + std::to_string(n);
        out += "\r\n" + data.substr(at, size) + "\r\n";
        at += size;
        ++n;
    }
    // The zero chunk, one trailer line and the blank line that ends the trailer. Empty data gives
    // just this ending.
    return out + "0\r\nX-Checksum: none\r\n\r\n";
}

} // namespace

// The real window against a loopback server: bodies framed by chunks, by the
// server's close, or by a length written in another case, saved byte for byte.
class ResponseFramingTest : public FormTestBase {
    Q_OBJECT

    // The error mark of the last message shown: 1 marked, 0 not, -1 none came.
    int lastMark() const { return notices.empty() ? -1 : notices.back().error ? 1 : 0; }

    void open(Script script) { sendOver(std::move(script), "GET /data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }

    // The wait keeps processing events, which the window needs to go on receiving and writing in
    // the meantime.
    void waitLoopEnd() { QTRY_VERIFY_WITH_TIMEOUT(wholeLoopEnded(), kLoopTimeoutMs); }

private slots:
    void init() { QVERIFY(openForm()); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // The Whole loop at pause 0 over a body of several MB.
    void wholeLoopSavesTheBody_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("text");
        QTest::newRow("chunked, binary") << "chunked" << false;
        QTest::newRow("chunked, text") << "chunked" << true;
        QTest::newRow("chunked over a length") << "chunked+length" << false;
        QTest::newRow("until the server closes") << "close" << false;
        QTest::newRow("content-length in small letters, spaced") << "length" << false;
    }

    void wholeLoopSavesTheBody()
    {
        QFETCH(QString, kind);
        QFETCH(bool, text);
        const std::string data = body(4'000'000 + 321, 5, text);
        std::string head = "HTTP/1.1 200 OK\r\nServer: loopback\r\n";
        std::string framed = data;
        std::string done = "Done.";
        if (kind.startsWith("chunked")) {
            // A false length beside the chunked coding: the file must still hold all 4000321
            // bytes, so the 17 has to be ignored.
            if (kind.endsWith("length"))
                head += "Content-Length: 17\r\n";
            // The body is not really gzip data, and the file is compared with the bytes as sent:
            // chunk framing is removed, but nothing is decompressed.
            head += "Transfer-Encoding: gzip , chunked\r\n\r\n";
            framed = chunked(data);
        } else if (kind == "close") {
            // Replaces the head begun above. With neither a length nor chunks, only the close
            // marks the end, so the final message states the size that was saved.
            head = "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n";
            done = "Done. The file holds " + std::to_string(data.size()) + " bytes.";
        } else {
            head += "content-length: \t" + std::to_string(data.size()) + " \t\r\n\r\n";
        }
        const std::string stream = head + framed;
        // The head and 500 bytes of framed body. When chunked, these are 10 bytes for chunk 0 with
        // its framing, 8 for the size line of chunk 1 and 482 of its 7920 data bytes, so the loop
        // takes over in the middle of a chunk.
        const std::string first = stream.substr(0, head.size() + 500);
        Script script =
            Script().waitForHeaderEnd().send(first).waitRelease().sendChunks(stream.substr(first.size()), 60000);
        if (kind == "close")
            script.close();
        open(std::move(script));
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        const std::string path = dir->file("out.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());
        // The rest is held back until the loop runs: its first Retrieve waits.
        QVERIFY(ui->tt->isActive());
        QVERIFY(form->session().receiving());
        server->release(0);
        waitLoopEnd();

        QCOMPARE(dialogs->messages, Strings{done});
        const std::string saved = TempDir::read(path);
        QCOMPARE(saved.size(), data.size());
        QVERIFY(saved == data);
        const ExchangeSession& session = form->session();
        // A complete body leaves no loop mode and no file name for a later append; compare
        // loopEndsWithAMessage, where the name stays.
        QCOMPARE(session.wholeMode(), 0);
        QCOMPARE(session.appendFileName(), ""s);
        // Progress counts body bytes, without size lines, extensions or trailer.
        QCOMPARE(ui->prog->progress(), static_cast<std::int32_t>(data.size()));
        // The box shows the last chunk, whatever the pace held back, and the
        // Response group paints again.
        QVERIFY(ui->GroupBox6->updatesEnabled());
        QCOMPARE(ui->rcved->text(), qs("Received: " + decimal(session.rcvLength()) + "B"));
        if (text || kind == "close")
            QVERIFY(ui->resp->text() == normalizeBreaks(session.lastChunk()));
    }

    // Each receive takes one piece: the framing is cut inside the size line,
    // between CR and LF, inside an extension and inside the trailer.
    void awkwardSplitsByHand()
    {
        // The first size line arrives as 0, 00 and 1a, which together make 0001a, or 26 bytes: the
        // alphabet. The second chunk's 5 bytes are CR LF CR LF CR, data that looks just like
        // framing. The file must end up with 31 bytes.
        const std::vector<std::string> pieces = {
            "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: chunked\r\n\r\n0",
            "00",
            "1a;name=\"va",
            "lue\"\r",
            "\nabcdefghijklmnopqrstuvwxy",
            "z\r",
            "\n5\r\n\r\n\r\n\r",
            "\r\n0\r\nExpi",
            "res: 0\r",
            "\n\r",
            "\n",
        };
        Script script = Script().waitForHeaderEnd();
        // A wait before each piece means one release() lets out exactly one piece.
        for (const std::string& p : pieces)
            script.waitRelease().send(p);
        open(std::move(script));
        const std::string path = dir->file("split.bin");
        std::size_t delivered = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            server->release(0);
            // waitDelivered takes the total sent on the connection, not the size of the latest
            // piece.
            delivered += pieces[i].size();
            QVERIFY(server->waitDelivered(0, delivered));
            retrieve();
            // Shows that the receive took this piece alone; if two were merged, the intended split
            // would go untested.
            QCOMPARE(form->session().rcvLength(), static_cast<std::int32_t>(pieces[i].size()));
            // The first piece creates the file and the later ones are appended to it, so the
            // decoder's place inside a size line or trailer must carry over from one write to the
            // next.
            if (i == 0) {
                dialogs->answerSave(path);
                ui->bsnew->click();
            } else {
                dialogs->answerOpen(path);
                ui->appnd->click();
            }
            QVERIFY(waitWritten());
            QVERIFY(dialogs->promptsSeen.empty());
            // The zero chunk comes in the eighth piece, yet the body counts as complete only with
            // the last LF, which ends the trailer.
            const std::string expected =
                i + 1 < pieces.size() ? "More content must be retrieved, then appended to this file." : "Done.";
            QCOMPARE(dialogs->messages, Strings{expected});
            dialogs->clear();
        }
        QCOMPARE(TempDir::read(path), "abcdefghijklmnopqrstuvwxyz\r\n\r\n\r"s);
    }

    // The server ends the body badly while the loop runs.
    void loopEndsWithAMessage_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("file");
        const std::string a(3000, 'a');
        // Hex 2000 announces 8192 bytes but 3000 come. The message counts from the start of the
        // body: 6 bytes of size line and 3000 of data make 3006.
        QTest::newRow("closed inside a chunk")
            << QByteArray::fromStdString("2000\r\n" + a) << true
            << "The connection was closed at byte 3006 of the chunked content, before its last chunk; the file "
               "holds 3000 bytes."
            << QByteArray::fromStdString(a);
        // Hex BB8 is 3000, so after a 5-byte size line and the data, the exclamation mark stands
        // at byte 3005, where CR is due. The server does not close here, so the loop must stop
        // because of the content itself.
        QTest::newRow("data longer than its size")
            << QByteArray::fromStdString("BB8\r\n" + a + "!\r\n0\r\n\r\n") << false
            << "The chunked content is invalid at byte 3005: a chunk's data is not followed by CR LF. The file holds "
               "3000 bytes."
            << QByteArray::fromStdString(a);
    }

    void loopEndsWithAMessage()
    {
        QFETCH(QByteArray, rest);
        QFETCH(bool, close);
        QFETCH(QString, message);
        QFETCH(QByteArray, file);
        const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        Script script = Script().waitForHeaderEnd().send(head).waitRelease().sendChunks(rest.toStdString(), 700);
        if (close)
            script.close();
        open(std::move(script));
        // Only the head has been let out so far, so all the body bytes reach the file through the
        // loop.
        QVERIFY(server->waitDelivered(0, head.size()));
        retrieve();
        server->release(0);
        const std::string path = dir->file("bad.bin");
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        waitLoopEnd();
        QCOMPARE(dialogs->messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(dialogs->messages[0]), message);
        QCOMPARE(lastMark(), 1);
        QCOMPARE(TempDir::read(path), file.toStdString());
        // After a failed loop the session still names the file, without its folder.
        QCOMPARE(form->session().appendFileName(), "bad.bin"s);
    }
};

BRACKENFOLD_QTEST_MAIN(ResponseFramingTest)
#include "response_framing_test.moc"
