/*
 * Drives the request side of the main form through its real widgets and checks what a user would
 * see: ticks, enabled boxes, the prepared request, the size label and the header table. Each test
 * builds its own Window, fills fields by typing, clicking or calling setters, presses a button and
 * compares the outcome. Dialogs are answered by a script, so an answer is queued before the click
 * that opens the dialog. Setting a text can move a tick by itself; where a test needs the tick
 * otherwise, it sets the tick after the text.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/header_table.h"
#include "form_controls.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace {

std::string text(const QLabel* label)
{
    return bytes(label->text());
}

void clickIndicator(QCheckBox* box)
{
    // The style is asked where the tick mark lies, and the click goes to the middle of that
    // rectangle. The middle of the widget could miss: a check box may be laid out wider than its
    // mark and label, and Qt ignores clicks beyond them.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, r.center());
}

// A window shown on an empty folder of its own, opened by the window fixture.
struct Window {
    // Must stay the first member: the references below are bound through it, and members are
    // initialised in the order of their declaration.
    FormFixture fixture;
    TForm1& form = fixture.makeForm();
    FormControls& ui = *fixture.ui;
    ScriptedDialogs& dialogs = *fixture.dialogs;
    TempDir& dir = *fixture.dir;

    Window()
    {
        if (!fixture.showForm(false, true))
            qFatal("window not exposed");
    }
    // Runs also when a failed check leaves the test early, since QVERIFY and QCOMPARE return from
    // the test function and Window is a local there.
    ~Window() { fixture.closeForm(); }

    // Header records as a list of "Name: Value" lines of the included ones.
    std::string included() const
    {
        // Each record ends with a line feed, so a search for a length of 4 with its line feed
        // cannot match a length of 40.
        std::string out;
        for (const Hee& h : form.headerTable().lines())
            if (h.Include != 0)
                out += h.Name + ": " + h.Value + "\n";
        return out;
    }

    // Every header line stays, none of them is sent.
    void untickAllHeaderLines()
    {
        std::vector<Hee> lines = form.headerTable().lines();
        for (Hee& h : lines)
            h.Include = 0;
        form.headerTable().load(std::move(lines));
    }
};

} // namespace

class RequestTest : public QObject {
    Q_OBJECT
private slots:
    void methodAndVersionButtons()
    {
        Window w;
        const std::pair<QPushButton*, const char*> methods[] = {
            {w.ui.Button8, "GET"},    {w.ui.Button7, "POST"},  {w.ui.Button6, "HEAD"},    {w.ui.Button10, "PUT"},
            {w.ui.Button9, "DELETE"}, {w.ui.Button1, "TRACE"}, {w.ui.Button2, "OPTIONS"},
        };
        for (const auto& [button, expected] : methods) {
            // A foreign text before each click proves that this button wrote the method, and not
            // that an earlier click left it there.
            w.ui.method->setText(QStringLiteral("typed"));
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(w.ui.method->text(), QString::fromLatin1(expected));
        }
        const std::pair<QPushButton*, const char*> versions[] = {
            {w.ui.Button5, "HTTP/0.9"}, {w.ui.Button4, "HTTP/1.0"}, {w.ui.Button3, "HTTP/1.1"}};
        for (const auto& [button, expected] : versions) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(w.ui.http->text(), QString::fromLatin1(expected));
        }
    }

    void paramsTicksUseAndNeverUnticks()
    {
        Window w;
        QVERIFY(!w.ui.useparams->isChecked());
        QTest::keyClicks(w.ui.params, "x");
        QVERIFY(w.ui.useparams->isChecked());
        // Taken away by hand, so that the Backspace below, which empties the box, has to bring the
        // tick back.
        w.ui.useparams->setChecked(false);
        QTest::keyClick(w.ui.params, Qt::Key_Backspace);
        QCOMPARE(w.ui.params->currentText(), QString());
        QVERIFY(w.ui.useparams->isChecked()); // emptying ticks too, never unticks

        // Picking an entry of the list and a text set by the program tick it as well.
        setComboItems(w.ui.params, {"a=1", "b=2"});
        w.ui.useparams->setChecked(false);
        w.ui.params->setCurrentIndex(1);
        QCOMPARE(w.ui.params->currentText(), QStringLiteral("b=2"));
        QVERIFY(w.ui.useparams->isChecked());
        w.ui.useparams->setChecked(false);
        w.ui.params->setEditText(QStringLiteral("c=3"));
        QVERIFY(w.ui.useparams->isChecked());
    }

    void useFollowsTheContentBox()
    {
        Window w;
        w.ui.use->setChecked(false);
        QTest::keyClicks(w.ui.cont, "a");
        QVERIFY(w.ui.use->isChecked());
        // Unlike the tick for params, this one goes both ways: with the box empty again, it is
        // taken away.
        QTest::keyClick(w.ui.cont, Qt::Key_Backspace);
        QVERIFY(!w.ui.use->isChecked());
        // Return leaves a lone line break in the box. That counts as content, although no visible
        // character was typed.
        QTest::keyClick(w.ui.cont, Qt::Key_Return);
        QVERIFY(w.ui.use->isChecked());
        w.ui.cont->setText("");
        QVERIFY(!w.ui.use->isChecked());
        w.ui.cont->setText("set by the program");
        QVERIFY(w.ui.use->isChecked());
        // Setting the same text again is no change: a tick taken away by hand stays away.
        w.ui.use->setChecked(false);
        w.ui.cont->setText("set by the program");
        QVERIFY(!w.ui.use->isChecked());
    }

    void fileTickFollowsTheNameAndDisablesTheBox()
    {
        Window w;
        QVERIFY(!w.ui.ucf->isChecked());
        QVERIFY(w.ui.cont->isEnabled());
        // One letter ticks the file box, and that tick disables the typed content: the body comes
        // from one source or the other.
        QTest::keyClicks(w.ui.contentfile, "f");
        QVERIFY(w.ui.ucf->isChecked());
        QVERIFY(!w.ui.cont->isEnabled());
        QTest::keyClick(w.ui.contentfile, Qt::Key_Backspace);
        QVERIFY(!w.ui.ucf->isChecked());
        QVERIFY(w.ui.cont->isEnabled());

        w.ui.contentfile->setText(QStringLiteral("/set/by/program"));
        QVERIFY(w.ui.ucf->isChecked());
        QVERIFY(!w.ui.cont->isEnabled());

        // The user's click and the program's change of the tick both move the box.
        clickIndicator(w.ui.ucf);
        QVERIFY(!w.ui.ucf->isChecked());
        QVERIFY(w.ui.cont->isEnabled());
        clickIndicator(w.ui.ucf);
        QVERIFY(w.ui.ucf->isChecked());
        QVERIFY(!w.ui.cont->isEnabled());
        w.ui.ucf->setChecked(false);
        QVERIFY(w.ui.cont->isEnabled());
    }

    void prepareWritesTheWorkedExample()
    {
        Window w;
        w.ui.method->setText(QStringLiteral("POST"));
        w.ui.file->setEditText(QStringLiteral("/form"));
        w.ui.params->setEditText(QStringLiteral("x=1"));
        QVERIFY(w.ui.useparams->isChecked());
        w.ui.http->setText(QStringLiteral("HTTP/1.0"));
        // Only the one included record: any other line present is excluded.
        w.untickAllHeaderLines();
        QVERIFY(w.form.headerTable().setHeader("Content-Length", "3", 1).ok());
        w.ui.cont->setText("a=b");
        QVERIFY(w.ui.use->isChecked());
        QVERIFY(!w.ui.ucf->isChecked());

        QTest::mouseClick(w.ui.prep, Qt::LeftButton);

        // The request line has 23 bytes, 25 with its CR LF; the header line adds 17 + 2, which
        // makes 44; the empty line makes 46 and the content 49. The size label must show the same
        // number.
        const std::string expected = "POST /form?x=1 HTTP/1.0\r\nContent-Length: 3\r\n\r\na=b";
        QCOMPARE(expected.size(), std::size_t{49});
        QCOMPARE(w.ui.rq->text(), expected);
        QCOMPARE(text(w.ui.size), std::string("Size: 49B"));
        // Preparing also enters the path and the parameters into their drop-down lists.
        QCOMPARE(comboItems(w.ui.file), (std::vector<std::string>{"/form"}));
        QCOMPARE(comboItems(w.ui.params), (std::vector<std::string>{"x=1"}));
        QCOMPARE(w.ui.file->currentText(), QStringLiteral("/form"));
        QVERIFY(w.dialogs.errors.empty());
    }

    void prepareLeavesParamsAndContentOutWhenNotUsed()
    {
        Window w;
        w.untickAllHeaderLines();
        setComboItems(w.ui.params, {"old"});
        // Preparing moves a known path to the front instead of listing it twice: /a, /b with /b in
        // use becomes /b, /a. The params list stays as it is, because its tick is off.
        setComboItems(w.ui.file, {"/a", "/b"});
        w.ui.method->setText(QStringLiteral("GET"));
        w.ui.file->setEditText(QStringLiteral("/b"));
        w.ui.params->setEditText(QStringLiteral("q=1"));
        w.ui.useparams->setChecked(false);
        w.ui.http->setText(QStringLiteral("HTTP/1.1"));
        w.ui.cont->setText("body\nline");
        w.ui.rq->setText("previous text");

        w.ui.contentfile->setText(QStringLiteral("/no/such/file")); // ticks the file box
        QTest::mouseClick(w.ui.prep, Qt::LeftButton);
        // The typed body has ticked use, but the ticked file box keeps that body out of the text.
        // A request line of 15 bytes and two CR LF make 19; the file does not exist and counts as
        // 0.
        QCOMPARE(w.ui.rq->text(), std::string("GET /b HTTP/1.1\r\n\r\n"));
        QCOMPARE(text(w.ui.size), std::string("Size: 19B (File: 0B)"));
        QCOMPARE(comboItems(w.ui.params), (std::vector<std::string>{"old"}));
        QCOMPARE(comboItems(w.ui.file), (std::vector<std::string>{"/b", "/a"}));

        // Without a name the file box is unticked and the typed body is used again. Its line feed
        // becomes CR LF, so it adds 4 + 2 + 4 = 10 bytes to the 19.
        w.ui.contentfile->setText(QString());
        QTest::mouseClick(w.ui.prep, Qt::LeftButton);
        QCOMPARE(w.ui.rq->text(), std::string("GET /b HTTP/1.1\r\n\r\nbody\r\nline"));
        QCOMPARE(text(w.ui.size), std::string("Size: 29B"));

        w.ui.use->setChecked(false);
        QTest::mouseClick(w.ui.prep, Qt::LeftButton);
        QCOMPARE(w.ui.rq->text(), std::string("GET /b HTTP/1.1\r\n\r\n"));
    }

    void countSizeShowsTextAndFile()
    {
        Window w;
        TempDir::write(w.dir.file("content.bin"), std::string(120, 'c'));
        w.ui.rq->setText(std::string(128, 'r') + "\n"); // 130 bytes once the break is CR LF
        w.ui.contentfile->setText(qs(w.dir.file("content.bin")));
        // The file's 120 bytes are added to the 130 of the text only while both use and the file
        // box are ticked; setting the name has ticked the latter. Taking away either tick brings
        // the label back to 130B.
        w.ui.use->setChecked(true);
        QTest::mouseClick(w.ui.crs, Qt::LeftButton);
        QCOMPARE(text(w.ui.size), std::string("Size: 250B (File: 120B)"));
        w.ui.use->setChecked(false);
        QTest::mouseClick(w.ui.crs, Qt::LeftButton);
        QCOMPARE(text(w.ui.size), std::string("Size: 130B"));
        w.ui.use->setChecked(true);
        w.ui.ucf->setChecked(false);
        QTest::mouseClick(w.ui.crs, Qt::LeftButton);
        QCOMPARE(text(w.ui.size), std::string("Size: 130B"));
        // The label is refreshed only by Count size.
        w.ui.rq->setText("x");
        QCOMPARE(text(w.ui.size), std::string("Size: 130B"));
    }

    void countSizeOfAFileOfTwoGibibytesOrMore()
    {
        Window w;
        const std::string name = w.dir.file("big.bin");
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        // Extending the file writes no data, so where sparse files are supported it takes hardly
        // any disk space. The size lies just past 2147483647, the largest signed 32-bit number, so
        // a count held in 32 bits would show up wrong below.
        const bool sized = ::ftruncate(fd, 2147483648LL + 10) == 0;
        ::close(fd);
        if (!sized)
            QSKIP("the file system does not take a sparse file of 2 GiB");
        w.ui.rq->setText("GET / HTTP/1.1\r\n\r\n");
        w.ui.contentfile->setText(qs(name));
        w.ui.use->setChecked(true);
        QTest::mouseClick(w.ui.crs, Qt::LeftButton);
        // 18 bytes of request text and 2147483658 of file.
        QCOMPARE(text(w.ui.size), std::string("Size: 2147483676B (File: 2147483658B)"));
        QTest::mouseClick(w.ui.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length: 2147483658\n") != std::string::npos);
    }

    void setContentLengthFromTypedTextOrFile()
    {
        Window w;
        // The length counts the content as it is sent: a, CR LF and b make 4 bytes, not the 3
        // characters set here.
        w.ui.cont->setText("a\nb");
        w.ui.use->setChecked(false);
        QTest::mouseClick(w.ui.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length: 4\n") != std::string::npos);
        QVERIFY(w.ui.use->isChecked());

        // An empty box excludes the line, keeps its value and unticks use.
        w.ui.cont->setText("");
        // Emptying the box has already unticked use. It is ticked again by hand, so that the check
        // below shows the button's own effect.
        w.ui.use->setChecked(true);
        QTest::mouseClick(w.ui.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length") == std::string::npos);
        QVERIFY(!w.ui.use->isChecked());
        const std::vector<Hee>& lines = w.form.headerTable().lines();
        // Searched from the end: if several lines bear the name, the last one is compared.
        const auto found =
            std::find_if(lines.rbegin(), lines.rend(), [](const Hee& h) { return h.Name == "Content-Length"; });
        QVERIFY(found != lines.rend());
        QCOMPARE(found->Value, std::string("4"));

        // From the file when the file box is ticked; a missing file counts 0.
        TempDir::write(w.dir.file("c.bin"), "12345");
        w.ui.contentfile->setText(qs(w.dir.file("c.bin")));
        QTest::mouseClick(w.ui.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length: 5\n") != std::string::npos);
        QVERIFY(w.ui.use->isChecked());
        // The file box stays ticked because there is a name. The length of 0 excludes the line and
        // unticks use, just as the empty box did.
        w.ui.contentfile->setText(qs(w.dir.file("missing.bin")));
        QTest::mouseClick(w.ui.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length") == std::string::npos);
        QVERIFY(!w.ui.use->isChecked());
    }

    void setHostHeaderTakesTheServerText()
    {
        Window w;
        // The blanks are kept: the one that separates name and value and the one typed here give
        // two after the colon.
        w.ui.server->setEditText(QStringLiteral(" example.org "));
        QTest::mouseClick(w.ui.shh, Qt::LeftButton);
        QVERIFY(w.included().find("Host:  example.org \n") != std::string::npos);
    }

    void chooseContentFile()
    {
        Window w;
        // The open dialog starts in the folder that the save dialog remembers, so the test sets it
        // there.
        w.form.session().saveDialog().initialDir = w.dir.path();
        w.dialogs.answerOpen(w.dir.file("chosen.bin"));
        QTest::mouseClick(w.ui.Button17, Qt::LeftButton);
        QCOMPARE(w.dialogs.opensSeen.size(), std::size_t{1});
        QCOMPARE(w.dialogs.opensSeen[0].title, std::string("Choose content file:"));
        QCOMPARE(w.dialogs.opensSeen[0].initialDir, w.dir.path());
        QCOMPARE(bytes(w.ui.contentfile->text()), w.dir.file("chosen.bin"));
        QVERIFY(w.ui.ucf->isChecked());
        QVERIFY(!w.ui.cont->isEnabled());
        // After a choice the open dialog keeps the folder but not the name.
        QCOMPARE(w.form.session().openDialog().fileName, std::string());
        QCOMPARE(w.form.session().openDialog().initialDir, w.dir.path());

        // Cancel changes nothing.
        w.form.session().saveDialog().initialDir = "/elsewhere/";
        w.dialogs.cancelOpen();
        QTest::mouseClick(w.ui.Button17, Qt::LeftButton);
        QCOMPARE(w.dialogs.opensSeen.size(), std::size_t{2});
        // The folder is taken from the save dialog at each opening, so the new one shows up here
        // and not that of the first choice.
        QCOMPARE(w.dialogs.opensSeen[1].initialDir, std::string("/elsewhere/"));
        QCOMPARE(bytes(w.ui.contentfile->text()), w.dir.file("chosen.bin"));
        QVERIFY(w.ui.ucf->isChecked());
        QVERIFY(w.dialogs.unexpected.empty());
    }
};

// The class is defined in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included after it.
BRACKENFOLD_QTEST_MAIN(RequestTest)
#include "request_test.moc"
