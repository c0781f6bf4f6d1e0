#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "core/text.h"
#include "form_test_base.h"
#include "qt_test_main.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

using namespace std::string_literals;
using Strings = std::vector<std::string>;

class ResponseTextTest : public FormTestBase {
    Q_OBJECT


    void findText(const std::string& needle, bool caseSensitive = false)
    {
        ui->find->setEditText(qs(needle));
        ui->cs->setChecked(caseSensitive);
        ui->Button11->click();
    }

    std::pair<int, int> selection() const { return {ui->resp->selStart(), ui->resp->selLength()}; }

private slots:
    void init()
    {
        QVERIFY(openForm(true));
        form->state().errorShown = 0;
    }

    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    // ---- Find ------------------------------------------------------------

    void findOverlappingMatches()
    {
        ui->resp->setText("aaaaaa");
        ui->resp->setSelStart(0);
        for (int at : {1, 2, 3, 4}) {
            findText("aa");
            QCOMPARE(selection(), std::make_pair(at, 2));
        }
        QVERIFY(dialogs->messages.empty());
        findText("aa");
        QCOMPARE(dialogs->messages, Strings{"Not found!"});
        QCOMPARE(form->state().errorShown, 0);
        QCOMPARE(selection(), std::make_pair(4, 2));
    }

    void findPassesOverTheSelectionStart()
    {
        ui->resp->setText("HTTP/1.1 200 OK\r\nX: 1\r\n\r\nHTTP again");
        ui->resp->setSelStart(0);
        findText("HTTP");
        QCOMPARE(selection(), std::make_pair(25, 4)); // breaks count 2
        QTRY_VERIFY(ui->resp->hasFocus());
        QCOMPARE(bytes(ui->resp->textCursor().selectedText()), "HTTP"s);
        findText("HTTP");
        QCOMPARE(dialogs->messages, Strings{"Not found!"});
    }

    void findCaseRules()
    {
        ui->resp->setText("HTTP/1.1 200 OK \xC4rger");
        ui->resp->setSelStart(0);
        findText("ok", false);
        QCOMPARE(selection(), std::make_pair(13, 2));
        ui->resp->setSelStart(0);
        findText("\xE4RGER", false);
        QCOMPARE(selection(), std::make_pair(16, 5));
        ui->resp->setSelStart(0);
        findText("ok", true);
        QCOMPARE(dialogs->messages, Strings{"Not found!"});
        QCOMPARE(selection(), std::make_pair(0, 0));
    }

    void findHistory()
    {
        ui->resp->setText("abc");
        findText("b");
        findText("zz");
        findText("");
        QCOMPARE(comboItems(ui->find), (Strings{"", "zz", "b"}));
        QCOMPARE(dialogs->messages, (Strings{"Not found!", "Not found!"}));
        QCOMPARE(form->state().errorShown, 0);
    }

    void findGuards()
    {
        ui->resp->setText("abcabc");
        ui->resp->setSelStart(0);
        form->state().receiving = 1;
        findText("b");
        form->state().receiving = 0;
        ui->tt->start();
        findText("c");
        ui->tt->stop();
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(selection(), std::make_pair(0, 0));
        QVERIFY(comboItems(ui->find).empty());
    }

    // ---- Save text --------------------------------------------------------

    void saveTextEveryByteValue()
    {
        std::string all;
        for (int b = 1; b < 256; ++b)
            all += static_cast<char>(b);
        all += "\r\nlast";
        ui->resp->setText(all);
        const std::string path = dir->file("sub.txt");
        form->session().saveDialog().initialDir = "/somewhere/";
        form->session().saveDialog().fileName = "proposed.bin";
        dialogs->answerSave(path);
        ui->Button14->click();
        QCOMPARE(dialogs->savesSeen.size(), std::size_t{1});
        QCOMPARE(dialogs->savesSeen[0].title, "Save response text:"s);
        QCOMPARE(dialogs->savesSeen[0].initialDir, "/somewhere/"s);
        QCOMPARE(dialogs->savesSeen[0].fileName, "proposed.bin"s);
        const std::string saved = TempDir::read(path);
        QCOMPARE(saved, normalizeBreaks(all)); // lone CR and LF show as CR LF in the box
        QCOMPARE(saved.size(), all.size() + 2);
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
        QCOMPARE(form->session().saveDialog().fileName, ""s);
        QVERIFY(dialogs->errors.empty());
    }

    void saveTextSmallCases_data()
    {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("two lines") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
        QTest::newRow("empty box") << QByteArray() << QByteArray();
        const QByteArray marked = QByteArray("x\r\n") + char(0xAB) + "BINARY DATA\xBB\r\n";
        QTest::newRow("binary mark line") << marked << marked;
    }

    void saveTextSmallCases()
    {
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, file);
        const std::string path = dir->file("t.txt");
        TempDir::write(path, "previous content, longer than the new one");
        ui->resp->setText(box.toStdString());
        dialogs->answerSave(path);
        ui->Button14->click();
        QVERIFY(TempDir::exists(path));
        QCOMPARE(TempDir::read(path), file.toStdString());
    }

    void saveTextCannotCreate()
    {
        TempDir::write(dir->file("plain"), "x");
        const std::string path = dir->file("plain/resp.txt"); // below a regular file: fails even for root
        ui->resp->setText("abc");
        form->session().saveDialog().initialDir = "/before/";
        dialogs->answerSave(path);
        ui->Button14->click();
        QCOMPARE(dialogs->errors, Strings{"Cannot create file " + path + "."});
        QVERIFY(dialogs->messages.empty());
        QCOMPARE(form->session().saveDialog().initialDir, "/before/"s);
    }

    void saveTextCancelledAndGuard()
    {
        ui->resp->setText("abc");
        dialogs->cancelSave();
        ui->Button14->click();
        form->state().receiving = 1;
        ui->Button14->click(); // no dialog at all
        form->state().receiving = 0;
        QCOMPARE(dialogs->savesSeen.size(), std::size_t{1});
        QCOMPARE(form->session().saveDialog().initialDir, dir->path());
        QVERIFY(QDir(QString::fromStdString(dir->path())).entryList(QDir::Files).filter("txt").isEmpty());
    }

    void saveTextWorksWhileTheLoopPauses()
    {
        ui->resp->setText("abc");
        ui->tt->start();
        dialogs->answerSave(dir->file("p.txt"));
        ui->Button14->click();
        ui->tt->stop();
        QCOMPARE(TempDir::read(dir->file("p.txt")), "abc"s);
    }

    void saveTextFolderIsUsedByToNew()
    {
        QVERIFY(QDir().mkpath(QString::fromStdString(dir->file("deeper"))));
        ui->resp->setText("abc");
        dialogs->answerSave(dir->file("deeper/r.txt"));
        ui->Button14->click();
        const std::string chunk = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
        std::copy(chunk.begin(), chunk.end(), form->state().rcvBuffer.begin());
        form->state().rcvLength = static_cast<std::int32_t>(chunk.size());
        ui->resp->setText(chunk);
        dialogs->cancelSave();
        ui->bsnew->click();
        QCOMPARE(dialogs->savesSeen.at(1).title, "Save response data:"s);
        QCOMPARE(dialogs->savesSeen.at(1).initialDir, dir->file("deeper/"));
    }
};

BRACKENFOLD_QTEST_MAIN(ResponseTextTest)
#include "response_text_test.moc"
