/*
 * Drives the saving of a response body through the form's real buttons, with a loopback server as
 * the peer and scripted dialogs. To new creates a file from the chunk that holds the header,
 * Append adds a later chunk to it, and Whole runs both in a loop of receives paced by a timer.
 * They share the session's count of bytes still missing and the name of the file these belong to,
 * and many checks are about when those two change. Answers are queued before the click that needs
 * them, and the tests wait for a write to end before they read the file or the counters.
 */
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "read_only_folder.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/gauge.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;

namespace {

// Only the beginning of a header: response() adds the length line and the empty line that ends it.
const std::string kCrLfHead = "HTTP/1.1 200 OK\r\nServer: t\r\n";

// The announced length and the body are independent of each other. response(100, "abc") is a body
// with 97 bytes still to come, response(5, "hello+++") one with 3 bytes too many.
std::string response(std::int64_t contentLength, const std::string& body)
{
    return kCrLfHead + "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n" + body;
}

std::string pattern(std::size_t size, unsigned seed)
{
    // The bytes depend on their position, so a piece that is lost, doubled or swapped shows up in
    // a comparison. The first two terms alone would repeat every 256 bytes; i >> 7 shifts each
    // repetition. With seed 1, s[0] is 17 and s[256] is 19.
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
    return s;
}

using Strings = std::vector<std::string>;

} // namespace

// The form, its controls, the scripted dialogs, the folder and the peer come from the base class.
// Each test function, and each row of a data-driven one, runs between init() and cleanup() and so
// gets a newly opened form.
class ResponseBodyTest : public FormTestBase {
    Q_OBJECT

    void start()
    {
        QVERIFY(openForm(true));
        // Notices shown while the form opened are dropped, so that lastMark() speaks of the test's
        // own messages.
        notices.clear();
    }

    // The error mark of the last message shown: 1 marked, 0 not, -1 none came.
    int lastMark() const { return notices.empty() ? -1 : notices.back().error ? 1 : 0; }

    // To new of a chunk whose body is longer: leaves `missing` bytes to append.
    void toNewPartial(const std::string& path, const std::string& firstBody, std::int32_t contentLength)
    {
        // Puts the session into the state Append starts from: a file on disk, its name remembered
        // and a count above zero. A length of 45 with the body "abc" leaves 42.
        loadChunk(response(contentLength, firstBody));
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(form->session().bytesToAppend(), contentLength - static_cast<std::int32_t>(firstBody.size()));
        // The message about the missing bytes and the dialogs seen so far are forgotten, so
        // callers can compare the lists with just what follows.
        dialogs->clear();
        notices.clear();
    }

