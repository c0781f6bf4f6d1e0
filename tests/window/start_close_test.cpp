#include <QtTest>

#include <QLineEdit>

#include "header_window.h"
#include "qt_test_main.h"

// The first showing of the window and its closing.
class StartCloseTest : public QObject {
    Q_OBJECT

    // Starts a window over the folder, runs the step, closes it again.
    template <typename Step> static void session(const std::string& folder, ScriptedDialogs& dialogs, Step step)
    {
        TForm1 form(folder, dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        step(form);
        form.close();
    }

    static QStringList lines(const TForm1& form)
    {
        QStringList out;
        for (int i = 0; i < form.header->count(); ++i)
            out << form.header->item(i)->text();
        return out;
    }

private slots:
    void firstStartShowsOnlyTheDefaultUserAgentLine()
    {
        ShownForm f;
        QVERIFY(f.show());
        QCOMPARE(f.form.state().headerCount, 1);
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
        TempDir dir;
        ScriptedDialogs dialogs;
        session(dir.path(), dialogs, [](TForm1&) {});
        QVERIFY(dialogs.messages.empty());
        QVERIFY(dialogs.errors.empty());
        QVERIFY(dialogs.unexpected.empty());
        QVERIFY(TempDir::exists(dir.file("Brackenfold.ini")));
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
        TempDir dir;
        ScriptedDialogs dialogs;
        session(dir.path(), dialogs, [](TForm1&) {});
        session(dir.path(), dialogs, [](TForm1& form) {
            QCOMPARE(lines(form), QStringList({"[ ] User-Agent: Brackenfold"}));
            form.setHeader("User-Agent", "Brackenfold", 1); // ticked
        });
        session(dir.path(), dialogs,
                [](TForm1& form) { QCOMPARE(lines(form), QStringList({"[X] User-Agent: Brackenfold"})); });
        QVERIFY(dialogs.messages.empty());
    }

    void anotherUserAgentValueGetsTheDefaultLineBesideIt()
    {
        TempDir dir;
        ScriptedDialogs dialogs;
        session(dir.path(), dialogs, [](TForm1& form) {
            form.setHeader("User-Agent", "brackenfold", 1);
            form.setHeader("Host", "example.org", 1);
        });
        session(dir.path(), dialogs, [](TForm1& form) {
            QCOMPARE(lines(form), QStringList({"[X] User-Agent: brackenfold", "[X] Host: example.org",
                                               "[ ] User-Agent: Brackenfold"}));
        });
    }

    void aFullStoredTableGetsNoDefaultLineAndSaysSo()
    {
        TempDir dir;
        ScriptedDialogs dialogs;
        session(dir.path(), dialogs, [](TForm1& form) {
            form.setHeader("User-Agent", "other", 1);
            for (int i = 1; i < kHeaderCapacity; ++i)
                form.setHeader("N" + std::to_string(i), "v", 1);
            QCOMPARE(form.state().headerCount, kHeaderCapacity);
        });
        QVERIFY(dialogs.messages.empty());
        session(dir.path(), dialogs, [&](TForm1& form) {
            QCOMPARE(form.state().headerCount, kHeaderCapacity);
            QCOMPARE(form.header->count(), kHeaderCapacity);
            QCOMPARE(dialogs.messages, std::vector<std::string>{"The header table is full (40 lines)!"});
            QCOMPARE(form.state().errorShown, 1);
        });
    }
};

BRACKENFOLD_QTEST_MAIN(StartCloseTest)
#include "start_close_test.moc"
