#include <QtTest>

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "core/text.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "small_disk.h"
#include "test_data.h"
#include "ui/gauge.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;

namespace {

constexpr std::size_t kDiskBytes = 64 * 1024;

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

std::string response(std::size_t contentLength, const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n" + body;
}

} // namespace

// Every file the window writes, on a disk that fills up: the failure is shown,
// nothing claims success, and what was there before stays whole.
class FullDiskWindowTest : public FormTestBase {
    Q_OBJECT

    // The error mark of the last message shown: 1 marked, 0 not, -1 none came.
    int lastMark() const { return notices.empty() ? -1 : notices.back().error ? 1 : 0; }

private slots:
    void init()
    {
        QVERIFY(openForm());
        notices.clear();
    }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // To new fits, Append does not: the counters, the file name and the chunk
    // stay, the file holds the counted bytes; after freeing space the same
    // Append writes the chunk and the body is complete.
    void appendThatDoesNotFitCanBeRepeated()
    {
        SmallDisk disk(kDiskBytes);
        const std::string data = patternBytes(100000, 7, 1);
        const std::string path = disk.file("body.bin");
        loadChunk(response(data.size(), data.substr(0, 40000)));
        dialogs->answerSave(path);
        ui->bsnew->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"60000 more bytes must be retrieved, then appended to this file."});
        dialogs->clear();

        const ExchangeSession& session = form->session();
        loadChunk(data.substr(40000));
        for (int attempt = 0; attempt < 2; ++attempt) {
            dialogs->answerPrompt("60000"s);
            dialogs->answerOpen(path);
            ui->appnd->click();
            QVERIFY(waitWritten());
            QCOMPARE(dialogs->messages, Strings{"Could not write to " + path + ": " + disk.fullReason() +
                                                ". The file holds 40000 of 100000 bytes."});
            QCOMPARE(lastMark(), 1);
            QCOMPARE(session.bytesToAppend(), 60000);
            QCOMPARE(session.appendFileName(), "body.bin"s);
            QCOMPARE(session.rcvLength(), 60000);
            QCOMPARE(ui->prog->progress(), 40000);
            QVERIFY(TempDir::read(path) == data.substr(0, 40000));
            dialogs->clear();
        }

        disk.freeSpace();
        dialogs->answerPrompt("60000"s);
        dialogs->answerOpen(path);
        ui->appnd->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->messages, Strings{"Done."});
        QVERIFY(TempDir::read(path) == data);
        QCOMPARE(session.bytesToAppend(), 0);
    }

    // A Whole loop step whose Append does not fit ends the loop without a Retrieve.
    void loopStepThatDoesNotFitEndsTheLoop()
    {
        SmallDisk disk(kDiskBytes);
        const std::string data = patternBytes(150000, 3, 2);
        const std::string path = disk.file("loop.bin");
        const ExchangeSession& session = form->session();
        loadChunk(response(data.size(), data.substr(0, 50000)));
        dialogs->answerPrompt("0"s);
        dialogs->answerSave(path);
        ui->whole->click();
        QVERIFY(waitWritten());
        QVERIFY(dialogs->messages.empty());
        QVERIFY(ui->tt->isActive());
        QVERIFY(session.receiving()); // the loop's Retrieve waits for the next piece
        peer->add(data.substr(50000, 30000));
        QTRY_VERIFY(wholeLoopEnded());
        QCOMPARE(dialogs->messages, Strings{"Could not write to " + path + ": " + disk.fullReason() +
                                            ". The file holds 50000 of 150000 bytes."});
        QCOMPARE(session.wholeMode(), 0);
        QVERIFY(!session.receiving());
        QCOMPARE(session.bytesToAppend(), 100000);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(ui->whole->isVisible());
        QVERIFY(TempDir::read(path) == data.substr(0, 50000));
    }

    // Save text that does not fit: the error box with the platform's text;
    // the dialog's folder and name stay as they were.
    void saveTextThatDoesNotFit()
    {
        SmallDisk disk(kDiskBytes);
        ui->resp->setText(std::string(100000, 'r'));
        form->session().saveDialog().initialDir = dir->path();
        const std::string path = disk.file("resp.txt");
        dialogs->answerSave(path);
        ui->Button14->click();
        QVERIFY(waitWritten());
        QCOMPARE(dialogs->errors, Strings{"Stream write error."});
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
        QCOMPARE(form->session().saveDialog().fileName, path);

        disk.freeSpace();
        dialogs->clear();
        dialogs->answerSave(path);
        ui->Button14->click();
        QVERIFY(waitWritten());
        QVERIFY(dialogs->errors.empty());
        QCOMPARE(TempDir::read(path), std::string(100000, 'r'));
        QCOMPARE(form->session().saveDialog().initialDir, disk.path());
    }

    // A settings file that does not fit: the error names it, the file keeps
    // what it held, and no connection is tried.
    void settingsThatDoNotFitKeepTheOldFile()
    {
        SmallDisk disk(kDiskBytes);
        QVERIFY(reopenForm(false, disk.path()));
        const std::string settings = form->settingsPath();
        ui->server->setEditText(QStringLiteral("127.0.0.1"));
        ui->port->setValue(unusedLoopbackPort());
        clickConnect();
        QCOMPARE(dialogs->messages, Strings{"Could not connect!"});
        const std::string before = TempDir::read(settings);
        QVERIFY(!before.empty());
        dialogs->clear();

        ui->params->setEditText(QString(100000, QLatin1Char('p')));
        clickConnect();
        QCOMPARE(dialogs->errors, Strings{"Unable to write to " + settings + "."});
        QVERIFY(dialogs->messages.empty()); // the save ended Connect before the look-up
        QVERIFY(TempDir::read(settings) == before);
        QCOMPARE(folderEntries(disk.path()), Strings{"Brackenfold.ini"});
    }
};

BRACKENFOLD_QTEST_MAIN(FullDiskWindowTest)
#include "full_disk_test.moc"
