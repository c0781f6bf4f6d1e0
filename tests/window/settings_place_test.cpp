/*
 * Tests where the settings file is kept and when the window must leave it alone. A test asks
 * place() for the location that fits a program folder and an optional path, starts a window there,
 * and looks at the file after the window has closed. Closing writes the settings, so a second
 * start at the same location shows whether they were found again. The environment variables that
 * steer the choice point into a temporary folder, which init renews; they have to be set before
 * place() is called. The last test covers a file that cannot be read and must survive both Connect
 * and closing.
 */
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "form_controls.h"
#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "settings/ini_file.h"
#include "settings/settings_location.h"
#include "temp_dir.h"
#include "ui/tform1.h"

namespace {

// Gives the permission bits without the file type, or 0 when the path cannot be examined, so a
// missing file fails a comparison with 0600 or 0700 instead of passing unnoticed.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

std::string storedServer(const std::string& path)
{
    return IniFile(path).readString("Connection", "Server", "<none>");
}

} // namespace

// Where the window keeps its settings, as the program finds the place at start,
// and the file that is never replaced by defaults.
class SettingsPlaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> home;
    // Only a path at first: init does not create the folder, so its absence later proves that
    // nothing was put there.
    std::string xdg;

    // The place the program would choose for an executable in programDir.
    // A read-only folder is also told to the rule directly: root may write anywhere.
    SettingsLocation place(const std::string& programDir, bool readOnly,
                           const std::optional<std::string>& option = std::nullopt)
    {
        SettingsFacts facts = gatherSettingsFacts(programDir, "", option);
        // Both flags are cleared together, so the rule sees neither a writable folder nor a
        // writable file in it.
        if (readOnly)
            facts.programDirWritable = facts.programFileWritable = false;
        SettingsLocation loc = settingsLocation(facts);
        // The folder is made only when the rule found a place and named a folder for it. A failure
        // to make it lands in the same error field, so callers have one thing to check.
        if (loc.error.empty() && !loc.folderToMake.empty())
            loc.error = makeSettingsFolder(loc.folderToMake);
        return loc;
    }

    // One start of the window at that place: typed, when given, goes into the
    // server box; the text the box showed at start is returned.
    static QString session(const SettingsLocation& loc, ScriptedDialogs& dialogs, const QString& typed = {})
    {
        TForm1 form(loc.path, loc.startFolder, dialogs);
        const FormControls ui{form};
        // This text matches no server name used here, so a window that did not appear fails the
        // caller's comparison.
        if (!showWindow(form))
            return QStringLiteral("<not exposed>");
        // Read before anything is typed, since the result has to be what the file supplied.
        const QString shown = ui.server->currentText();
        if (!typed.isEmpty())
            ui.server->setEditText(typed);
        // Closing stores the settings, even when nothing was typed. The window itself lives until
        // the function returns.
        form.close();
        return shown;
    }

