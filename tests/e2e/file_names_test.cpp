#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <sys/stat.h>

#include "form_test_base.h"
#include "loopback_server.h"
#include "qt_test_main.h"
#include "test_data.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;
using Script = LoopbackServer::Script;

// Names of files and folders in the system's encoding (UTF-8): the content
// file, the body file, the response text file and the settings file's folder
// work under any name a file manager shows, and keep it across a restart.
class FileNamesTest : public FormTestBase {
    Q_OBJECT

    // A folder and a file inside it, both named with the test's characters.
    std::string makeFolder(const std::string& name)
    {
        const std::string folder = dir->file("dir " + name + "/");
        if (::mkdir(folder.c_str(), 0700) != 0)
            qFatal("mkdir failed");
        return folder;
    }

    static void addNames()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("e acute") << QStringLiteral("c\u00e9 \u00ff");
        QTest::newRow("y diaeresis") << QStringLiteral("\u00ff");
        QTest::newRow("Cyrillic") << QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442");
        QTest::newRow("CJK") << QStringLiteral("\u6570\u636e \u6587\u4ef6");
    }

    static std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

private slots:
    void init() { QVERIFY(openForm()); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void contentFile_data() { addNames(); }
    // Count size sees the file and Send sends its bytes behind the request text.
    void contentFile()
    {
        QFETCH(QString, name);
        const std::string folder = makeFolder(utf8(name));
        const std::string path = folder + utf8(name) + ".bin";
        const std::string content = patternBytes(1234, 7, 1);
        TempDir::write(path, content);

        ui->contentfile->setText(QString::fromUtf8(path.c_str()));
        QVERIFY(ui->ucf->isChecked());
        ui->use->setChecked(true);
        ui->rq->setText("POST / HTTP/1.1\r\n\r\n");
        ui->crs->click();
        QCOMPARE(ui->size->text(), QStringLiteral("Size: 1253B (File: 1234B)"));

        connectTo(Script());
        clickSend();
        QVERIFY(dialogs->messages.empty());
        QVERIFY(server->waitReceived(0, 19 + content.size()));
        QVERIFY(server->received(0) == "POST / HTTP/1.1\r\n\r\n" + content);
    }

    void bodyAndTextFiles_data() { addNames(); }
    // To new proposes the request's file name as shown, writes the body under
    // the chosen name; Append finds it again; Save text writes beside it.
    void bodyAndTextFiles()
    {
        QFETCH(QString, name);
        const std::string folder = makeFolder(utf8(name));
        const std::string data = patternBytes(5000, 11, 3);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
        connectTo(Script().waitForHeaderEnd().send(head + data.substr(0, 1000)).waitRelease().send(data.substr(1000)));
        ui->rq->setText("GET / HTTP/1.1\r\n\r\n");
        clickSend();
        QVERIFY(server->waitDelivered(0, head.size() + 1000));
        retrieve();

        // The request's file path is 8-bit text; the name it proposes is a file name.
        ui->file->setEditText(QStringLiteral("/files/r\u00e9sum\u00e9.bin"));
        const std::string body = folder + utf8(name) + ".bin";
        dialogs->answerSave(body);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->savesSeen.back().fileName, "r\xc3\xa9sum\xc3\xa9.bin"s);
        QCOMPARE(form->session().appendFileName(), utf8(name) + ".bin");
        QCOMPARE(form->session().saveDialog().initialDir, folder);

        server->release(0);
        QVERIFY(server->waitDelivered(0, head.size() + data.size()));
        retrieve();
        dialogs->clear();
        dialogs->answerPrompt("4000"s);
        dialogs->answerOpen(body);
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->opensSeen.back().initialDir, folder);
        QCOMPARE(dialogs->opensSeen.back().fileName, utf8(name) + ".bin");
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QVERIFY(TempDir::read(body) == data);

        const std::string text = folder + utf8(name) + ".txt";
        dialogs->answerSave(text);
        ui->Button14->click();
        QVERIFY(waitWritten());
        QVERIFY(dialogs->errors.empty());
        QVERIFY(TempDir::read(text) == ui->resp->text());
    }

    void settingsKeepNames_data() { addNames(); }
    // The settings file lies in a folder with the name; the content file's
    // name and the save folder come back after a restart, stored as UTF-8.
    void settingsKeepNames()
    {
        QFETCH(QString, name);
        const std::string appDir = makeFolder(utf8(name) + " app");
        const std::string folder = makeFolder(utf8(name));
        const QString contentFile = QString::fromUtf8(folder.c_str()) + name + QStringLiteral(".bin");
        QVERIFY(reopenForm(false, appDir));
        ui->contentfile->setText(contentFile);
        form->session().saveDialog().initialDir = folder;
        QVERIFY(reopenForm(false, appDir));

        QCOMPARE(ui->contentfile->text(), contentFile);
        QCOMPARE(form->session().saveDialog().initialDir, folder);
        const std::string ini = TempDir::read(appDir + "Brackenfold.ini");
        QVERIFY(ini.find("ContentFile=" + utf8(contentFile) + "\r\n") != std::string::npos);
        QVERIFY(ini.find("InitialDir=" + folder + "\r\n") != std::string::npos);
    }

    // A file written before names were stored as UTF-8 held single 8-bit
    // characters: they load as they showed then.
    void olderSettingsLoadAsBefore()
    {
        closeForm();
        TempDir::write(dir->file("Brackenfold.ini"),
                       "[Content]\r\nContentFile=/tmp/c\xe9 \xff.bin\r\n[Response]\r\nInitialDir=/tmp/\xe9/\r\n");
        QVERIFY(openForm());
        QCOMPARE(ui->contentfile->text(), QStringLiteral("/tmp/c\u00e9 \u00ff.bin"));
        QCOMPARE(form->session().saveDialog().initialDir, "/tmp/\xc3\xa9/"s);
    }

    // A message that names a file shows the name as typed.
    void aMessageShowsTheNameAsTyped()
    {
        const std::string path = dir->file("\xd0\x9f \xe6\x95\xb0 \xc3\xa9/none/x.txt");
        ui->resp->setText("abc");
        dialogs->answerSave(path);
        ui->Button14->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->errors, Strings{"Cannot create file " + path + "."});
        QCOMPARE(messageText(dialogs->errors[0]),
                 QStringLiteral("Cannot create file ") + QString::fromUtf8(path.c_str()) + QStringLiteral("."));
        // Any other message stays 8-bit text, one byte per character.
        QCOMPARE(messageText("Value \xe9\xff"), QStringLiteral("Value \u00e9\u00ff"));
    }
};

BRACKENFOLD_QTEST_MAIN(FileNamesTest)
#include "file_names_test.moc"
