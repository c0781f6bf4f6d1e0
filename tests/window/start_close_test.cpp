#include <QtTest>

#include <QLineEdit>

#include "form_test_base.h"
#include "header_window.h"
#include "qt_test_main.h"

// The first showing of the window and its closing.
class StartCloseTest : public FormTestBase {
    Q_OBJECT

    // Starts a window over the fixture's folder, runs the step, closes it
    // again; the messages of every session stay recorded.
    template <typename Step> void session(Step step)
    {
        makeForm();
        QVERIFY(showForm(false, true));
        step(*form);
        closeForm();
    }

    static QStringList lines(const TForm1& form)
    {
        QStringList out;
        for (int i = 0; i < form.header->count(); ++i)
            out << form.header->item(i)->text();
        return out;
    }

private slots:
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void firstStartShowsOnlyTheDefaultUserAgentLine()
    {
        ShownForm f;
        QVERIFY(f.show());
        QCOMPARE(f.form.headerTable().count(), 1);
        QCOMPARE(f.listLines(), QStringList({"[ ] User-Agent: Brackenfold"}));
        QCOMPARE(f.rec(0).Name, std::string("User-Agent"));
        QCOMPARE(f.rec(0).Value, std::string("Brackenfold"));
        QCOMPARE(f.rec(0).Include, 0);
        QCOMPARE(f.selected(), -1);
        QVERIFY(f.dialogs.messages.empty());
        QVERIFY(f.dialogs.errors.empty());
        QVERIFY(f.form.windowState() & Qt::WindowMaximized);
        QCOMPARE(f.form.state().rcvLength, 0);
        QCOMPARE(f.form.state().receiving, 0);
        QCOMPARE(f.form.state().wholeMode, 0);
        QVERIFY(f.form.ini != nullptr);
    }

    void showingAgainRunsNothingTwice()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.form.hide();
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        QCOMPARE(f.listLines(), QStringList({"[ ] User-Agent: Brackenfold"}));
    }

    void closingRightAfterStartWritesTheSettingsAndShowsNothing()
    {
        session([](TForm1&) {});
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->errors.empty());
        QVERIFY(dialogs->unexpected.empty());
        QVERIFY(TempDir::exists(dir->file("Brackenfold.ini")));
    }

    void closingEndsTheSettingsObjectAndTheSocket()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.form.close();
        QVERIFY(f.form.ini == nullptr);
        QCOMPARE(f.form.state().sock, -1);
        QCOMPARE(f.form.state().receiving, 0);
    }

    void theStoredDefaultLineIsNotAddedAgain()
    {
        session([](TForm1&) {});
        session([](TForm1& form) {
            QCOMPARE(lines(form), QStringList({"[ ] User-Agent: Brackenfold"}));
            QVERIFY(form.setHeader("User-Agent", "Brackenfold", 1).ok()); // ticked
        });
        session([](TForm1& form) { QCOMPARE(lines(form), QStringList({"[X] User-Agent: Brackenfold"})); });
        QVERIFY(dialogs->messages.empty());
    }

    void anotherUserAgentValueGetsTheDefaultLineBesideIt()
    {
        session([](TForm1& form) {
            QVERIFY(form.setHeader("User-Agent", "brackenfold", 1).ok());
            QVERIFY(form.setHeader("Host", "example.org", 1).ok());
        });
        session([](TForm1& form) {
            QCOMPARE(lines(form), QStringList({"[X] User-Agent: brackenfold", "[X] Host: example.org",
                                               "[ ] User-Agent: Brackenfold"}));
        });
    }

    // The table is full before the window appears: no line is added and no
    // box comes up over an empty screen.
    void aFullStoredTableGetsNoDefaultLineAndSaysNothing()
    {
        session([](TForm1& form) {
            QVERIFY(form.setHeader("User-Agent", "other", 1).ok());
            for (int i = 1; i < kHeaderCapacity; ++i)
                QVERIFY(form.setHeader("N" + std::to_string(i), "v", 1).ok());
            QCOMPARE(form.headerTable().count(), kHeaderCapacity);
        });
        QVERIFY(dialogs->messages.empty());
        session([&](TForm1& form) {
            QCOMPARE(form.headerTable().count(), kHeaderCapacity);
            QCOMPARE(form.header->count(), kHeaderCapacity);
            QCOMPARE(form.headerTable().line(0).Name, std::string("User-Agent"));
            QCOMPARE(form.headerTable().line(0).Value, std::string("other"));
            QVERIFY(dialogs->messages.empty());
            QCOMPARE(form.state().errorShown, 0);
        });
    }
};

BRACKENFOLD_QTEST_MAIN(StartCloseTest)
#include "start_close_test.moc"
