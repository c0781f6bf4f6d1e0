/*
 * Follows the form from its first showing to its closing, and over several runs on one folder.
 * Some tests use a ShownForm with its own dialogs and folder; the others call session(), which
 * makes a form, shows it, runs a step and closes it. What one session leaves in the settings file
 * is what the next one loads, so the order of the session() calls is part of each test. The header
 * table, its list on screen and the settings file are compared at each stage.
 */
#include <QtTest>

#include <QLineEdit>
#include <unistd.h>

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

    // Reads the list of the current form, so it is called from within a step, while that form is
    // open.
    QStringList lines() const
    {
        QStringList out;
        for (int i = 0; i < ui->header->count(); ++i)
            out << ui->header->item(i)->text();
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
        // An Include of 0 is what the list shows as "[ ]"; a line set with 1 shows as "[X]".
        QCOMPARE(f.rec(0).Include, 0);
        QCOMPARE(f.selected(), -1);
        QVERIFY(f.dialogs.messages.empty());
        QVERIFY(f.dialogs.errors.empty());
        QVERIFY(!(f.form.windowState() & Qt::WindowMaximized)); // without a stored size: the design size
        QCOMPARE(f.form.session().rcvLength(), 0);
        QVERIFY(!f.form.session().receiving());
        QCOMPARE(f.form.session().wholeMode(), 0);
        // The settings were read, so closing writes them.
        QVERIFY(!TempDir::exists(f.form.settingsPath()));
        f.form.close();
        QVERIFY(TempDir::exists(f.form.settingsPath()));
        QVERIFY(f.dialogs.errors.empty());
    }

    void showingAgainRunsNothingTwice()
    {
        ShownForm f;
        QVERIFY(f.show());
        // Hiding and showing again brings a second show event. If the start work hung on every
        // such event, the list could get a second default line.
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
        // A check that fails inside connectTo returns from that function only, so the test has to
        // look for the failure itself and stop before it uses the connection.
        f.fixture.connectTo(LoopbackServer::Script());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(f.form.session().connection().fd() >= 0);
        QVERIFY(TempDir::exists(f.form.settingsPath())); // Connect wrote the settings
        // With the file from Connect removed, finding one after close() proves that closing wrote
        // it.
        QCOMPARE(::unlink(f.form.settingsPath().c_str()), 0);
        f.form.close();
        QVERIFY(TempDir::exists(f.form.settingsPath()));
        QCOMPARE(f.form.session().connection().fd(), -1);
        QVERIFY(f.fixture.server->waitPeerClosed(0));
        QVERIFY(f.form.session().connection().stream() == nullptr);
        QVERIFY(!f.form.session().receiving());
        // The settings were written once: the closed window writes them no more.
        TempDir::write(f.form.settingsPath(), "[Connection]\r\nServer=later\r\n");
        // A second close() on a file with other contents: had it written the settings again, this
        // text would be gone.
        f.form.close();
        QCOMPARE(TempDir::read(f.form.settingsPath()), std::string("[Connection]\r\nServer=later\r\n"));
    }

    void theStoredDefaultLineIsNotAddedAgain()
    {
        session([](TForm1&) {});
        // The second start finds the default line in the file and must list it once. Setting the
        // same header with 1 then ticks that line and adds none, as the third session shows.
        session([this](TForm1& form) {
            QCOMPARE(lines(), QStringList({"[ ] User-Agent: Brackenfold"}));
            QVERIFY(form.headerTable().setHeader("User-Agent", "Brackenfold", 1).ok()); // ticked
        });
        session([this](TForm1&) { QCOMPARE(lines(), QStringList({"[X] User-Agent: Brackenfold"})); });
        QVERIFY(dialogs->messages.empty());
    }

    void anotherUserAgentValueGetsTheDefaultLineBesideIt()
    {
        session([](TForm1& form) {
            // Setting a header goes by its name: this replaces the value of the default line
            // already in the table. The new value differs only in case, yet the next start does
            // not take it for the default and appends "Brackenfold" as a third line.
            QVERIFY(form.headerTable().setHeader("User-Agent", "brackenfold", 1).ok());
            QVERIFY(form.headerTable().setHeader("Host", "example.org", 1).ok());
        });
        session([this](TForm1&) {
            QCOMPARE(lines(), QStringList({"[X] User-Agent: brackenfold", "[X] Host: example.org",
                                           "[ ] User-Agent: Brackenfold"}));
        });
    }

    // The table is full before the window appears: no line is added and no
    // box comes up over an empty screen.
    void aFullStoredTableGetsNoDefaultLineAndSaysNothing()
    {
        session([](TForm1& form) {
            QVERIFY(form.headerTable().setHeader("User-Agent", "other", 1).ok());
            // Counts from 1 because the User-Agent line already holds one place: 1 +
            // (kHeaderCapacity - 1) lines fill the table exactly.
            for (int i = 1; i < kHeaderCapacity; ++i)
                QVERIFY(form.headerTable().setHeader("N" + std::to_string(i), "v", 1).ok());
            QCOMPARE(form.headerTable().count(), kHeaderCapacity);
        });
        QVERIFY(dialogs->messages.empty());
        // The dialogs are shared by both sessions, so the check just before this one makes sure
        // that a later message can only come from this start.
        session([&](TForm1& form) {
            QCOMPARE(form.headerTable().count(), kHeaderCapacity);
            QCOMPARE(ui->header->count(), kHeaderCapacity);
            QCOMPARE(form.headerTable().line(0).Name, std::string("User-Agent"));
            QCOMPARE(form.headerTable().line(0).Value, std::string("other"));
            QVERIFY(dialogs->messages.empty());
            QVERIFY(notices.empty());
        });
    }
};

BRACKENFOLD_QTEST_MAIN(StartCloseTest)
#include "start_close_test.moc"
