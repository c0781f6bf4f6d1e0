/*
 * Tests the way of the settings from the file into the window and back. Most tests put a file into
 * the temporary folder, call start(), which shows a window that reads it, compare the controls,
 * and close the window, which writes the file again. The file has to be in place before start(),
 * because a window that was never shown has read nothing and must write nothing. Further tests
 * feed in damaged or hand-made files, which must load without a message, and make the save fail in
 * several ways, where the error must appear and the previous content must survive.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/header_table.h"
#include "file_size_limit.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "temp_dir.h"
#include "test_data.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace {

// A stray first line, control bytes, a zero byte, a nameless section and key.
const char kOddBytes[] =
    "\xff\xfe\r\n[Connection]\r\nServer=\x01\x7f\xa0\xff\r\nPort=+7\r\n\x00\r\n[\r\n=\r\nPort=9\r\n";

// The directory iterator gives names in no fixed order, so they are sorted to allow a comparison
// with a list. Hidden files are included, so a temporary file left by a save would show up.
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string str(const QString& text)
{
    return bytes(text);
}

} // namespace

class SettingsTest : public FormTestBase {
    Q_OBJECT

    // Shows a window over the fixture's folder, or over appDir, so that it
    // reads the settings. Whatever the start said stays recorded: several
    // tests check that it said nothing.
    bool start(const std::string& appDir = {})
    {
        makeForm(appDir);
        return showForm(false, true);
    }

private slots:
    // The folder is there before the window: most tests put a file into it first.
    void init()
    {
        dir = std::make_unique<TempDir>();
        dialogs = std::make_unique<ScriptedDialogs>();
    }

    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void startWithoutAFileGivesTheDefaults()
    {
        QVERIFY(start());
        QCOMPARE(ui->port->value(), 80);
        QVERIFY(ui->use->isChecked());
        QVERIFY(!ui->useparams->isChecked());
        QVERIFY(!ui->ucf->isChecked());
        QVERIFY(!ui->cs->isChecked());
        QVERIFY(ui->cont->isEnabled());
        // No file means no history either: the lists are empty, not just the edit fields.
        for (QComboBox* box : {ui->server, ui->file, ui->params, ui->find}) {
            QCOMPARE(box->currentText(), QString());
            QCOMPARE(box->count(), 0);
        }
        for (QLineEdit* edit : {ui->method, ui->http, ui->contentfile})
            QCOMPARE(edit->text(), QString());
        QCOMPARE(ui->cont->text(), std::string());
        QCOMPARE(ui->rq->text(), std::string());
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
        QCOMPARE(form->session().autoWait(), 1000);
        // At most the window's own default line stands in the header table.
        QVERIFY(form->headerTable().count() <= 1);
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->errors.empty());
        closeForm();
    }

    void closingWritesTheFileForItsOwnerOnly()
    {
        QVERIFY(start());
        // Starting only reads; the file must not appear before the window closes.
        QVERIFY(!TempDir::exists(dir->file("Brackenfold.ini")));
        QTest::keyClicks(ui->server, "typed.example");
        closeForm();
        QVERIFY(dialogs->errors.empty());
        const IniFile written(dir->file("Brackenfold.ini"));
        // The default "?" differs from both expected values, so a key that was not written cannot
        // pass.
        QCOMPARE(written.readString("Connection", "Server", "?"), std::string("typed.example"));
        QCOMPARE(written.readString("Response", "InitialDir", "?"), dir->path());
        struct stat st {};
        QCOMPARE(::stat(dir->file("Brackenfold.ini").c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        // The settings file stands alone in the folder, so the save left no helper file behind.
        QCOMPARE(folderEntries(dir->path()), (std::vector<std::string>{"Brackenfold.ini"}));
    }

    void theDocumentedExampleIsWrittenByteForByte()
    {
        // A folder other than the fixture's, so the stored InitialDir cannot be mistaken for the
        // default start folder.
        TempDir saveFolder;
        // The header table comes in as the example has it.
        TempDir::write(dir->file("Brackenfold.ini"),
                       "[Header]\r\nLines=3\r\n"
                       "Line0Include=1\r\nLine0Name=Host\r\nLine0Value=old\r\n"
                       "Line1Include=0\r\nLine1Name=User-Agent\r\nLine1Value=Brackenfold\r\n"
                       "Line2Include=0\r\nLine2Name=Content-Length\r\nLine2Value=0\r\n");
        QVERIFY(start());
        QCOMPARE(form->headerTable().count(), 3);

        // Two servers are entered one after the other, since the example's history holds two, the
        // newer one first.
        ui->server->setEditText(QStringLiteral("198.51.100.7"));
        addToHistory(ui->server, 30);
        ui->server->setEditText(QStringLiteral("192.0.2.10"));
        addToHistory(ui->server, 30);
        QTest::mouseClick(ui->shh, Qt::LeftButton);
        QTest::mouseClick(ui->Button7, Qt::LeftButton); // POST
        QTest::mouseClick(ui->Button3, Qt::LeftButton); // HTTP/1.1
        // The box turns the lone LF into CR LF, so the content is 5 + 2 + 5 = 12 bytes. It has to
        // be set before the click below, by which the Content-Length line goes from 0 to 12.
        ui->cont->setText("hello\nworld");
        QTest::mouseClick(ui->scl, Qt::LeftButton);
        ui->file->setEditText(QStringLiteral("/"));
        // Preparing twice with different paths gives the file history its two entries, "/form"
        // above "/". The second click comes last so that the stored request is the one for
        // "/form".
        QTest::mouseClick(ui->prep, Qt::LeftButton);
        ui->file->setEditText(QStringLiteral("/form"));
        QTest::mouseClick(ui->prep, Qt::LeftButton);
        ui->find->setEditText(QStringLiteral("Content-Length"));
        addToHistory(ui->find, 30);
        form->session().saveDialog().initialDir = saveFolder.path();

        closeForm();
        QVERIFY(dialogs->errors.empty());
        // The folder is the one part of the example that differs from run to run, so it is handed
        // in.
        const std::string expected = settingsExampleFile(saveFolder.path());
        QCOMPARE(TempDir::read(dir->file("Brackenfold.ini")), expected);
    }

    void theDocumentedExampleLoadsIntoTheWindow()
    {
        const std::string example = settingsExampleFile("/saved/here/");
        TempDir::write(dir->file("Brackenfold.ini"), example);
        QVERIFY(start());
        QCOMPARE(str(ui->server->currentText()), std::string("192.0.2.10"));
        QCOMPARE(comboItems(ui->server), (std::vector<std::string>{"192.0.2.10", "198.51.100.7"}));
        QCOMPARE(ui->port->value(), 80);
        QCOMPARE(str(ui->method->text()), std::string("POST"));
        QCOMPARE(comboItems(ui->file), (std::vector<std::string>{"/form", "/"}));
        QCOMPARE(str(ui->file->currentText()), std::string("/form"));
        QCOMPARE(str(ui->http->text()), std::string("HTTP/1.1"));
        QCOMPARE(form->headerTable().count(), 3);
        QCOMPARE(ui->header->count(), 3);
        QCOMPARE(form->headerTable().line(0).Value, std::string("192.0.2.10"));
        QCOMPARE(form->headerTable().line(2).Include, 1);
        QCOMPARE(ui->cont->text(), std::string("hello\r\nworld"));
        QVERIFY(ui->use->isChecked());
        // Host and Content-Length are in the request, User-Agent is not, because its Include is 0.
        QCOMPARE(ui->rq->text(),
                 std::string("POST /form HTTP/1.1\r\nHost: 192.0.2.10\r\nContent-Length: 12\r\n\r\nhello\r\nworld"));
        QCOMPARE(str(ui->size->text()), std::string("Size: 73B"));
        QCOMPARE(comboItems(ui->find), (std::vector<std::string>{"Content-Length"}));
        QCOMPARE(form->session().saveDialog().initialDir, std::string("/saved/here/"));
        QCOMPARE(form->session().autoWait(), 1000);
        closeForm();
        // Loading and closing without a change must give back the same bytes, so neither step may
        // reorder, drop or add anything.
        QCOMPARE(TempDir::read(dir->file("Brackenfold.ini")), example);
    }

    void checkBoxesKeepTheStoredStateAfterTheirTexts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("useparams");
        QTest::addColumn<bool>("use");
        QTest::addColumn<bool>("ucf");
        // The first two rows set texts and ticks against each other: text with the tick off, and
        // no text with the tick on. A tick derived from its text would fail in both.
        QTest::newRow("texts set, ticks stored off")
            << QByteArray("[InitialRequestLine]\r\nParams=x\r\nUseParams=0\r\n"
                          "[Content]\r\nContentLines=1\r\nContentLine0=a\r\nUse=0\r\nUseFile=0\r\nContentFile=/f\r\n")
            << false << false << false;
        QTest::newRow("texts empty, ticks stored on") << QByteArray("[InitialRequestLine]\r\nUseParams=1\r\n"
                                                                    "[Content]\r\nUse=1\r\nUseFile=1\r\n")
                                                      << true << true << true;
        // UseParams=7 shows that a number other than 0 counts as on, not just 1.
        QTest::newRow("texts set, ticks stored on")
            << QByteArray("[InitialRequestLine]\r\nParams=x\r\nUseParams=7\r\n"
                          "[Content]\r\nContentLines=1\r\nContentLine0=a\r\nUse=1\r\nUseFile=1\r\nContentFile=/f\r\n")
            << true << true << true;
    }
    void checkBoxesKeepTheStoredStateAfterTheirTexts()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, useparams);
        QFETCH(bool, use);
        QFETCH(bool, ucf);
        TempDir::write(dir->file("Brackenfold.ini"), file.toStdString());
        QVERIFY(start());
        QCOMPARE(ui->useparams->isChecked(), useparams);
        QCOMPARE(ui->use->isChecked(), use);
        QCOMPARE(ui->ucf->isChecked(), ucf);
        // The content box is usable exactly when the content does not come from a file.
        QCOMPARE(ui->cont->isEnabled(), !ucf);
        closeForm();
    }

    void everyInputComesBackUnchanged()
    {
        // A file as the program writes it, with every input away from its default.
        std::string oneLine;
        // Zero, CR and LF are left out, because a stored value occupies a single line; 255 - 2 =
        // 253 different bytes remain.
        for (int b = 1; b < 256; ++b)
            if (b != '\r' && b != '\n')
                oneLine += static_cast<char>(b);
        Settings s;
        for (int i = 0; i < 30; ++i)
            s.server.items.push_back("host" + std::to_string(i));
        // The text is not among the 30 items, so the edit field has to be stored apart from its
        // history. The spaces at both ends must survive too.
        s.server.text = " spaced \xa0 host ";
        // No usable port, but the number has to come back as it was and not be pulled into a
        // range.
        s.port = -65536;
        s.method = oneLine;
        // Quotes, an equals sign, a section name in brackets and a byte above 127 would upset a
        // reader that takes them for syntax.
        s.file = {"\"quoted\"", {"/a=b", "[Header]", "/\xa0", "/"}};
        s.params = {"x=1&y=2", {"x=1&y=2", ";note"}};
        s.useParams = true;
        s.http = "HTTP/9.9 ";
        // The 7 must not be reduced to 1, and lines with an empty name or value must keep their
        // place in the table.
        s.header = {{"User-Agent", "Brackenfold", 1}, {"X-All", oneLine, 7}, {"", "", 0}, {"A", "", 1}};
        // Blank lines at both ends and spaces before a break are the parts most easily lost when
        // text is split into lines and joined again.
        s.content = "\r\n\r\nblanks after  \r\n" + oneLine + "\r\n\r\n";
        s.use = false;
        s.useFile = true;
        s.contentFile = "/tmp/some file \xc3\xa9 \xd0\x96 \xe6\x95\xb0.bin"; // UTF-8, as names are stored
        s.request = "GET / HTTP/1.1\r\nX-All: " + oneLine + "\r\n\r\n";
        s.find = {"\t", {"needle", "\xe4\xf6\xfc", "\t"}};
        s.findCaseSensitive = true;
        s.initialDir = "/home/user/folder with = sign/";
        s.autoWait = 250;
        {
            IniFile ini(dir->file("Brackenfold.ini"));
            writeSettings(ini, s);
            QVERIFY(ini.updateFile().ok());
        }
        // Taken from the disk before the window starts, as the measure for what closing writes.
        const std::string before = TempDir::read(dir->file("Brackenfold.ini"));
        QVERIFY(start());
        QCOMPARE(str(ui->method->text()), oneLine);
        QCOMPARE(ui->cont->text(), s.content);
        // Follows from useFile above; the text is still loaded into the disabled box and saved
        // from it.
        QVERIFY(!ui->cont->isEnabled());
        QCOMPARE(form->headerTable().count(), 4);
        QCOMPARE(form->session().autoWait(), 250);
        closeForm();
        QVERIFY(dialogs->errors.empty());
        QCOMPARE(TempDir::read(dir->file("Brackenfold.ini")), before);
    }

    void handMadeFilesLoadWithoutTrouble_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("headerCount");
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<int>("port");
        // A headerCount of -1 means that the row expects no exact number; the range check in the
        // test still applies.
        QTest::newRow("LF only") << QByteArray("[Connection]\nServer=lf\nPort=81\n") << -1 << QByteArray("lf") << 81;
        QTest::newRow("CR only") << QByteArray("[Connection]\rServer=cr\rPort=82\r") << -1 << QByteArray("cr") << 82;
        // The file claims 100 lines, but the table takes no more than 40.
        QTest::newRow("lines above the table")
            << QByteArray("[Header]\r\nLines=100\r\nLine0Name=User-Agent\r\nLine0Value=Brackenfold\r\n") << 40
            << QByteArray() << 80;
        QTest::newRow("lines below zero") << QByteArray("[Header]\r\nLines=-5\r\n") << -1 << QByteArray() << 80;
        // A word, a number with a letter behind it and an empty value are not read as numbers: the
        // port stays at 80 and the wait at 1000.
        QTest::newRow("numbers that are none")
            << QByteArray("[Connection]\r\nPort=eighty\r\n[Header]\r\nLines=2x\r\n[Response]\r\nAutoWait=\r\n") << -1
            << QByteArray() << 80;
        // 2147483647 is the largest 32-bit int. A loader that trusted the count would run through
        // billions of missing lines; the stored length of 4 bounds what the content box may hold.
        QTest::newRow("huge line counts") << QByteArray("[Content]\r\nContentLines=2147483647\r\nContentLength=4\r\n"
                                                        "[Request]\r\nRequestLines=2147483647\r\n")
                                          << -1 << QByteArray() << 80;
        // The length is given because the data contains a zero byte, and 1 is taken off for the
        // literal's own final zero. Port comes out as 7: the sign is accepted, and the Port=9
        // below the nameless section does not replace it.
        QTest::newRow("odd bytes") << QByteArray::fromRawData(kOddBytes, sizeof kOddBytes - 1) << -1
                                   << QByteArray("\x01\x7f\xa0\xff") << 7;
    }
    void handMadeFilesLoadWithoutTrouble()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, headerCount);
        QFETCH(QByteArray, server);
        QFETCH(int, port);
        TempDir::write(dir->file("Brackenfold.ini"), file.toStdString());
        QVERIFY(start());
        if (headerCount >= 0)
            QCOMPARE(form->headerTable().count(), headerCount);
        // Holds for each row, also for a stored count of -5 or 100.
        QVERIFY(form->headerTable().count() >= 0 && form->headerTable().count() <= 40);
        QCOMPARE(ui->header->count(), form->headerTable().count());
        QCOMPARE(str(ui->server->currentText()), server.toStdString());
        QCOMPARE(ui->port->value(), port);
        QCOMPARE(form->session().autoWait(), 1000);
        // Only the row with the huge counts stores any content settings, and there the length is
        // 4.
        QVERIFY(ui->cont->text().size() <= 4);
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->errors.empty());
        closeForm();
        QVERIFY(dialogs->errors.empty());
    }

    void aSettingsPathThatIsAFolderGivesTheDefaults()
    {
        // A folder under the file's name cannot be read as settings, nor can it be replaced by a
        // file. The start passes over it in silence, and the failure is reported when the window
        // closes.
        QCOMPARE(::mkdir(dir->file("Brackenfold.ini").c_str(), 0700), 0);
        QVERIFY(start());
        QCOMPARE(ui->port->value(), 80);
        QVERIFY(ui->use->isChecked());
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->errors.empty());
        closeForm();
        QCOMPARE(dialogs->errors,
                 (std::vector<std::string>{"Unable to write to " + dir->file("Brackenfold.ini") + "."}));
        QVERIFY(std::filesystem::is_directory(dir->file("Brackenfold.ini")));
    }

    void aFailedSaveShowsTheErrorAndKeepsThePreviousFile()
    {
        const std::string path = dir->file("Brackenfold.ini");
        const std::string previous = "[Connection]\r\nServer=kept\r\n";
        TempDir::write(path, previous);
        QVERIFY(start());
        ui->server->setEditText(QStringLiteral("changed"));
        // Copied while the limit stands and compared after it is gone.
        std::vector<std::string> errors;
        {
            // Nothing is asserted while the limit stands: a report written to a file would fail too.
            const FileSizeLimit limit(16);
            form->close(); // closed, not destroyed: the window is looked at below
            errors = dialogs->errors;
        }
        QCOMPARE(errors, (std::vector<std::string>{"Unable to write to " + path + "."}));
        // The old content is whole, so a save may not cut or overwrite the file before the new
        // content is complete.
        QCOMPARE(TempDir::read(path), previous);
        QCOMPARE(folderEntries(dir->path()), (std::vector<std::string>{"Brackenfold.ini"}));
        QVERIFY(!form->isVisible()); // the window closes all the same
    }

    void aSaveIntoAFolderThatCannotBeMadeShowsTheError()
    {
        // A folder below a plain file cannot exist, whoever runs the test.
        TempDir::write(dir->file("plain"), "a file");
        // The slash is needed: the file name is put directly behind this text, as the expected
        // error shows.
        const std::string appDir = dir->file("plain") + "/";
        QVERIFY(start(appDir));
        // A file that is not there is no error at the start; only the save complains.
        QVERIFY(dialogs->errors.empty());
        QCOMPARE(form->session().saveDialog().initialDir, appDir);
        closeForm();
        QCOMPARE(dialogs->errors, (std::vector<std::string>{"Unable to write to " + appDir + "Brackenfold.ini."}));
        QCOMPARE(TempDir::read(dir->file("plain")), std::string("a file"));
    }

    void aSaveIntoAReadOnlyFolderKeepsThePreviousFile()
    {
        // Skipped, not passed, so the report shows that the case was not tried.
        if (::geteuid() == 0)
            QSKIP("a folder's permissions do not stop root; the file size limit test covers this");
        const std::string path = dir->file("Brackenfold.ini");
        TempDir::write(path, "[Connection]\r\nServer=kept\r\n");
        QVERIFY(start());
        ui->server->setEditText(QStringLiteral("changed"));
        // The folder is locked only after the window has read its settings. The file itself keeps
        // its permissions, so writing straight into it would still work; the expected failure
        // means that a save needs a new entry in the folder. The permissions come back before the
        // comparisons, since a failed one leaves the test at once.
        QCOMPARE(::chmod(dir->path().c_str(), 0500), 0);
        closeForm();
        ::chmod(dir->path().c_str(), 0700);
        QCOMPARE(dialogs->errors, (std::vector<std::string>{"Unable to write to " + path + "."}));
        QCOMPARE(TempDir::read(path), std::string("[Connection]\r\nServer=kept\r\n"));
    }

    void aWindowNeverShownWritesNothing()
    {
        // Its settings were never read, so a save would wipe the stored ones.
        TempDir::write(dir->file("Brackenfold.ini"), "[Connection]\r\nServer=stored\r\n");
        // The window is made but not shown, so the stored server never reaches its controls.
        makeForm();
        form->close(); // closing writes the settings: here nothing, and that is no failure
        QVERIFY(dialogs->errors.empty());
        QVERIFY(notices.empty());
        closeForm();
        // The stored server is still there after both ways of closing, form->close() and
        // closeForm().
        QCOMPARE(TempDir::read(dir->file("Brackenfold.ini")), std::string("[Connection]\r\nServer=stored\r\n"));
        QVERIFY(dialogs->errors.empty());
    }
};

BRACKENFOLD_QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
