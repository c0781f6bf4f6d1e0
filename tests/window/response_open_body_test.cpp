#include <QtTest>

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/gauge.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;

namespace {

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kCloseHead = "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n";

} // namespace

// To new, Append and the Whole loop's step on bodies without a length:
// chunked and close-delimited, and headers that frame the body in other ways.
class ResponseOpenBodyTest : public FormTestBase {
    Q_OBJECT

    // The error mark of the last message shown: 1 marked, 0 not, -1 none came.
    int lastMark() const { return notices.empty() ? -1 : notices.back().error ? 1 : 0; }

    // To new of a first chunk whose body goes on.
    void toNewOpen(const std::string& path, const std::string& raw)
    {
        loadChunk(raw);
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(form->session().appendFileName(), path.substr(path.rfind('/') + 1));
        dialogs->clear();
        notices.clear();
    }

    // Whole over a first chunk whose body goes on: To new writes it, then the
    // loop's first Retrieve waits for the peer's next piece.
    void wholeOpen(const std::string& path, const std::string& raw)
    {
        loadChunk(raw);
        dialogs->answerPrompt("0");
        dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());
        QCOMPARE(form->session().appendFileName(), path.substr(path.rfind('/') + 1));
        QCOMPARE(form->session().wholeMode(), 1);
        QVERIFY(form->session().receiving());
        QVERIFY(dialogs->messages.empty());
        dialogs->clear();
        notices.clear();
    }

    // One manual Append of a chunk: no count prompt, the open dialog as usual.
    void appendByHand(const std::string& path, const std::string& raw)
    {
        loadChunk(raw);
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
        QVERIFY(dialogs->promptsSeen.empty());
        QCOMPARE(dialogs->opensSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->opensSeen[0].fileName, path.substr(path.rfind('/') + 1));
    }

