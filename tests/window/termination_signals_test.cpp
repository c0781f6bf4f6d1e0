/*
 * Raises real signals in the test process and waits for the form to close and leave its settings
 * file. A TerminationSignals object ties the installed handling to one form, and the closing
 * itself happens while the event loop runs, hence the timed waits.
 */
#include <QComboBox>
#include <QtTest>
#include <csignal>
#include <string>

#include "form_controls.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "settings/ini_file.h"
#include "temp_dir.h"
#include "ui/termination_signals.h"
#include "ui/tform1.h"

// A session that ends, Ctrl+C or a closed terminal closes the window the way
// the user would, so the settings are written.
class TerminationSignalsTest : public QObject {
    Q_OBJECT
private slots:
    // Must come before any raise(): by default each of these signals would end the test process.
    void initTestCase() { QVERIFY(installTerminationSignals()); }

    void eachSignalClosesTheWindowAndKeepsTheSettings_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void eachSignalClosesTheWindowAndKeepsTheSettings()
    {
        QFETCH(int, sig);
        TempDir dir;
        ScriptedDialogs dialogs;
        TForm1 form(dir.path(), dialogs);
        const FormControls ui{form};
        // Declared after the form, so it is destroyed before the form it points to.
        const TerminationSignals closer(&form);
        QVERIFY(showWindow(form));
        // Only typed in, with no button pressed, so the value can reach the file only through the
        // closing.
        ui.server->setEditText(QStringLiteral("kept.example"));
        QVERIFY(!TempDir::exists(dir.file("Brackenfold.ini")));
        QCOMPARE(std::raise(sig), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
        QCOMPARE(IniFile(dir.file("Brackenfold.ini")).readString("Connection", "Server", "?"),
                 std::string("kept.example"));
        QVERIFY(dialogs.errors.empty());
    }

    void aSignalBeforeTheWindowExistsClosesItOnceItRuns()
    {
        TempDir dir;
        ScriptedDialogs dialogs;
        // No form and no TerminationSignals exist yet, so the signal has to be kept until both do.
        QCOMPARE(std::raise(SIGTERM), 0);
        TForm1 form(dir.path(), dialogs);
        const TerminationSignals closer(&form);
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
        QVERIFY(TempDir::exists(dir.file("Brackenfold.ini")));
    }
};

BRACKENFOLD_QTEST_MAIN(TerminationSignalsTest)
#include "termination_signals_test.moc"
