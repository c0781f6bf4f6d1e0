#include <QtTest>

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "form_test_base.h"
#include "qt_test_main.h"
#include "read_only_folder.h"
#include "response/shown_chunk.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/gauge.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;

namespace {

const std::string kCrLfHead = "HTTP/1.1 200 OK\r\nServer: t\r\n";

std::string response(std::int64_t contentLength, const std::string& body)
{
    return kCrLfHead + "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n" + body;
}

// Puts a chunk in place as a Retrieve leaves it: the raw bytes in the buffer,
// the text up to the first zero byte in the box, then the mark line.
void putChunk(TForm1& form, const std::string& raw)
{
    ProgramState& st = form.state();
    QVERIFY(raw.size() < st.rcvBuffer.size());
    std::memcpy(st.rcvBuffer.data(), raw.data(), raw.size());
    st.rcvBuffer[raw.size()] = '\0';
    st.rcvLength = static_cast<std::int32_t>(raw.size());
    form.resp->setText(shownChunkText(raw));
}

std::string pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
    return s;
}

using Strings = std::vector<std::string>;

} // namespace

class ResponseBodyTest : public FormTestBase {
    Q_OBJECT

    void start()
    {
        QVERIFY(openForm(true));
        form->state().errorShown = 0;
    }

    // To new of a chunk whose body is longer: leaves `missing` bytes to append.
    void toNewPartial(const std::string& path, const std::string& firstBody, std::int32_t contentLength)
    {
        putChunk(*form, response(contentLength, firstBody));
        dialogs->answerSave(path);
        ui->bsnew->click();
        QCOMPARE(form->session().bytesToAppend(), contentLength - static_cast<std::int32_t>(firstBody.size()));
        dialogs->clear();
        form->state().errorShown = 0;
    }

private slots:
    void init() { start(); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // ---- To new ---------------------------------------------------------

    void toNewWholeBodyInOneChunk()
    {
        ui->file->setEditText(QStringLiteral("/dir/sub/data.bin"));
        putChunk(*form, response(5, "hello"));
        form->state().wholeMode = 1;
        const std::string path = dir->file("data.bin");
        dialogs->answerSave(path);
        ui->bsnew->click();

        QCOMPARE(dialogs->savesSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->savesSeen[0].title, "Save response data:"s);
        QCOMPARE(dialogs->savesSeen[0].fileName, "data.bin"s);
        QCOMPARE(TempDir::read(path), "hello"s);
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(form->state().errorShown, 1);
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), ""s);
        QCOMPARE(ui->prog->maxValue(), 5);
        QCOMPARE(ui->prog->progress(), 5);
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
        QCOMPARE(form->session().saveDialog().fileName, ""s);
    }

    void toNewSurplusAndReplacedFile()
    {
        const std::string path = dir->file("out.bin");
        TempDir::write(path, "old content that must go");
        putChunk(*form, response(5, "hello+++"));
        dialogs->answerSave(path);
        ui->bsnew->click();
        QCOMPARE(TempDir::read(path), "hello"s);
        QCOMPARE(dialogs->messages, Strings{"There are 3 bytes left, the content is too long."});
        QCOMPARE(form->state().errorShown, 1);
        QCOMPARE(form->session().bytesToAppend(), 0);
    }

    // The file is emptied only by the open that writes the body: an open that
    // fails leaves the old file whole.
    void toNewThatCannotOpenKeepsTheOldFile()
    {
        const ReadOnlyFolder folder("out.bin", "old content");
        if (!folder.usable())
            QSKIP("no read-only folder can stop root here");
        const std::string path = folder.file("out.bin");
        putChunk(*form, response(5, "hello"));
        dialogs->answerSave(path);
        ui->bsnew->click();
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        QCOMPARE(TempDir::read(path), "old content"s);
    }

    void toNewBinaryBodyKeepsEveryByte()
    {
        const std::string body = "\0\r\n\r\xFF\0ab\n"s;
        putChunk(*form, response(static_cast<std::int64_t>(body.size()), body));
        const std::string path = dir->file("bin");
        dialogs->answerSave(path);
        ui->bsnew->click();
        QCOMPARE(TempDir::read(path), body);
        QCOMPARE(dialogs->messages, Strings{"Done."});
    }

    void toNewBodyNotBegun()
    {
        ui->file->setEditText(QStringLiteral("plain-name"));
        putChunk(*form, response(100, ""));
        const std::string path = dir->file("part.bin");
        dialogs->answerSave(path);
        ui->bsnew->click();
        QCOMPARE(dialogs->savesSeen.at(0).fileName, "plain-name"s);
        QVERIFY(TempDir::exists(path));
        QCOMPARE(TempDir::read(path), ""s);
        QCOMPARE(dialogs->messages, Strings{"100 more bytes must be retrieved, then appended to this file."});
        QCOMPARE(form->state().errorShown, 0);
        QCOMPARE(form->session().bytesToAppend(), 100);
        QCOMPARE(form->session().appendFileName(), "part.bin"s);
        QCOMPARE(ui->prog->maxValue(), 100);
        QCOMPARE(ui->prog->progress(), 0);
        QTRY_VERIFY(ui->retr->hasFocus());
    }

    void toNewPartInTheWholeLoopSaysNothing()
    {
        form->state().wholeMode = 1;
        putChunk(*form, response(1000, "abc"));
        dialogs->answerSave(dir->file("loop.bin"));
        ui->bsnew->click();
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().wholeMode(), 1);
        QCOMPARE(form->session().bytesToAppend(), 997);
        QCOMPARE(TempDir::read(dir->file("loop.bin")), "abc"s);
        QCOMPARE(ui->prog->progress(), 3);
    }

    void toNewRefusals_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("rcvLength"); // -2: the raw chunk's own size
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const std::string& raw, int rcvLength, const char* message) {
            QTest::newRow(name) << QByteArray(raw.data(), static_cast<qsizetype>(raw.size())) << rcvLength
                                << QString::fromLatin1(message);
        };
        row("header not whole", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServ", -2, "Error in header!");
        row("no status line, no length", "Server: x\r\n\r\nabc", -2,
            "Cannot save content (no Content-Length header or invalid)!");
        row("length not a number", "HTTP/1.1 200 OK\r\ncontent-length: 3x\r\n\r\nabc", -2,
            "Cannot save content (no Content-Length header or invalid)!");
        row("empty box", "", -2, "Cannot save content (no Content-Length header or invalid)!");
        row("lone LF header", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", -2,
            "Cannot find where the content begins: the header's lines do not end with CR LF or CR alike!");
        row("lone LF header, CR bytes in the body", "HTTP/1.1 200 OK\nContent-Length: 5\n\n\r\r\r\r\r", -2,
            "Cannot find where the content begins: the header's lines do not end with CR LF or CR alike!");
        row("chunk ends after the empty line's CR", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r", -2,
            "Cannot find where the content begins: the chunk ends inside the line break after the header!");
        row("failed receive", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", -1,
            "The last receive failed, there is no chunk to save!");
    }

    void toNewRefusals()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, rcvLength);
        QFETCH(QString, message);
        putChunk(*form, raw.toStdString());
        if (rcvLength != -2)
            form->state().rcvLength = rcvLength;
        ProgramState& st = form->state();
        st.wholeMode = 1;
        st.bytesToAppend = 42;
        st.appendFileName = "earlier.bin";
        ui->bsnew->click();
        QCOMPARE(dialogs->messages, Strings{bytes(message)});
        QVERIFY(dialogs->savesSeen.empty());
        QCOMPARE(st.errorShown, 1);
        QCOMPARE(st.wholeMode, 0);
        QCOMPARE(st.bytesToAppend, 42);
        QCOMPARE(st.appendFileName, "earlier.bin"s);
    }

    void toNewDialogCancelled()
    {
        ui->file->setEditText(QStringLiteral("/x/proposed.bin"));
        putChunk(*form, response(3, "abc"));
        form->state().wholeMode = 1;
        dialogs->cancelSave();
        ui->bsnew->click();
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->session().saveDialog().fileName, "proposed.bin"s);
        QVERIFY(!TempDir::exists(dir->file("proposed.bin")));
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

    void toNewUnwritableFile()
    {
        QFETCH(int, contentLength);
        QFETCH(int, bytesToAppend);
        QFETCH(QString, appendFileName);
        TempDir::write(dir->file("plain"), "x");
        const std::string path = dir->file("plain/body.bin"); // below a regular file: fails even for root
        putChunk(*form, response(contentLength, "abc"));
        ProgramState& st = form->state();
        st.bytesToAppend = 7;
        st.appendFileName = "before.bin";
        st.wholeMode = 1;
        dialogs->answerSave(path);
        ui->bsnew->click();
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        QCOMPARE(st.errorShown, 1);
        QCOMPARE(st.bytesToAppend, bytesToAppend);
        QCOMPARE(st.appendFileName, bytes(appendFileName));
        QCOMPARE(st.wholeMode, 0); // a loop must not go on without its file
        QCOMPARE(ui->prog->maxValue(), contentLength);
        QCOMPARE(form->session().saveDialog().initialDir, dir->file("plain/"));
        QCOMPARE(form->session().saveDialog().fileName, ""s);
    }

    void toNewGuards()
    {
        putChunk(*form, response(3, "abc"));
        form->state().receiving = 1;
        ui->bsnew->click();
        form->state().receiving = 0;
        ui->tt->start();
        ui->bsnew->click();
        ui->tt->stop();
        QVERIFY(dialogs->savesSeen.empty());
        QVERIFY(dialogs->messages.empty());
    }

    // ---- Append by hand ------------------------------------------------

    void appendByHandUntilDone()
    {
        const std::string body = pattern(2500, 1);
        const std::string path = dir->file("body.bin");
        toNewPartial(path, body.substr(0, 500), 2500);

        putChunk(*form, body.substr(500, 1000));
        dialogs->answerPrompt("2000");
        dialogs->answerOpen(path);
        ui->appnd->click();
        QCOMPARE(dialogs->promptsSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->promptsSeen[0].caption, "Brackenfold"s);
        QCOMPARE(dialogs->promptsSeen[0].label, "Append X bytes, X ="s);
        QCOMPARE(dialogs->promptsSeen[0].initial, "2000"s);
        QCOMPARE(dialogs->opensSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->opensSeen[0].title, "Append response data to file:"s);
        QCOMPARE(dialogs->opensSeen[0].initialDir, dir->path());
        QCOMPARE(dialogs->opensSeen[0].fileName, "body.bin"s);
        QCOMPARE(dialogs->messages, Strings{"1000 more bytes must be retrieved, then appended to this file."});
        QCOMPARE(form->state().errorShown, 0);
        QCOMPARE(form->session().bytesToAppend(), 1000);
        QCOMPARE(ui->prog->progress(), 1500);
        QCOMPARE(form->session().openDialog().fileName, ""s);
        QTRY_VERIFY(ui->retr->hasFocus());

        dialogs->clear();
        putChunk(*form, body.substr(1500));
        dialogs->answerPrompt("1000");
        dialogs->answerOpen(path);
        ui->appnd->click();
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(form->state().errorShown, 1);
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
        putChunk(*form, body.substr(300) + "NEXT RESPONSE");
        dialogs->answerPrompt("500");
        dialogs->answerOpen(path);
        ui->appnd->click();
        QCOMPARE(dialogs->messages, Strings{"There are 13 bytes left, the content is too long."});
        QCOMPARE(TempDir::read(path), body);
        QCOMPARE(form->session().bytesToAppend(), 0);
    }

    void appendTypedCount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("message");
        QTest::newRow("smaller count completes") << "4" << 4 << "There are 6 bytes left, the content is too long.";
        QTest::newRow("not a number keeps 50")
            << "4x" << 10 << "40 more bytes must be retrieved, then appended to this file.";
        QTest::newRow("blank keeps 50") << " 4" << 10 << "40 more bytes must be retrieved, then appended to this file.";
        QTest::newRow("zero writes nothing") << "0" << 0 << "There are 10 bytes left, the content is too long.";
    }

    void appendTypedCount()
    {
        QFETCH(QString, typed);
        QFETCH(int, written);
        QFETCH(QString, message);
        const std::string path = dir->file("t.bin");
        toNewPartial(path, "", 50);
        putChunk(*form, "0123456789");
        dialogs->answerPrompt(bytes(typed));
        dialogs->answerOpen(path);
        ui->appnd->click();
        QCOMPARE(dialogs->messages, Strings{bytes(message)});
        QCOMPARE(TempDir::read(path), std::string("0123456789").substr(0, static_cast<std::size_t>(written)));
    }

    void appendZeroWithEmptyChunkIsDone()
    {
        const std::string path = dir->file("e.bin");
        TempDir::write(path, "kept");
        putChunk(*form, "");
        dialogs->answerPrompt("0");
        dialogs->answerOpen(path);
        ui->appnd->click();
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(TempDir::read(path), "kept"s);
    }

    void appendRefusals_data()
    {
        QTest::addColumn<int>("rcvLength");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("prompted");
        QTest::newRow("negative count") << 10 << "-5"
                                        << "The number of bytes to append cannot be negative!" << true;
        QTest::newRow("failed receive") << -1 << ""
                                        << "The last receive failed, there is no chunk to append!" << false;
    }

    void appendRefusals()
    {
        QFETCH(int, rcvLength);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, prompted);
        const std::string path = dir->file("r.bin");
        toNewPartial(path, "abc", 50);
        putChunk(*form, "0123456789");
        form->state().rcvLength = rcvLength;
        if (prompted)
            dialogs->answerPrompt(bytes(typed));
        ui->appnd->click();
        QCOMPARE(dialogs->messages, Strings{bytes(message)});
        QCOMPARE(form->state().errorShown, 1);
        QCOMPARE(dialogs->promptsSeen.size(), std::size_t{prompted ? 1u : 0u});
        QVERIFY(dialogs->opensSeen.empty());
        QCOMPARE(TempDir::read(path), "abc"s);
        QCOMPARE(form->session().bytesToAppend(), 47);
        QCOMPARE(form->session().appendFileName(), "r.bin"s);
    }

    void appendCancels()
    {
        const std::string path = dir->file("c.bin");
        toNewPartial(path, "abc", 50);
        putChunk(*form, "0123456789");
        dialogs->answerPrompt(std::nullopt);
        ui->appnd->click();
        QVERIFY(dialogs->opensSeen.empty());
        QCOMPARE(form->session().bytesToAppend(), 47);

        dialogs->answerPrompt("30");
        dialogs->cancelOpen();
        ui->appnd->click();
        QCOMPARE(form->session().bytesToAppend(), 30); // the count taken before the dialog stays
        QCOMPARE(form->session().openDialog().fileName, "c.bin"s);
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(TempDir::read(path), "abc"s);
    }

    void appendUnwritableKeepsCounters()
    {
        TempDir::write(dir->file("plain"), "x");
        toNewPartial(dir->file("a.bin"), "abc", 50);
        putChunk(*form, "0123456789");
        dialogs->answerPrompt("47");
        dialogs->answerOpen(dir->file("plain/a.bin"));
        ui->appnd->click();
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        QCOMPARE(form->session().bytesToAppend(), 47);
        QCOMPARE(form->session().appendFileName(), "a.bin"s);
    }

    void appendGuards()
    {
        toNewPartial(dir->file("g.bin"), "abc", 50);
        putChunk(*form, "0123456789");
        form->state().receiving = 1;
        ui->appnd->click();
        form->state().receiving = 0;
        ui->tt->start();
        ui->appnd->click();
        ui->whole->click();
        ui->tt->stop();
        QVERIFY(dialogs->promptsSeen.empty());
        QCOMPARE(TempDir::read(dir->file("g.bin")), "abc"s);
    }

    // ---- Whole: the starts and the ticks that need no receive ----------

    void wholeFirstChunkHoldsTheBody()
    {
        QCOMPARE(form->session().autoWait(), 1000);
        putChunk(*form, response(4, "body"));
        dialogs->answerPrompt("0");
        dialogs->answerSave(dir->file("w.bin"));
        ui->whole->click();
        QCOMPARE(dialogs->promptsSeen.at(0).caption, "Brackenfold"s);
        QCOMPARE(dialogs->promptsSeen.at(0).label, "Time between retrieving chunks [ms]:"s);
        QCOMPARE(dialogs->promptsSeen.at(0).initial, "1000"s);
        QCOMPARE(form->session().autoWait(), 0);
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(TempDir::read(dir->file("w.bin")), "body"s);
        QCOMPARE(form->session().wholeMode(), 0);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
    }

    void wholeDoesNotStart_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::newRow("prompt cancelled") << "prompt";
        QTest::newRow("no header") << "header";
        QTest::newRow("dialog cancelled") << "dialog";
        QTest::newRow("first write fails") << "write";
    }

    void wholeDoesNotStart()
    {
        QFETCH(QString, case_);
        putChunk(*form, case_ == "header" ? "just body bytes" : response(100, "abc"));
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
        QCOMPARE(form->session().autoWait(), 1000);
        QCOMPARE(form->session().wholeMode(), 0);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        if (case_ == "prompt")
            QVERIFY(dialogs->savesSeen.empty());
        if (case_ == "header")
            QCOMPARE(dialogs->messages, Strings{"Error in header!"});
        if (case_ == "write")
            QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
    }

    void tickEndsAStoppedLoop()
    {
        ProgramState& st = form->state();
        st.wholeMode = 0;
        st.bytesToAppend = 500;
        st.appendFileName = "body.bin";
        ui->whole->hide();
        ui->tt->start();
        form->ttTimer();
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QCOMPARE(st.bytesToAppend, 0);
        QCOMPARE(st.appendFileName, "body.bin"s);
    }

    void tickWaitsWhileReceiving()
    {
        ProgramState& st = form->state();
        st.wholeMode = 1;
        st.receiving = 1;
        st.bytesToAppend = 500;
        ui->whole->hide();
        ui->tt->start();
        form->ttTimer();
        QVERIFY(ui->tt->isActive());
        QVERIFY(!ui->whole->isVisible());
        QCOMPARE(st.bytesToAppend, 500);
        ui->tt->stop();
        st.receiving = 0;
    }

    void tickCompletesTheBody()
    {
        const std::string path = dir->file("t.bin");
        form->state().wholeMode = 1;
        toNewPartial(path, "abc", 8);
        ui->whole->hide();
        putChunk(*form, "defgh");
        ui->tt->start();
        form->ttTimer();
        QVERIFY(dialogs->promptsSeen.empty());
        QVERIFY(dialogs->opensSeen.empty());
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QCOMPARE(TempDir::read(path), "abcdefgh"s);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QCOMPARE(form->session().wholeMode(), 0);
    }

    void tickWithFailedWriteEndsTheLoop()
    {
        ProgramState& st = form->state();
        TempDir::write(dir->file("plain"), "x");
        form->session().saveDialog().initialDir = dir->file("plain/");
        st.appendFileName = "gone.bin";
        st.bytesToAppend = 100;
        st.wholeMode = 1;
        putChunk(*form, "0123456789");
        ui->whole->hide();
        ui->tt->start();
        form->ttTimer();
        QCOMPARE(dialogs->messages, Strings{"Could not open file!"});
        QCOMPARE(st.wholeMode, 0);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QCOMPARE(st.receiving, 0); // no further Retrieve
    }

    void tickAfterClosedConnectionEndsTheLoop()
    {
        const std::string path = dir->file("short.bin");
        form->state().wholeMode = 1;
        toNewPartial(path, "abc", 100);
        ui->whole->hide();
        putChunk(*form, ""); // what a Retrieve gives once the server has closed
        ui->tt->start();
        form->ttTimer();
        QCOMPARE(dialogs->messages, Strings{"The connection was closed; the file lacks 97 bytes."});
        QCOMPARE(form->state().errorShown, 1);
        QCOMPARE(form->session().wholeMode(), 0);
        QCOMPARE(form->state().receiving, 0);
        QCOMPARE(form->session().bytesToAppend(), 0);
        QCOMPARE(form->session().appendFileName(), "short.bin"s);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QCOMPARE(TempDir::read(path), "abc"s);
    }
};

BRACKENFOLD_QTEST_MAIN(ResponseBodyTest)
#include "response_body_test.moc"
