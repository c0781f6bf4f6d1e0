/*
 * Tests what Find and Save text do with the response box, through a real window. A test fills the
 * box or lets a peer deliver a response, queues the answers its dialogs will need, clicks, and
 * then compares the selection, the recorded messages and errors, and the files on disk. An answer
 * has to be queued before the click that opens its dialog, and a file may be finished later than
 * the click, so the tests wait before they read it. Tests that need the loop reach its pause
 * through loopInPause, which leaves the timer running and the given text in the box.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "core/text.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;

class ResponseTextTest : public FormTestBase {
    Q_OBJECT

    // The error mark of the last message shown: 1 marked, 0 not, -1 none came.
    int lastMark() const { return notices.empty() ? -1 : notices.back().error ? 1 : 0; }

    // The Whole loop in its pause of ten minutes after one Append of `chunk`,
    // which the box then shows.
    void loopInPause(const std::string& chunk)
    {
        const std::string path = dir->file("loop.bin");
        // The header promises 100 bytes and only 3 come with it, so the response stays unfinished
        // and the loop has to wait for more.
        loadChunk("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nxyz");
        // The prompt takes the pause in milliseconds: 600000 / 60000 = 10 minutes, long enough
        // that the timer does not fire during a test.
        dialogs->answerPrompt("600000");
        dialogs->answerSave(path);
        ui->whole->click();
        // A failed check in this helper returns from the helper only; the test that called it runs
        // on from its next line.
        QVERIFY(waitWritten());
        QVERIFY(form->session().receiving()); // the loop's Retrieve waits for the next piece
        peer->add(chunk);
        // Receiving and writing each end in their own time, so all three conditions are polled
        // together. For the chunk "abc" the file must then hold "xyzabc".
        QTRY_VERIFY(!form->session().receiving() && !form->session().writing() && TempDir::read(path) == "xyz" + chunk);
        QVERIFY(ui->tt->isActive());
        // The box shows the appended piece alone, without the xyz that the file starts with.
        QCOMPARE(ui->resp->text(), chunk);
        QVERIFY(dialogs->messages.empty());
        dialogs->clear();
    }

    void findText(const std::string& needle, bool caseSensitive = false)
    {
        ui->find->setEditText(qs(needle));
        ui->cs->setChecked(caseSensitive);
        ui->Button11->click();
    }

    std::pair<int, int> selection() const { return {ui->resp->selStart(), ui->resp->selLength()}; }

private slots:
    void init()
    {
        QVERIFY(openForm(true));
        notices.clear();
    }

    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // ---- Find ------------------------------------------------------------

    void findOverlappingMatches()
    {
        // Each search begins one place after the start of the selection, not after its end. From 0
        // the hits are therefore 1, 2, 3 and 4, and the match at 0 itself is passed over.
        ui->resp->setText("aaaaaa");
        ui->resp->setSelStart(0);
        for (int at : {1, 2, 3, 4}) {
            findText("aa");
            QCOMPARE(selection(), std::make_pair(at, 2));
        }
        QVERIFY(dialogs->messages.empty());
        // The match at 4 covers the last two of the six letters, so nothing is left from 5 on. The
        // failed search must leave the old selection standing.
        findText("aa");
        QCOMPARE(dialogs->messages, Strings{"Not found!"});
        QCOMPARE(lastMark(), 0);
        QCOMPARE(selection(), std::make_pair(4, 2));
    }

    void findPassesOverTheSelectionStart()
    {
        // The second HTTP starts at 15 + 2 + 4 + 2 + 2 = 25: the status line, its break, the X
        // line, its break and the blank line's break.
        ui->resp->setText("HTTP/1.1 200 OK\r\nX: 1\r\n\r\nHTTP again");
        ui->resp->setSelStart(0);
        findText("HTTP");
        QCOMPARE(selection(), std::make_pair(25, 4)); // breaks count 2
        QTRY_VERIFY(ui->resp->hasFocus());
        // Qt's text cursor counts a break as one position, so offset 25 is position 22 there.
        // Comparing the selected text shows that the right place was marked.
        QCOMPARE(bytes(ui->resp->textCursor().selectedText()), "HTTP"s);
        findText("HTTP");
        QCOMPARE(dialogs->messages, Strings{"Not found!"});
    }

    void findCaseRules()
    {
        ui->resp->setText("HTTP/1.1 200 OK \xC4rger");
        ui->resp->setSelStart(0);
        findText("ok", false);
        QCOMPARE(selection(), std::make_pair(13, 2));
        ui->resp->setSelStart(0);
        // C4 and E4 are the capital and small form of one Latin-1 letter, so ignoring case has to
        // work beyond ASCII as well.
        findText("\xE4RGER", false);
        QCOMPARE(selection(), std::make_pair(16, 5));
        ui->resp->setSelStart(0);
        findText("ok", true);
        QCOMPARE(dialogs->messages, Strings{"Not found!"});
        QCOMPARE(selection(), std::make_pair(0, 0));
    }

    void findHistory()
    {
        ui->resp->setText("abc");
        findText("b");
        findText("zz");
        // An empty needle counts as not found, yet it enters the history like the others, newest
        // on top.
        findText("");
        QCOMPARE(comboItems(ui->find), (Strings{"", "zz", "b"}));
        QCOMPARE(dialogs->messages, (Strings{"Not found!", "Not found!"}));
        QCOMPARE(lastMark(), 0);
    }

    // Find does nothing while a receive is under way or the loop runs.
    void findGuards()
    {
        useScriptedPeer();
        ui->resp->setText("abcabc");
        ui->resp->setSelStart(0);
        ui->retr->click(); // the peer sends nothing yet: the receive waits
        QVERIFY(form->session().receiving());
        // The b stands at 1, so a Find that got through would move the selection away from 0.
        findText("b");
        QCOMPARE(selection(), std::make_pair(0, 0));
        // A second click on the same button ends the waiting receive.
        ui->retr->click();
        QVERIFY(!form->session().receiving());

        loopInPause("abcabc");
        ui->resp->setSelStart(0);
        findText("c");
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(selection(), std::make_pair(0, 0));
        // Neither refused needle is in the list, so the guard has to come before the history is
        // touched.
        QVERIFY(comboItems(ui->find).empty());
    }

    // ---- Save text --------------------------------------------------------

    void saveTextEveryByteValue()
    {
        std::string all;
        for (int b = 1; b < 256; ++b)
            all += static_cast<char>(b);
        all += "\r\nlast";
        ui->resp->setText(all);
        const std::string path = dir->file("sub.txt");
        // Both proposals must reach the dialog. After the save the folder is that of the chosen
        // file and the proposed name is empty.
        form->session().saveDialog().initialDir = "/somewhere/";
        form->session().saveDialog().fileName = "proposed.bin";
        dialogs->answerSave(path);
        ui->Button14->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->savesSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->savesSeen[0].title, "Save response text:"s);
        QCOMPARE(dialogs->savesSeen[0].initialDir, "/somewhere/"s);
        QCOMPARE(dialogs->savesSeen[0].fileName, "proposed.bin"s);
        const std::string saved = TempDir::read(path);
        QCOMPARE(saved, normalizeBreaks(all)); // lone CR and LF show as CR LF in the box
        // The box gets 255 + 2 + 4 = 261 bytes. The lone LF (value 10) and the lone CR (value 13)
        // each grow by one byte, which makes 263.
        QCOMPARE(saved.size(), all.size() + 2);
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
        QCOMPARE(form->session().saveDialog().fileName, ""s);
        QVERIFY(dialogs->errors.empty());
    }

    void saveTextSmallCases_data()
    {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("two lines") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
        QTest::newRow("empty box") << QByteArray() << QByteArray();
        // The first mark byte is added on its own because a hex escape in a literal would run on
        // into the B of BINARY, itself a hex digit.
        const QByteArray marked = QByteArray("x\r\n") + char(0xAB) + "BINARY DATA\xBB\r\n";
        QTest::newRow("binary mark line") << marked << marked;
    }

    void saveTextSmallCases()
    {
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, file);
        const std::string path = dir->file("t.txt");
        // A longer old file shows whether the save cuts it off; for the empty box the file must
        // stay, with length 0.
        TempDir::write(path, "previous content, longer than the new one");
        ui->resp->setText(box.toStdString());
        dialogs->answerSave(path);
        ui->Button14->click();
        QVERIFY(waitWritten());
        QVERIFY(TempDir::exists(path));
        QCOMPARE(TempDir::read(path), file.toStdString());
    }

    void saveTextCannotCreate()
    {
        TempDir::write(dir->file("plain"), "x");
        const std::string path = dir->file("plain/resp.txt"); // below a regular file: fails even for root
        ui->resp->setText("abc");
        // Differs from the folder of the chosen path, so a failed save that took over the new
        // folder would be noticed.
        form->session().saveDialog().initialDir = "/before/";
        dialogs->answerSave(path);
        ui->Button14->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->errors, Strings{"Cannot create file " + path + "."});
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().saveDialog().initialDir, "/before/"s);
    }

    void saveTextCancelledAndGuard()
    {
        useScriptedPeer();
        ui->resp->setText("abc");
        dialogs->cancelSave();
        ui->Button14->click();
        ui->retr->click(); // the peer sends nothing yet: the receive waits
        QVERIFY(form->session().receiving());
        ui->Button14->click(); // no dialog at all
        ui->retr->click();
        QVERIFY(!form->session().receiving());
        QVERIFY(!form->session().writing());
        // The one dialog is the cancelled one; the click during the receive must not add a second.
        QCOMPARE(dialogs->savesSeen.size(), std::size_t{1});
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
        QVERIFY(QDir(QString::fromStdString(dir->path())).entryList(QDir::Files).filter("txt").isEmpty());
    }

    void saveTextWorksWhileTheLoopPauses()
    {
        // Unlike Find, Save text is let through during the pause, and the loop's timer has to
        // survive it.
        loopInPause("abc");
        dialogs->answerSave(dir->file("p.txt"));
        ui->Button14->click();
        QVERIFY(waitWritten());
        QVERIFY(ui->tt->isActive());
        QCOMPARE(TempDir::read(dir->file("p.txt")), "abc"s);
    }

    void saveTextFolderIsUsedByToNew()
    {
        QVERIFY(QDir().mkpath(QString::fromStdString(dir->file("deeper"))));
        ui->resp->setText("abc");
        dialogs->answerSave(dir->file("deeper/r.txt"));
        ui->Button14->click();
        QVERIFY(waitWritten());
        loadChunk("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
        // Cancelling is enough here, since only the folder that the second dialog starts in is of
        // interest.
        dialogs->cancelSave();
        ui->bsnew->click();
        QCOMPARE(dialogs->savesSeen.at(1).title, "Save response data:"s);
        QCOMPARE(dialogs->savesSeen.at(1).initialDir, dir->file("deeper/"));
    }
};

BRACKENFOLD_QTEST_MAIN(ResponseTextTest)
#include "response_text_test.moc"