    // Whole over a chunk whose body is longer: To new writes it, then the
    // loop's first Retrieve waits for the peer's next piece.
    void wholePartial(const std::string& path, const std::string& firstBody, std::int32_t contentLength,
                      const std::string& pause = "0")
    {
        loadChunk(response(contentLength, firstBody));
        // Whole asks for the pause first and for the file after that; both answers must be waiting
        // before the click, which runs through the two dialogs.
        dialogs->answerPrompt(pause);
        dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());
        // The write is done and the loop goes on: the count holds the rest of the body, the timer
        // runs, the Whole button is hidden and a receive is open. Callers feed that receive with
        // peer->add().
        QCOMPARE(form->session().bytesToAppend(), contentLength - static_cast<std::int32_t>(firstBody.size()));
        QCOMPARE(form->session().wholeMode(), 1);
        QVERIFY(ui->tt->isActive());
        QVERIFY(!ui->whole->isVisible());
        QVERIFY(form->session().receiving());
        dialogs->clear();
        notices.clear();
    }

    // The Whole loop in its pause of ten minutes after one Append: the body
    // (100 bytes) holds "abcdefg" so far.
    void loopInPause(const std::string& path)
    {
        // The long pause keeps the loop from starting another receive during the test, so its
        // state between two steps can be looked at.
        wholePartial(path, "abc", 100, "600000");
        peer->add("defg");
        // 100 - 3 - 4 = 93 bytes are missing after the Append. The end of the write is awaited as
        // well, because the file is read right below.
        QTRY_VERIFY(form->session().bytesToAppend() == 93 && !form->session().writing());
        QVERIFY(ui->tt->isActive());
        // This tells the pause from a waiting Retrieve: the timer runs in both, but a receive is
        // open only in the latter.
        QVERIFY(!form->session().receiving());
        QCOMPARE(TempDir::read(path), "abcdefg"s);
        QVERIFY(dialogs->messages.empty());
    }

    // Retrieve ends the loop; a receive it started in the pause is stopped too.
    void stopLoop()
    {
        // The click takes the mode back to 0 at once, but the timer stops only at its next tick,
        // hence the wait.
        ui->retr->click();
        QCOMPARE(form->session().wholeMode(), 0);
        QTRY_VERIFY(!ui->tt->isActive());
        // If the loop was pausing, the click above has opened a receive of its own, and a second
        // click is needed to stop it. If the loop was receiving, the first click has stopped that
        // receive already.
        if (form->session().receiving())
            ui->retr->click();
        QVERIFY(wholeLoopEnded());
    }

    // The last receive failed: the server resets the connection.
    void failReceive()
    {
        // The reset is held back until release(), and the script is over before the receive
        // starts, so the receive meets a connection that is already reset. A failure gives a
        // length of -1, unlike the 0 of a connection closed in order.
        connectTo(LoopbackServer::Script().waitRelease().reset());
        server->release(0);
        QVERIFY(server->waitScriptDone(0));
        retrieve();
        QCOMPARE(form->session().rcvLength(), -1);
        QCOMPARE(dialogs->messages, Strings{"Socket error!"});
        // The socket error is part of the setup and must not count among the messages of the test.
        dialogs->clear();
        notices.clear();
    }

