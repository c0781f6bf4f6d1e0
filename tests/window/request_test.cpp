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
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, r.center());
}

// A window shown on an empty folder of its own, opened by the window fixture.
struct Window {
    FormFixture fixture;
    TForm1& form = fixture.makeForm();
    ScriptedDialogs& dialogs = *fixture.dialogs;
    TempDir& dir = *fixture.dir;

    Window()
    {
        if (!fixture.showForm(false, true))
            qFatal("window not exposed");
    }
    ~Window() { fixture.closeForm(); }

    // Header records as a list of "Name: Value" lines of the included ones.
    std::string included() const
    {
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
            {w.form.Button8, "GET"},     {w.form.Button7, "POST"},   {w.form.Button6, "HEAD"},
            {w.form.Button10, "PUT"},    {w.form.Button9, "DELETE"}, {w.form.Button1, "TRACE"},
            {w.form.Button2, "OPTIONS"},
        };
        for (const auto& [button, expected] : methods) {
            w.form.method->setText(QStringLiteral("typed"));
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(w.form.method->text(), QString::fromLatin1(expected));
        }
        const std::pair<QPushButton*, const char*> versions[] = {
            {w.form.Button5, "HTTP/0.9"}, {w.form.Button4, "HTTP/1.0"}, {w.form.Button3, "HTTP/1.1"}};
        for (const auto& [button, expected] : versions) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(w.form.http->text(), QString::fromLatin1(expected));
        }
    }

    void paramsTicksUseAndNeverUnticks()
    {
        Window w;
        QVERIFY(!w.form.useparams->isChecked());
        QTest::keyClicks(w.form.params, "x");
        QVERIFY(w.form.useparams->isChecked());
        w.form.useparams->setChecked(false);
        QTest::keyClick(w.form.params, Qt::Key_Backspace);
        QCOMPARE(w.form.params->currentText(), QString());
        QVERIFY(w.form.useparams->isChecked()); // emptying ticks too, never unticks

        // Picking an entry of the list and a text set by the program tick it as well.
        setComboItems(w.form.params, {"a=1", "b=2"});
        w.form.useparams->setChecked(false);
        w.form.params->setCurrentIndex(1);
        QCOMPARE(w.form.params->currentText(), QStringLiteral("b=2"));
        QVERIFY(w.form.useparams->isChecked());
        w.form.useparams->setChecked(false);
        w.form.params->setEditText(QStringLiteral("c=3"));
        QVERIFY(w.form.useparams->isChecked());
    }

    void useFollowsTheContentBox()
    {
        Window w;
        w.form.use->setChecked(false);
        QTest::keyClicks(w.form.cont, "a");
        QVERIFY(w.form.use->isChecked());
        QTest::keyClick(w.form.cont, Qt::Key_Backspace);
        QVERIFY(!w.form.use->isChecked());
        QTest::keyClick(w.form.cont, Qt::Key_Return);
        QVERIFY(w.form.use->isChecked());
        w.form.cont->setText("");
        QVERIFY(!w.form.use->isChecked());
        w.form.cont->setText("set by the program");
        QVERIFY(w.form.use->isChecked());
        // Setting the same text again is no change: a tick taken away by hand stays away.
        w.form.use->setChecked(false);
        w.form.cont->setText("set by the program");
        QVERIFY(!w.form.use->isChecked());
    }

    void fileTickFollowsTheNameAndDisablesTheBox()
    {
        Window w;
        QVERIFY(!w.form.ucf->isChecked());
        QVERIFY(w.form.cont->isEnabled());
        QTest::keyClicks(w.form.contentfile, "f");
        QVERIFY(w.form.ucf->isChecked());
        QVERIFY(!w.form.cont->isEnabled());
        QTest::keyClick(w.form.contentfile, Qt::Key_Backspace);
        QVERIFY(!w.form.ucf->isChecked());
        QVERIFY(w.form.cont->isEnabled());

        w.form.contentfile->setText(QStringLiteral("/set/by/program"));
        QVERIFY(w.form.ucf->isChecked());
        QVERIFY(!w.form.cont->isEnabled());

        // The user's click and the program's change of the tick both move the box.
        clickIndicator(w.form.ucf);
        QVERIFY(!w.form.ucf->isChecked());
        QVERIFY(w.form.cont->isEnabled());
        clickIndicator(w.form.ucf);
        QVERIFY(w.form.ucf->isChecked());
        QVERIFY(!w.form.cont->isEnabled());
        w.form.ucf->setChecked(false);
        QVERIFY(w.form.cont->isEnabled());
    }

    void prepareWritesTheWorkedExample()
    {
        Window w;
        w.form.method->setText(QStringLiteral("POST"));
        w.form.file->setEditText(QStringLiteral("/form"));
        w.form.params->setEditText(QStringLiteral("x=1"));
        QVERIFY(w.form.useparams->isChecked());
        w.form.http->setText(QStringLiteral("HTTP/1.0"));
        // Only the one included record: any other line present is excluded.
        w.untickAllHeaderLines();
        QVERIFY(w.form.setHeader("Content-Length", "3", 1).ok());
        w.form.cont->setText("a=b");
        QVERIFY(w.form.use->isChecked());
        QVERIFY(!w.form.ucf->isChecked());

        QTest::mouseClick(w.form.prep, Qt::LeftButton);

        const std::string expected = "POST /form?x=1 HTTP/1.0\r\nContent-Length: 3\r\n\r\na=b";
        QCOMPARE(expected.size(), std::size_t{49});
        QCOMPARE(w.form.rq->text(), expected);
        QCOMPARE(text(w.form.size), std::string("Size: 49B"));
        QCOMPARE(comboItems(w.form.file), (std::vector<std::string>{"/form"}));
        QCOMPARE(comboItems(w.form.params), (std::vector<std::string>{"x=1"}));
        QCOMPARE(w.form.file->currentText(), QStringLiteral("/form"));
        QVERIFY(w.dialogs.errors.empty());
    }

    void prepareLeavesParamsAndContentOutWhenNotUsed()
    {
        Window w;
        w.untickAllHeaderLines();
        setComboItems(w.form.params, {"old"});
        setComboItems(w.form.file, {"/a", "/b"});
        w.form.method->setText(QStringLiteral("GET"));
        w.form.file->setEditText(QStringLiteral("/b"));
        w.form.params->setEditText(QStringLiteral("q=1"));
        w.form.useparams->setChecked(false);
        w.form.http->setText(QStringLiteral("HTTP/1.1"));
        w.form.cont->setText("body\nline");
        w.form.rq->setText("previous text");

        w.form.contentfile->setText(QStringLiteral("/no/such/file")); // ticks the file box
        QTest::mouseClick(w.form.prep, Qt::LeftButton);
        QCOMPARE(w.form.rq->text(), std::string("GET /b HTTP/1.1\r\n\r\n"));
        QCOMPARE(text(w.form.size), std::string("Size: 19B (File: 0B)"));
        QCOMPARE(comboItems(w.form.params), (std::vector<std::string>{"old"}));
        QCOMPARE(comboItems(w.form.file), (std::vector<std::string>{"/b", "/a"}));

        w.form.contentfile->setText(QString());
        QTest::mouseClick(w.form.prep, Qt::LeftButton);
        QCOMPARE(w.form.rq->text(), std::string("GET /b HTTP/1.1\r\n\r\nbody\r\nline"));
        QCOMPARE(text(w.form.size), std::string("Size: 29B"));

        w.form.use->setChecked(false);
        QTest::mouseClick(w.form.prep, Qt::LeftButton);
        QCOMPARE(w.form.rq->text(), std::string("GET /b HTTP/1.1\r\n\r\n"));
    }

    void countSizeShowsTextAndFile()
    {
        Window w;
        TempDir::write(w.dir.file("content.bin"), std::string(120, 'c'));
        w.form.rq->setText(std::string(128, 'r') + "\n"); // 130 bytes once the break is CR LF
        w.form.contentfile->setText(qs(w.dir.file("content.bin")));
        w.form.use->setChecked(true);
        QTest::mouseClick(w.form.crs, Qt::LeftButton);
        QCOMPARE(text(w.form.size), std::string("Size: 250B (File: 120B)"));
        w.form.use->setChecked(false);
        QTest::mouseClick(w.form.crs, Qt::LeftButton);
        QCOMPARE(text(w.form.size), std::string("Size: 130B"));
        w.form.use->setChecked(true);
        w.form.ucf->setChecked(false);
        QTest::mouseClick(w.form.crs, Qt::LeftButton);
        QCOMPARE(text(w.form.size), std::string("Size: 130B"));
        // The label is refreshed only by Count size.
        w.form.rq->setText("x");
        QCOMPARE(text(w.form.size), std::string("Size: 130B"));
    }

    void countSizeOfAFileOfTwoGibibytesOrMore()
    {
        Window w;
        const std::string name = w.dir.file("big.bin");
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        const bool sized = ::ftruncate(fd, 2147483648LL + 10) == 0;
        ::close(fd);
        if (!sized)
            QSKIP("the file system does not take a sparse file of 2 GiB");
        w.form.rq->setText("GET / HTTP/1.1\r\n\r\n");
        w.form.contentfile->setText(qs(name));
        w.form.use->setChecked(true);
        QTest::mouseClick(w.form.crs, Qt::LeftButton);
        QCOMPARE(text(w.form.size), std::string("Size: 2147483676B (File: 2147483658B)"));
        QTest::mouseClick(w.form.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length: 2147483658\n") != std::string::npos);
    }

    void setContentLengthFromTypedTextOrFile()
    {
        Window w;
        w.form.cont->setText("a\nb");
        w.form.use->setChecked(false);
        QTest::mouseClick(w.form.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length: 4\n") != std::string::npos);
        QVERIFY(w.form.use->isChecked());

        // An empty box excludes the line, keeps its value and unticks use.
        w.form.cont->setText("");
        w.form.use->setChecked(true);
        QTest::mouseClick(w.form.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length") == std::string::npos);
        QVERIFY(!w.form.use->isChecked());
        const std::vector<Hee>& lines = w.form.headerTable().lines();
        const auto found =
            std::find_if(lines.rbegin(), lines.rend(), [](const Hee& h) { return h.Name == "Content-Length"; });
        QVERIFY(found != lines.rend());
        QCOMPARE(found->Value, std::string("4"));

        // From the file when the file box is ticked; a missing file counts 0.
        TempDir::write(w.dir.file("c.bin"), "12345");
        w.form.contentfile->setText(qs(w.dir.file("c.bin")));
        QTest::mouseClick(w.form.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length: 5\n") != std::string::npos);
        QVERIFY(w.form.use->isChecked());
        w.form.contentfile->setText(qs(w.dir.file("missing.bin")));
        QTest::mouseClick(w.form.scl, Qt::LeftButton);
        QVERIFY(w.included().find("Content-Length") == std::string::npos);
        QVERIFY(!w.form.use->isChecked());
    }

    void setHostHeaderTakesTheServerText()
    {
        Window w;
        w.form.server->setEditText(QStringLiteral(" example.org "));
        QTest::mouseClick(w.form.shh, Qt::LeftButton);
        QVERIFY(w.included().find("Host:  example.org \n") != std::string::npos);
    }

    void chooseContentFile()
    {
        Window w;
        w.form.saver2.initialDir = w.dir.path();
        w.dialogs.answerOpen(w.dir.file("chosen.bin"));
        QTest::mouseClick(w.form.Button17, Qt::LeftButton);
        QCOMPARE(w.dialogs.opensSeen.size(), std::size_t{1});
        QCOMPARE(w.dialogs.opensSeen[0].title, std::string("Choose content file:"));
        QCOMPARE(w.dialogs.opensSeen[0].initialDir, w.dir.path());
        QCOMPARE(bytes(w.form.contentfile->text()), w.dir.file("chosen.bin"));
        QVERIFY(w.form.ucf->isChecked());
        QVERIFY(!w.form.cont->isEnabled());
        QCOMPARE(w.form.finder.fileName, std::string());
        QCOMPARE(w.form.finder.initialDir, w.dir.path());

        // Cancel changes nothing.
        w.form.saver2.initialDir = "/elsewhere/";
        w.dialogs.cancelOpen();
        QTest::mouseClick(w.form.Button17, Qt::LeftButton);
        QCOMPARE(w.dialogs.opensSeen.size(), std::size_t{2});
        QCOMPARE(w.dialogs.opensSeen[1].initialDir, std::string("/elsewhere/"));
        QCOMPARE(bytes(w.form.contentfile->text()), w.dir.file("chosen.bin"));
        QVERIFY(w.form.ucf->isChecked());
        QVERIFY(w.dialogs.unexpected.empty());
    }
};

BRACKENFOLD_QTEST_MAIN(RequestTest)
#include "request_test.moc"