private slots:
    void init()
    {
        // The user's folders for the rule, fresh for each test.
        home = std::make_unique<TempDir>();
        xdg = home->file("config/");
        // The environment belongs to the whole process; without these two lines the tests could
        // reach the settings of whoever runs them.
        qputenv("HOME", QByteArray::fromStdString(home->path()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(xdg));
    }

    void cleanup() { home.reset(); }

    void aWritableProgramFolderKeepsTheFileBesideTheProgram()
    {
        TempDir program;
        const SettingsLocation loc = place(program.path(), false);
        QCOMPARE(loc.error, std::string());
        QCOMPARE(loc.path, program.file("Brackenfold.ini"));
        ScriptedDialogs dialogs;
        {
            // The inner block destroys the window before the file is examined and before a second
            // window starts on it.
            TForm1 form(loc.path, loc.startFolder, dialogs);
            const FormControls ui{form};
            QVERIFY(showWindow(form));
            QCOMPARE(form.session().saveDialog().initialDir, program.path());
            ui.server->setEditText(QStringLiteral("portable.example"));
            form.close();
        }
        QCOMPARE(storedServer(program.file("Brackenfold.ini")), std::string("portable.example"));
        // With a writable program folder the config folder must not even be created.
        QVERIFY(!TempDir::exists(xdg));
        QCOMPARE(session(loc, dialogs), QStringLiteral("portable.example"));
        QVERIFY(dialogs.errors.empty());
    }

    void aReadOnlyProgramFolderKeepsTheFileInTheConfigFolder_data()
    {
        QTest::addColumn<bool>("toldReadOnly");
        QTest::newRow("rule told") << true;
        // Permission bits do not stop root, so this row would fail there; the first row covers the
        // rule for every user.
        if (::geteuid() != 0)
            QTest::newRow("folder made read-only") << false;
    }

    void aReadOnlyProgramFolderKeepsTheFileInTheConfigFolder()
    {
        QFETCH(bool, toldReadOnly);
        TempDir program;
        // 0500 leaves the owner reading and searching the folder but takes away the right to
        // create files in it.
        if (!toldReadOnly)
            QCOMPARE(::chmod(program.path().c_str(), 0500), 0);
        const SettingsLocation loc = place(program.path(), toldReadOnly);
        QCOMPARE(loc.error, std::string());
        const std::string expected = xdg + "Brackenfold/Brackenfold.ini";
        QCOMPARE(loc.path, expected);
        ScriptedDialogs dialogs;
        {
            TForm1 form(loc.path, loc.startFolder, dialogs);
            const FormControls ui{form};
            QVERIFY(showWindow(form));
            // The dialogs start at home, where the user can save.
            QCOMPARE(form.session().saveDialog().initialDir, home->path());
            ui.server->setEditText(QStringLiteral("installed.example"));
            // Connect works: its save goes to the config folder.
            LoopbackServer server(LoopbackServer::Script().close());
            ui.server->setEditText(QStringLiteral("127.0.0.1"));
            ui.port->setValue(server.port());
            ui.konekt->click();
            // The settings are written off the window's thread before the connect.
            QTRY_VERIFY_WITH_TIMEOUT(!form.session().connecting(), 30000);
            QVERIFY(server.waitConnections(1));
            // Checked while the window is still open, so it is Connect that stored the address,
            // not closing.
            QCOMPARE(storedServer(expected), std::string("127.0.0.1"));
            // A different name again, so that the check after the block can tell the closing save
            // from the one by Connect.
            ui.server->setEditText(QStringLiteral("installed.example"));
            form.close();
        }
        QCOMPARE(dialogs.errors, std::vector<std::string>{});
        QCOMPARE(dialogs.messages, std::vector<std::string>{});
        QCOMPARE(storedServer(expected), std::string("installed.example"));
        // Folder and file are open to their owner alone: 0700 and 0600, with no bits for group or
        // others.
        QCOMPARE(modeOf(xdg + "Brackenfold"), 0700u);
        QCOMPARE(modeOf(expected), 0600u);
        QVERIFY(!TempDir::exists(program.file("Brackenfold.ini")));
        QCOMPARE(session(loc, dialogs), QStringLiteral("installed.example"));
    }

    void theOptionKeepsOneFilePerTask()
    {
        TempDir program;
        TempDir files;
        ScriptedDialogs dialogs;
        const SettingsLocation first = place(program.path(), false, files.file("first.ini"));
        const SettingsLocation second = place(program.path(), false, files.file("second.ini"));
        QCOMPARE(first.path, files.file("first.ini"));
        // The option moves the settings file only; the folder the dialogs start in is still the
        // program's.
        QCOMPARE(first.startFolder, program.path());
        session(first, dialogs, QStringLiteral("one.example"));
        session(second, dialogs, QStringLiteral("two.example"));
        // Read back after both files were written, so a value that leaked from one task into the
        // other would show.
        QCOMPARE(session(first, dialogs), QStringLiteral("one.example"));
        QCOMPARE(session(second, dialogs), QStringLiteral("two.example"));
        QVERIFY(!TempDir::exists(program.file("Brackenfold.ini")));
        QVERIFY(!TempDir::exists(xdg));
        QVERIFY(dialogs.errors.empty());
    }

    void theOptionRefusesWhatItCannotUse()
    {
        TempDir program;
        TempDir files;
        TempDir::write(files.file("plain"), "x");
        // Three refusals: the path is itself a folder, its folder is missing, or its parent is a
        // plain file. The last two give the same wording. A refused option leaves the path empty
        // and does not fall back to another place.
        for (const auto& [given, error] : {
                 std::pair{files.path(), "the settings file '" + files.path() + "' is a folder"},
                 std::pair{files.file("gone/s.ini"),
                           "the folder of the settings file '" + files.file("gone/s.ini") + "' does not exist"},
                 std::pair{files.file("plain/s.ini"),
                           "the folder of the settings file '" + files.file("plain/s.ini") + "' does not exist"},
             }) {
            const SettingsLocation loc = place(program.path(), false, given);
            QCOMPARE(loc.error, error);
            QCOMPARE(loc.path, std::string());
        }
    }

    void aFileThatCannotBeReadIsNeverReplacedByDefaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a settings file")
            << QByteArray("My notes\nfor the server\n") << false << QStringLiteral("it holds no settings");
        // The length 10 is given because the data holds zero bytes, at which a plain C string
        // would end. The literal is split after 7f because E is a hex digit and would be drawn
        // into the escape.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10)
                                << false << QStringLiteral("it holds no settings");
        // The content is a proper settings file, so only the missing read permission can cause the
        // complaint.
        if (::geteuid() != 0)
            QTest::newRow("unreadable") << QByteArray("[Connection]\r\nServer=mine\r\n") << true
                                        << QStringLiteral("Permission denied");
    }

    void aFileThatCannotBeReadIsNeverReplacedByDefaults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, locked);
        QFETCH(QString, reason);
        TempDir dir;
        const std::string path = dir.file("Brackenfold.ini");
        TempDir::write(path, bytes.toStdString());
        // 0200 forbids reading but allows writing, so the permissions alone would not protect the
        // file from being overwritten.
        if (locked)
            QCOMPARE(::chmod(path.c_str(), 0200), 0);

        ScriptedDialogs dialogs;
        {
            TForm1 form(path, dir.path(), dialogs);
            const FormControls ui{form};
            QVERIFY(showWindow(form));
            QCOMPARE(dialogs.errors,
                     std::vector<std::string>{"The settings file " + path + " cannot be read (" + reason.toStdString() +
                                              "). The window starts with the defaults and leaves that file as it is."});
            QCOMPARE(ui.port->value(), 80); // the defaults
            QCOMPARE(form.session().saveDialog().initialDir, dir.path());
            // Forgets the complaint made at the start, so the check after the block sees only what
            // Connect and closing added.
            dialogs.clear();
            // Neither Connect nor closing writes over it, and neither complains again.
            LoopbackServer server(LoopbackServer::Script().close());
            ui.server->setEditText(QStringLiteral("127.0.0.1"));
            ui.port->setValue(server.port());
            ui.konekt->click();
            // The settings are written off the window's thread before the connect.
            QTRY_VERIFY_WITH_TIMEOUT(!form.session().connecting(), 30000);
            QVERIFY(server.waitConnections(1));
            form.close();
        }
        QCOMPARE(dialogs.errors, std::vector<std::string>{});
        // Reading is allowed again just so that the test can compare the bytes.
        if (locked)
            QCOMPARE(::chmod(path.c_str(), 0600), 0);
        QCOMPARE(TempDir::read(path), bytes.toStdString());
    }
};

BRACKENFOLD_QTEST_MAIN(SettingsPlaceTest)
#include "settings_place_test.moc"