private slots:
    void init() { start(); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // ---- To new ---------------------------------------------------------

    // Whole runs To new in the loop's mode; a body that is complete ends it at once.
    void toNewWholeBodyInOneChunk()
    {
        // The save dialog is to propose the last part of the requested path, here data.bin.
        ui->file->setEditText(QStringLiteral("/dir/sub/data.bin"));
        loadChunk(response(5, "hello"));
        const std::string path = dir->file("data.bin");
        dialogs->answerPrompt("1000");
        dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());

        QCOMPARE(dialogs->savesSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->savesSeen[0].title, "Save response data:"s);
        QCOMPARE(dialogs->savesSeen[0].fileName, "data.bin"s);
        QCOMPARE(TempDir::read(path), "hello"s);
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(lastMark(), 1);
        // A complete body leaves nothing behind: mode and count are 0 and the file name is empty,
        // so no later Append is offered the rest of this body.
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), ""s);
        QCOMPARE(ui->prog->maxValue(), 5);
        QCOMPARE(ui->prog->progress(), 5);
        // After the save the folder is kept for the next dialog and the name is cleared.
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
        QCOMPARE(form->session().saveDialog().fileName, ""s);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(!form->session().receiving());
    }

    void toNewSurplusAndReplacedFile()
    {
        const std::string path = dir->file("out.bin");
        // Longer than the new body, so any old bytes left in the file would show after "hello".
        TempDir::write(path, "old content that must go");
        loadChunk(response(5, "hello+++"));
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(TempDir::read(path), "hello"s);
        // 8 bytes follow the header but 5 were announced. The 3 surplus bytes are reported and not
        // written.
        QCOMPARE(dialogs->messages, Strings{"There are 3 bytes left, the content is too long."});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().bytesToAppend(), 0);
    }

    // The header is read from the bytes received: after Clear has emptied the
    // box, To new still finds the body of the last chunk.
    void toNewAfterClearWritesTheBody()
    {
        loadChunk(response(5, "hello"));
        // Clear empties the box and the label of received bytes, but the chunk itself stays in the
        // session.
        ui->Button13->click();
        QCOMPARE(ui->resp->text(), ""s);
        QCOMPARE(ui->rcved->text(), QStringLiteral("Received: 0B"));
        const std::string path = dir->file("cleared.bin");
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->savesSeen.size(), std::size_t{1});
        QCOMPARE(TempDir::read(path), "hello"s);
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(ui->prog->progress(), 5);
    }

    // The file is emptied only by the open that writes the body: an open that
    // fails leaves the old file whole.
    void toNewThatCannotOpenKeepsTheOldFile()
    {
        const ReadOnlyFolder folder("out.bin", "old content");
        // File permissions do not hold back root, so under such a user the open would succeed and
        // the test would prove nothing.
        if (!folder.usable())
            QSKIP("no read-only folder can stop root here");
        const std::string path = folder.file("out.bin");
        loadChunk(response(5, "hello"));
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        QCOMPARE(TempDir::read(path), "old content"s);
    }

    void toNewBinaryBodyKeepsEveryByte()
    {
        // The s suffix keeps the zero bytes, where a plain C string would end at the first one.
        // The lone CR, the CR LF and the lone LF would be changed if the body took the way through
        // a text box that converts line breaks.
        const std::string body = "\0\r\n\r\xFF\0ab\n"s;
        loadChunk(response(static_cast<std::int64_t>(body.size()), body));
        const std::string path = dir->file("bin");
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(TempDir::read(path), body);
        QCOMPARE(dialogs->messages, Strings{"Done."});
    }

    void toNewBodyNotBegun()
    {
        // A path without a slash is proposed as it stands.
        ui->file->setEditText(QStringLiteral("plain-name"));
        loadChunk(response(100, ""));
        const std::string path = dir->file("part.bin");
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->savesSeen.at(0).fileName, "plain-name"s);
        QVERIFY(TempDir::exists(path));
        // The chunk ends with the header, yet the file is made, empty, so that Append has
        // something to add to. All 100 bytes remain to be fetched.
        QCOMPARE(TempDir::read(path), ""s);
        QCOMPARE(dialogs->messages, Strings{"100 more bytes must be retrieved, then appended to this file."});
        QCOMPARE(lastMark(), 0);
        QCOMPARE(form->session().bytesToAppend(), 100);
        // The name is remembered without its folder; the folder is kept by the save dialog.
        QCOMPARE(form->session().appendFileName(), "part.bin"s);
        QCOMPARE(ui->prog->maxValue(), 100);
        QCOMPARE(ui->prog->progress(), 0);
        // Retrieve is the next step for the user, so it gets the focus. The check waits because
        // the focus may arrive after the click has returned.
        QTRY_VERIFY(ui->retr->hasFocus());
    }

    // Whole's To new of a first part says nothing: the loop goes on at once.
    void toNewPartInTheWholeLoopSaysNothing()
    {
        loadChunk(response(1000, "abc"));
        dialogs->answerPrompt("1000");
        dialogs->answerSave(dir->file("loop.bin"));
        ui->whole->click();
        QVERIFY(waitWritten());
        // By hand the same state gives a message about 997 more bytes. In the loop a message would
        // stand in the way of the next receive.
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().wholeMode(), 1);
        QCOMPARE(form->session().bytesToAppend(), 997);
        QCOMPARE(TempDir::read(dir->file("loop.bin")), "abc"s);
        QCOMPARE(ui->prog->progress(), 3);
        QVERIFY(ui->tt->isActive());
        QVERIFY(form->session().receiving()); // the loop's Retrieve waits for the next piece
        stopLoop();
    }

    // A refusal keeps the counters of the body before; in the loop's mode
    // (Whole) it ends the loop before it begins.
    void toNewRefusals_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("failedReceive"); // the chunk is followed by a receive that fails
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const std::string& raw, bool failedReceive, const char* message) {
            // The size is passed along, so the array takes the whole string without looking for a
            // terminating zero.
            QTest::newRow(name) << QByteArray(raw.data(), static_cast<qsizetype>(raw.size())) << failedReceive
                                << QString::fromLatin1(message);
        };
        // The chunk breaks off inside a header line; the empty line that ends the header has not
        // arrived.
        row("header not whole", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServ", false, "Error in header!");
        row("no status line, no length", "Server: x\r\n\r\nabc", false,
            "Cannot save content (no Content-Length header or invalid)!");
        // The value has to be a number as a whole: 3x is not read as 3, although three bytes of
        // body follow.
        row("length not a number", "HTTP/1.1 200 OK\r\ncontent-length: 3x\r\n\r\nabc", false,
            "Cannot save content (no Content-Length header or invalid)!");
        row("empty box", "", false, "Cannot save content (no Content-Length header or invalid)!");
        // The length can be read here, but the start of the body is looked for by CR LF or CR line
        // ends, and this header has neither.
        row("lone LF header", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", false,
            "Cannot find where the content begins: the header's lines do not end with CR LF or CR alike!");
        // The CR bytes after the header must not be taken for its empty line, which would put the
        // start of the body in the wrong place.
        row("lone LF header, CR bytes in the body", "HTTP/1.1 200 OK\nContent-Length: 5\n\n\r\r\r\r\r", false,
            "Cannot find where the content begins: the header's lines do not end with CR LF or CR alike!");
        // The final LF is still to come. If the body began here, that LF would be written as its
        // first byte.
        row("chunk ends after the empty line's CR", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r", false,
            "Cannot find where the content begins: the chunk ends inside the line break after the header!");
        // The chunk is good by itself; it is refused because the receive after it failed.
        row("failed receive", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true,
            "The last receive failed, there is no chunk to save!");
    }

    void toNewRefusals()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, failedReceive);
        QFETCH(QString, message);
        // Leaves 45 - 3 = 42 bytes due for earlier.bin. Both refusals below have to leave this
        // count, the name and the file as they are.
        toNewPartial(dir->file("earlier.bin"), "abc", 45);
        loadChunk(raw.toStdString());
        if (failedReceive)
            failReceive();

        ui->bsnew->click();
        QCOMPARE(dialogs->messages, Strings{bytes(message)});
        QVERIFY(dialogs->savesSeen.empty());
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().bytesToAppend(), 42);
        QCOMPARE(form->session().appendFileName(), "earlier.bin"s);

        // The same chunk again, now by way of Whole: same message, and neither the mode nor the
        // timer is left on.
        dialogs->clear();
        notices.clear();
        dialogs->answerPrompt("1000");
        ui->whole->click();
        QCOMPARE(dialogs->messages, Strings{bytes(message)});
        QVERIFY(dialogs->savesSeen.empty());
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->session().bytesToAppend(), 42);
        QCOMPARE(form->session().appendFileName(), "earlier.bin"s);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(!form->session().writing());
        QCOMPARE(TempDir::read(dir->file("earlier.bin")), "abc"s);
    }

    // Whole's To new, its dialog cancelled: no loop.
    void toNewDialogCancelled()
    {
        ui->file->setEditText(QStringLiteral("/x/proposed.bin"));
        loadChunk(response(3, "abc"));
        dialogs->answerPrompt("1000");
        dialogs->cancelSave();
        ui->whole->click();
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().wholeMode(), 0);
        // A cancelled dialog leaves the proposed name in place, whereas a completed save clears
        // it.
        QCOMPARE(form->session().saveDialog().fileName, "proposed.bin"s);
        QVERIFY(!TempDir::exists(dir->file("proposed.bin")));
        QVERIFY(!form->session().writing());
        QVERIFY(!ui->tt->isActive());
    }

    void toNewUnwritableFile_data()
    {
        QTest::addColumn<int>("contentLength");
        QTest::addColumn<int>("bytesToAppend");
        QTest::addColumn<QString>("appendFileName");
        // A failed write changes no counter, whether the body would have been complete or not.
        QTest::newRow("body longer than the chunk") << 100 << 7 << "before.bin";
        QTest::newRow("chunk holds the whole body") << 3 << 7 << "before.bin";
    }

    // Whole's To new into a file that cannot be made.
    void toNewUnwritableFile()
    {
        QFETCH(int, contentLength);
        QFETCH(int, bytesToAppend);
        QFETCH(QString, appendFileName);
        // An earlier body with 10 - 3 = 7 bytes missing, so that a count changed by the failed
        // write would be noticed.
        toNewPartial(dir->file("before.bin"), "abc", 10);
        TempDir::write(dir->file("plain"), "x");
        const std::string path = dir->file("plain/body.bin"); // below a regular file: fails even for root
        loadChunk(response(contentLength, "abc"));
        dialogs->answerPrompt("1000");
        dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().bytesToAppend(), bytesToAppend);
        QCOMPARE(form->session().appendFileName(), bytes(appendFileName));
        QCOMPARE(form->session().wholeMode(), 0); // a loop must not go on without its file
        QVERIFY(!ui->tt->isActive());
        QVERIFY(!form->session().receiving());
        // The gauge has taken over the new length before the write failed, and the dialog its new
        // folder; the count and the name of the append file have not moved.
        QCOMPARE(ui->prog->maxValue(), contentLength);
        QCOMPARE(form->session().saveDialog().initialDir, dir->file("plain/"));
        QCOMPARE(form->session().saveDialog().fileName, ""s);
    }

    // To new does nothing while a receive is under way or the loop pauses.
    void toNewGuards()
    {
        loadChunk(response(3, "abc"));
        ui->retr->click(); // the peer sends nothing yet: the receive waits
        QVERIFY(form->session().receiving());
        ui->bsnew->click();
        QVERIFY(dialogs->savesSeen.empty());
        // Retrieve is a switch: a click while a receive is open stops it.
        ui->retr->click();
        QVERIFY(!form->session().receiving());

        loopInPause(dir->file("loop.bin"));
        ui->bsnew->click();
        QVERIFY(dialogs->savesSeen.empty());
        QVERIFY(dialogs->messages.empty());
        QVERIFY(!form->session().writing());
        QCOMPARE(TempDir::read(dir->file("loop.bin")), "abcdefg"s);
        stopLoop();
    }

    // ---- Append by hand ------------------------------------------------

    void appendByHandUntilDone()
    {
        // 2500 bytes in three pieces: 500 by To new, then 1000 and 1000 by Append. The file is
        // compared with the whole body at the end, which shows that the pieces join without a gap.
        const std::string body = pattern(2500, 1);
        const std::string path = dir->file("body.bin");
        toNewPartial(path, body.substr(0, 500), 2500);

        loadChunk(body.substr(500, 1000));
        dialogs->answerPrompt("2000");
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->promptsSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->promptsSeen[0].caption, "Brackenfold"s);
        QCOMPARE(dialogs->promptsSeen[0].label, "Append X bytes, X ="s);
        // The prompt offers the count To new left behind, 2500 - 500.
        QCOMPARE(dialogs->promptsSeen[0].initial, "2000"s);
        QCOMPARE(dialogs->opensSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->opensSeen[0].title, "Append response data to file:"s);
        // The open dialog is led back to the same file: the folder comes from the save before and
        // the name from the session.
        QCOMPARE(dialogs->opensSeen[0].initialDir, dir->path());
        QCOMPARE(dialogs->opensSeen[0].fileName, "body.bin"s);
        QCOMPARE(dialogs->messages, Strings{"1000 more bytes must be retrieved, then appended to this file."});
        QCOMPARE(lastMark(), 0);
        QCOMPARE(form->session().bytesToAppend(), 1000);
        // The gauge shows the body's bytes in the file so far, 500 + 1000, and not those of the
        // last chunk.
        QCOMPARE(ui->prog->progress(), 1500);
        QCOMPARE(form->session().openDialog().fileName, ""s);
        QTRY_VERIFY(ui->retr->hasFocus());

        dialogs->clear();
        loadChunk(body.substr(1500));
        // The count is now 1000, the same as the chunk, so this Append completes the body and
        // clears count and name.
        dialogs->answerPrompt("1000");
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(TempDir::read(path), body);
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), ""s);
        QCOMPARE(ui->prog->progress(), 2500);
    }

    void appendByHandSurplusWritesOnlyTheBody()
    {
        const std::string body = pattern(800, 2);
        const std::string path = dir->file("body.bin");
        toNewPartial(path, body.substr(0, 300), 800);
        // The chunk holds the 500 bytes still due and 13 bytes that belong to what comes after.
        // The file must end where the body ends.
        loadChunk(body.substr(300) + "NEXT RESPONSE");
        dialogs->answerPrompt("500");
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"There are 13 bytes left, the content is too long."});
        QCOMPARE(TempDir::read(path), body);
        QCOMPARE(form->session().bytesToAppend(), 0);
    }

    void appendTypedCount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("message");
        // The typed number replaces the count of 50 if all of it is digits. 4 then means that 4 of
        // the chunk's 10 bytes are written and 6 are left over.
        QTest::newRow("smaller count completes") << "4" << 4 << "There are 6 bytes left, the content is too long.";
        // An answer that is not a number leaves the count at 50. The whole chunk is written and 40
        // bytes remain.
        QTest::newRow("not a number keeps 50")
            << "4x" << 10 << "40 more bytes must be retrieved, then appended to this file.";
        QTest::newRow("blank keeps 50") << " 4" << 10 << "40 more bytes must be retrieved, then appended to this file.";
        // Zero is a valid count: nothing is written and all 10 bytes of the chunk are surplus.
        QTest::newRow("zero writes nothing") << "0" << 0 << "There are 10 bytes left, the content is too long.";
    }

    void appendTypedCount()
    {
        QFETCH(QString, typed);
        QFETCH(int, written);
        QFETCH(QString, message);
        const std::string path = dir->file("t.bin");
        // An empty first body, so the file holds nothing but what Append writes.
        toNewPartial(path, "", 50);
        loadChunk("0123456789");
        dialogs->answerPrompt(bytes(typed));
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{bytes(message)});
        QCOMPARE(TempDir::read(path), std::string("0123456789").substr(0, static_cast<std::size_t>(written)));
    }

    void appendZeroWithEmptyChunkIsDone()
    {
        const std::string path = dir->file("e.bin");
        TempDir::write(path, "kept");
        loadChunk(""); // the peer closed: 0 bytes
        // 0 bytes is a chunk, if an empty one, and may be appended; -1 would be a failed receive
        // and be refused.
        QCOMPARE(form->session().rcvLength(), 0);
        dialogs->answerPrompt("0");
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
        // Nothing due and nothing received leaves no surplus and no rest, hence the plain message
        // and an untouched file.
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(TempDir::read(path), "kept"s);
    }

    void appendRefusals_data()
    {
        QTest::addColumn<bool>("failedReceive"); // the chunk is followed by a receive that fails
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("prompted");
        // The two refusals come at different points: a negative count can be refused only after
        // the prompt, a failed receive before it. Neither gets as far as the open dialog.
        QTest::newRow("negative count") << false << "-5"
                                        << "The number of bytes to append cannot be negative!" << true;
        QTest::newRow("failed receive") << true << ""
                                        << "The last receive failed, there is no chunk to append!" << false;
    }

    void appendRefusals()
    {
        QFETCH(bool, failedReceive);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, prompted);
        const std::string path = dir->file("r.bin");
        toNewPartial(path, "abc", 50);
        loadChunk("0123456789");
        if (failedReceive)
            failReceive();
        if (prompted)
            dialogs->answerPrompt(bytes(typed));
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{bytes(message)});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(dialogs->promptsSeen.size(), std::size_t{prompted ? 1u : 0u});
        QVERIFY(dialogs->opensSeen.empty());
        QCOMPARE(TempDir::read(path), "abc"s);
        // 50 - 3. The typed -5 has not been taken over as the count.
        QCOMPARE(form->session().bytesToAppend(), 47);
        QCOMPARE(form->session().appendFileName(), "r.bin"s);
    }

    void appendCancels()
    {
        const std::string path = dir->file("c.bin");
        toNewPartial(path, "abc", 50);
        loadChunk("0123456789");
        // An answer without a value stands for a cancelled prompt: no file is asked for and the
        // count stays at 50 - 3 = 47.
        dialogs->answerPrompt(std::nullopt);
        ui->appnd->click();
        QVERIFY(dialogs->opensSeen.empty());
        QCOMPARE(form->session().bytesToAppend(), 47);

        // Another number than the 47 offered, so it can be seen that the count changes at the
        // prompt and is not put back when the file dialog is cancelled.
        dialogs->answerPrompt("30");
        dialogs->cancelOpen();
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(form->session().bytesToAppend(), 30); // the count taken before the dialog stays
        QCOMPARE(form->session().openDialog().fileName, "c.bin"s);
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(TempDir::read(path), "abc"s);
    }

    void appendUnwritableKeepsCounters()
    {
        TempDir::write(dir->file("plain"), "x");
        toNewPartial(dir->file("a.bin"), "abc", 50);
        loadChunk("0123456789");
        dialogs->answerPrompt("47");
        // A path below a regular file cannot be opened, whatever the user's rights.
        dialogs->answerOpen(dir->file("plain/a.bin"));
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        // The 47 bytes are still due, so the user can try again with another file.
        QCOMPARE(form->session().bytesToAppend(), 47);
        QCOMPARE(form->session().appendFileName(), "a.bin"s);
    }

    // Append does nothing while a receive is under way; Append and Whole do
    // nothing while the loop pauses.
    void appendGuards()
    {
        toNewPartial(dir->file("g.bin"), "abc", 50);
        loadChunk("0123456789");
        ui->retr->click(); // the peer sends nothing yet: the receive waits
        QVERIFY(form->session().receiving());
        ui->appnd->click();
        QVERIFY(dialogs->promptsSeen.empty());
        ui->retr->click();
        QVERIFY(!form->session().receiving());
        QCOMPARE(TempDir::read(dir->file("g.bin")), "abc"s);

        loopInPause(dir->file("loop.bin"));
        ui->appnd->click();
        // Whole is hidden during the loop, but click() acts on a hidden button as long as it is
        // enabled, so the form itself has to ignore the call.
        ui->whole->click();
        QVERIFY(dialogs->promptsSeen.empty());
        QVERIFY(dialogs->savesSeen.empty());
        QVERIFY(!form->session().writing());
        QCOMPARE(TempDir::read(dir->file("loop.bin")), "abcdefg"s);
        stopLoop();
    }

    // ---- Whole: the starts and the loop's steps --------------------------

    void wholeFirstChunkHoldsTheBody()
    {
        // The default pause, which the prompt offers; the answer 0 replaces it for the rest of the
        // session.
        QCOMPARE(form->session().autoWait(), 1000);
        loadChunk(response(4, "body"));
        dialogs->answerPrompt("0");
        dialogs->answerSave(dir->file("w.bin"));
        ui->whole->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->promptsSeen.at(0).caption, "Brackenfold"s);
        QCOMPARE(dialogs->promptsSeen.at(0).label, "Time between retrieving chunks [ms]:"s);
        QCOMPARE(dialogs->promptsSeen.at(0).initial, "1000"s);
        QCOMPARE(form->session().autoWait(), 0);
        QCOMPARE(dialogs->messages, Strings{"Done."});
        // The chunk holds all 4 bytes, so To new ends the loop before a receive is needed, and the
        // button is visible again.
        QCOMPARE(TempDir::read(dir->file("w.bin")), "body"s);
        QCOMPARE(form->session().wholeMode(), 0);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
    }

    void wholeDoesNotStart_data()
    {
        QTest::addColumn<QString>("case_");
        // The rows follow the order in which Whole can stop: at its prompt, at the check of the
        // header, at the save dialog and at the write. Each must leave the form as if no loop had
        // been started.
        QTest::newRow("prompt cancelled") << "prompt";
        QTest::newRow("no header") << "header";
        QTest::newRow("dialog cancelled") << "dialog";
        QTest::newRow("first write fails") << "write";
    }

    void wholeDoesNotStart()
    {
        QFETCH(QString, case_);
        loadChunk(case_ == "header" ? "just body bytes" : response(100, "abc"));
        if (case_ == "prompt") {
            dialogs->answerPrompt(std::nullopt);
        } else {
            dialogs->answerPrompt("x"); // not a number: the pause stays
            if (case_ == "dialog")
                dialogs->cancelSave();
            if (case_ == "write") {
                TempDir::write(dir->file("plain"), "x");
                dialogs->answerSave(dir->file("plain/w.bin"));
            }
        }
        ui->whole->click();
        QVERIFY(waitWritten());
        // Holds for each row: neither a cancelled prompt nor an answer that is no number changes
        // the pause.
        QCOMPARE(form->session().autoWait(), 1000);
        QCOMPARE(form->session().wholeMode(), 0);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QVERIFY(!form->session().receiving());
        if (case_ == "prompt")
            QVERIFY(dialogs->savesSeen.empty());
        if (case_ == "header")
            QCOMPARE(dialogs->messages, Strings{"Error in header!"});
        if (case_ == "write")
            QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
    }

    // A loop stopped by Retrieve ends at the next tick: the count is dropped,
    // the file's name stays.
    void tickEndsAStoppedLoop()
    {
        wholePartial(dir->file("body.bin"), "abc", 503);
        QCOMPARE(form->session().bytesToAppend(), 500);
        QCOMPARE(form->session().appendFileName(), "body.bin"s);
        ui->retr->click(); // stops the loop's receive
        QCOMPARE(form->session().wholeMode(), 0);
        QVERIFY(!form->session().receiving());
        // The mode is off at once, but the tidying up is left to the tick: it stops the timer,
        // shows the button and sets the count to 0.
        QTRY_VERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), "body.bin"s);
        QVERIFY(dialogs->messages.empty());
    }

    // While the loop's Retrieve waits, its ticks change nothing.
    void tickWaitsWhileReceiving()
    {
        wholePartial(dir->file("wait.bin"), "abc", 503);
        int ticks = 0;
        const auto counting = connect(ui->tt, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // Three ticks pass during one open receive, so the checks below cover a tick that comes
        // again and not just the first one.
        QVERIFY(QTest::qWaitFor([&ticks] { return ticks >= 3; }));
        disconnect(counting);
        QVERIFY(ui->tt->isActive());
        QVERIFY(!ui->whole->isVisible());
        QVERIFY(form->session().receiving());
        QCOMPARE(form->session().wholeMode(), 1);
        QCOMPARE(form->session().bytesToAppend(), 500);
        QCOMPARE(TempDir::read(dir->file("wait.bin")), "abc"s);
        QVERIFY(dialogs->messages.empty());
        stopLoop();
    }

    void tickCompletesTheBody()
    {
        const std::string path = dir->file("t.bin");
        wholePartial(path, "abc", 8);
        // Exactly the 8 - 3 = 5 bytes that are missing.
        peer->add("defgh");
        QTRY_VERIFY(wholeLoopEnded());
        // The loop's Append takes count and file from the session, so it asks for neither.
        QVERIFY(dialogs->promptsSeen.empty());
        QVERIFY(dialogs->opensSeen.empty());
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(TempDir::read(path), "abcdefgh"s);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QCOMPARE(form->session().wholeMode(), 0);
    }

    // The loop's Append cannot open its file (its folder became a plain file
    // meanwhile): the loop ends without a further Retrieve.
    void tickWithFailedWriteEndsTheLoop()
    {
        const std::string folder = dir->file("gone/");
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        wholePartial(folder + "gone.bin", "abc", 103);
        QCOMPARE(form->session().appendFileName(), "gone.bin"s);
        QCOMPARE(form->session().bytesToAppend(), 100);
        // The folder goes only after the first write has succeeded, so it is the loop's own Append
        // that fails and not To new. A plain file of the same name takes its place, so the path
        // cannot be opened even by root.
        QVERIFY(QDir(QString::fromStdString(folder)).removeRecursively());
        TempDir::write(dir->file("gone"), "x");
        peer->add("0123456789");
        QTRY_VERIFY(wholeLoopEnded());
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        QCOMPARE(form->session().wholeMode(), 0);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QVERIFY(!form->session().receiving()); // no further Retrieve
    }

    void tickAfterClosedConnectionEndsTheLoop()
    {
        const std::string path = dir->file("short.bin");
        wholePartial(path, "abc", 100);
        peer->add(""); // the server closes: the loop's Retrieve gives 0 bytes
        QTRY_VERIFY(wholeLoopEnded());
        // 100 - 3 = 97. An empty chunk in the loop means that no more will come, so the loop
        // reports what is lacking instead of receiving again.
        QCOMPARE(dialogs->messages, Strings{"The connection was closed; the file lacks 97 bytes."});
        QCOMPARE(lastMark(), 1);
        QCOMPARE(form->session().wholeMode(), 0);
        QVERIFY(!form->session().receiving());
        // As with a loop stopped by hand, the count is dropped and the name stays; the part
        // already written is kept on disk.
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), "short.bin"s);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QCOMPARE(TempDir::read(path), "abc"s);
    }
};

// The class lives in a .cpp file, so the code moc generates for its Q_OBJECT has to follow its
// definition.
BRACKENFOLD_QTEST_MAIN(ResponseBodyTest)
#include "response_body_test.moc"