private slots:
    void init()
    {
        QVERIFY(openForm(true));
        notices.clear();
    }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // The header alone decides how the first chunk's body is read. Whole runs
    // To new in the loop's mode: each of these ends it before it begins.
    void toNewFraming_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const std::string& raw, const std::string& file, const char* message) {
            QTest::newRow(name) << QByteArray::fromStdString(raw) << QByteArray::fromStdString(file)
                                << QString::fromLatin1(message);
        };
        row("content-length in small letters", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", "hello", "Done.");
        row("blanks and tabs around the length", "HTTP/1.1 200 OK\r\nContent-Length:\t 5 \t\r\n\r\nhelloXY", "hello",
            "There are 2 bytes left, the content is too long.");
        row("length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", "",
            "Cannot save content (no Content-Length header or invalid)!");
        row("lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", "",
            "Cannot save content (no Content-Length header or invalid)!");
        row("whole chunked body", kChunkedHead + "5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nT: 1\r\n\r\n", "hello world",
            "Done.");
        row("chunked wins over a length",
            "HTTP/1.1 200 OK\r\nContent-Length: 3\r\ntransfer-encoding: Chunked\r\n\r\n"
            "5\r\nhello\r\n0\r\n\r\n",
            "hello", "Done.");
        row("chunked, then the next response", kChunkedHead + "2\r\nhi\r\n0\r\n\r\nHTTP/1.1", "hi",
            "There are 8 bytes left, the content is too long.");
        row("chunked framing broken", kChunkedHead + "5\r\nhelloX\r\n", "hello",
            "The chunked content is invalid at byte 8: a chunk's data is not followed by CR LF. The file holds 5 "
            "bytes.");
        row("no content", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", "", "Done.");
    }

    void toNewFraming()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        loadChunk(raw.toStdString());
        const std::string path = dir->file("f.bin");
        const bool refused = message.startsWith("Cannot save");
        dialogs->answerPrompt("1000");
        if (!refused)
            dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{message.toStdString()});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->session().bytesToAppend(), 0);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(!form->session().receiving());
        if (refused) {
            QVERIFY(!TempDir::exists(path));
            return;
        }
        QCOMPARE(TempDir::read(path), file.toStdString());
        // A body cut by broken framing keeps its file named for a look; a finished one does not.
        QCOMPARE(form->session().appendFileName(), message.startsWith("The chunked") ? "f.bin"s : ""s);
    }

    // Chunk by chunk by hand: no count is asked, the framing may be cut anywhere.
    void chunkedByHand()
    {
        const std::string path = dir->file("c.bin");
        ui->file->setEditText(QStringLiteral("/x/c.bin"));
        loadChunk(kChunkedHead + "0000A;ext=\"a\"\r\n01234");
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"More content must be retrieved, then appended to this file."});
        QCOMPARE(lastMark(), 0);
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), "c.bin"s);
        QVERIFY(!ui->prog->totalKnown());
        QCOMPARE(ui->prog->progress(), 5);
        QTRY_VERIFY(ui->retr->hasFocus());
        dialogs->clear();

        for (const char* piece : {"56789\r", "\n1", "a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrai", "ler: x\r"}) {
            appendByHand(path, piece);
            QCOMPARE(dialogs->messages, Strings{"More content must be retrieved, then appended to this file."});
            dialogs->clear();
        }
        QCOMPARE(TempDir::read(path), "0123456789abcdefghijklmnopqrstuvwxyz"s);
        QCOMPARE(ui->prog->progress(), 36);
        appendByHand(path, "\n\r\n");
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().appendFileName(), ""s);
        QCOMPARE(TempDir::read(path), "0123456789abcdefghijklmnopqrstuvwxyz"s);

        // The body is complete: Append asks for a count again.
        dialogs->clear();
        loadChunk("more");
        dialogs->answerPrompt(std::nullopt);
        ui->appnd->click();
        QCOMPARE(dialogs->promptsSeen.size(), std::size_t{1});
    }

    // To new makes the file anew: a longer file of that name keeps none of its bytes.
    void toNewStartsAnExistingFileAnew()
    {
        const std::string path = dir->file("n.bin");
        TempDir::write(path, std::string(5000, 'o'));
        toNewOpen(path, kChunkedHead + "8\r\nabcd");
        QCOMPARE(TempDir::read(path), "abcd"s);
        appendByHand(path, "efgh\r\n0\r\n\r\n");
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(TempDir::read(path), "abcdefgh"s);
    }

    void closeDelimitedByHand()
    {
        const std::string path = dir->file("u.bin");
        toNewOpen(path, kCloseHead + "first ");
        QCOMPARE(TempDir::read(path), "first "s);
        appendByHand(path, "second");
        QCOMPARE(dialogs->messages, Strings{"More content must be retrieved, then appended to this file."});
        dialogs->clear();
        appendByHand(path, ""); // the server closed
        QCOMPARE(dialogs->messages, Strings{"Done. The file holds 12 bytes."});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().appendFileName(), ""s);
        QCOMPARE(TempDir::read(path), "first second"s);
    }

    void chunkedEndsBadly_data()
    {
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("closed inside a chunk")
            << QByteArray()
            << "The connection was closed at byte 6 of the chunked content, before its last chunk; the "
               "file holds 3 bytes."
            << QByteArray("abc");
        QTest::newRow("size that overflows")
            << QByteArray("de\r\n10000000000000000\r\n")
            << "The chunked content is invalid at byte 26: the chunk size is too large. The file holds 5 bytes."
            << QByteArray("abcde");
        QTest::newRow("negative size")
            << QByteArray("de\r\n-1\r\n")
            << "The chunked content is invalid at byte 10: a chunk size must begin with a hexadecimal digit. The file "
               "holds 5 bytes."
            << QByteArray("abcde");
    }

    void chunkedEndsBadly()
    {
        QFETCH(QByteArray, next);
        QFETCH(QString, message);
        QFETCH(QByteArray, file);
        const std::string path = dir->file("b.bin");
        wholeOpen(path, kChunkedHead + "5\r\nabc");
        peer->add(next.toStdString()); // the loop's Append: neither prompt nor dialog
        QTRY_VERIFY(wholeLoopEnded());
        QVERIFY(dialogs->promptsSeen.empty());
        QVERIFY(dialogs->opensSeen.empty());
        QCOMPARE(dialogs->messages, Strings{message.toStdString()});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->session().appendFileName(), "b.bin"s);
        QCOMPARE(TempDir::read(path), file.toStdString());
        // Nothing is left to continue: Append asks for a count again.
        dialogs->clear();
        dialogs->answerPrompt(std::nullopt);
        ui->appnd->click();
        QCOMPARE(dialogs->promptsSeen.size(), std::size_t{1});
    }

    // A write that fails keeps the framing where it was: the same chunk can be appended again.
    void failedWriteKeepsTheFraming()
    {
        const std::string path = dir->file("w.bin");
        toNewOpen(path, kChunkedHead + "8\r\nabcd");
        TempDir::write(dir->file("plain"), "x");
        loadChunk("efgh\r\n0\r\n\r\n");
        dialogs->answerOpen(dir->file("plain/w.bin"));
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        dialogs->clear();
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(TempDir::read(path), "abcdefgh"s);
    }

    // The loop's step appends, then pauses on a timer: the window answers,
    // To new, Append and Whole are ignored, and Retrieve ends the loop. A
    // server whose connection fails at the end gives the chunks.
    void pauseKeepsTheWindowAnswering()
    {
        const std::string path = dir->file("p.bin");
        const std::string first = kCloseHead + "one ";
        connectTo(LoopbackServer::Script().send(first).waitRelease().send("two ").waitRelease().reset());
        QVERIFY(server->waitDelivered(0, first.size()));
        retrieve();
        dialogs->answerPrompt("600000");
        dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());
        QCOMPARE(TempDir::read(path), "one "s);
        QVERIFY(form->session().receiving()); // the loop's Retrieve waits for the next chunk
        server->release(0);
        QTRY_VERIFY(!form->session().receiving() && !form->session().writing() && TempDir::read(path) == "one two ");
        QVERIFY(ui->tt->isActive());
        QCOMPARE(form->session().autoWait(), 600000);
        dialogs->clear();
        bool answered = false;
        QTimer::singleShot(0, form.get(), [&] { answered = true; });
        QTRY_VERIFY(answered);

        ui->bsnew->click();
        ui->appnd->click();
        ui->whole->click();
        QVERIFY(dialogs->promptsSeen.empty());
        QVERIFY(dialogs->savesSeen.empty());
        QVERIFY(!form->session().writing());
        QCOMPARE(TempDir::read(path), "one two "s);
        // Ticks during the pause do nothing either.
        int ticks = 0;
        const auto counting = connect(ui->tt, &QTimer::timeout, this, [&ticks] { ++ticks; });
        QVERIFY(QTest::qWaitFor([&ticks] { return ticks >= 2; }));
        disconnect(counting);
        QVERIFY(!form->session().receiving());
        QCOMPARE(TempDir::read(path), "one two "s);
        QVERIFY(!ui->whole->isVisible());

        server->release(0); // the server resets the connection
        QVERIFY(server->waitScriptDone(0));
        ui->retr->click(); // the receive fails
        QCOMPARE(form->session().wholeMode(), 0);
        QTRY_VERIFY(!ui->tt->isActive() && ui->whole->isVisible());
        QTRY_VERIFY(!form->session().receiving());
        QCOMPARE(TempDir::read(path), "one two "s);
        QCOMPARE(dialogs->messages.size(), std::size_t{1});
        QCOMPARE(dialogs->messages[0].substr(0, 13), "Socket error!"s);
    }
};

BRACKENFOLD_QTEST_MAIN(ResponseOpenBodyTest)
#include "response_open_body_test.moc"
