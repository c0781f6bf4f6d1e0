// The View menu: the hex view of the last chunk (hexdump -C lines, Find on the
// bytes, the selection's length, back to the text) and the marks of line ends,
// which change nothing that is sent, saved or found.
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "form_test_base.h"
#include "qt_test_main.h"
#include "response/hex_dump.h"
#include "response/shown_chunk.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace {

// Zero bytes, CR, LF, a lone LF and bytes from 0x80 up, over three lines.
const std::string kChunk("HTTP/1.1 200 OK\r\nX: a\nB\0\x01\x80\xff\xfe\r\n\r\nzz\x7f~", 36);

// Turns each byte into the one character with the same code. The explicit size keeps zero bytes,
// and bytes from 0x80 up are not decoded as UTF-8, so a search text can hold any bytes.
QString latin(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The dump as the response box holds it: its lines end in CR LF.
std::string crlf(const std::string& lf)
{
    // Puts a CR before every LF. The input must have bare LFs, since a CR LF would come out as CR
    // CR LF.
    std::string out;
    for (const char c : lf)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

} // namespace

// Every test starts with an open form from init(). Bytes go in through loadChunk(), the named
// actions switch the views, and the results are read from the resp box, its selection and the
// tooltip of rcved.
class ViewTest : public FormTestBase {
    Q_OBJECT

    QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }

    // Leaves its result in the selection of resp or, without a match, in notices.
    void find(const std::string& text)
    {
        ui->find->setEditText(latin(text));
        ui->Button11->click();
    }

    // The received label's hint line about the selection, or "".
    std::string selectionHint() const
    {
        // The tooltip can hold other text before the hint. Everything from "Selected: " to the end
        // is returned, so the comparisons also fail if anything follows it.
        const std::string hint = ui->rcved->toolTip().toStdString();
        const std::size_t at = hint.find("Selected: ");
        return at == std::string::npos ? std::string() : hint.substr(at);
    }

private slots:
    void init() { QVERIFY(openForm(true)); }
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void theHexViewShowsEveryByteAsHexdumpDoesAndSwitchesBack()
    {
        loadChunk(kChunk);
        const std::string text = ui->resp->text();
        QVERIFY(text.find("BINARY DATA") != std::string::npos); // the text view stops at the zero byte

        QVERIFY(!action("actionHex")->isChecked());
        QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
        QVERIFY(action("actionHex")->isChecked());
        // Written out by hand: 36 bytes make lines of 16, 16 and 4, and the closing offset is 0x24
        // = 36. The comparison after it ties hexDumpText() to this text, which lets later tests
        // use that function for their expected values.
        QCOMPARE(ui->resp->text(),
                 crlf("00000000  48 54 54 50 2f 31 2e 31  20 32 30 30 20 4f 4b 0d  |HTTP/1.1 200 OK.|\n"
                      "00000010  0a 58 3a 20 61 0a 42 00  01 80 ff fe 0d 0a 0d 0a  |.X: a.B.........|\n"
                      "00000020  7a 7a 7f 7e                                       |zz.~|\n"
                      "00000024\n"));
        QCOMPARE(ui->resp->text(), crlf(hexDumpText(kChunk)));

        action("actionHex")->trigger();
        QCOMPARE(ui->resp->text(), text);
    }

    void aNewChunkArrivesInTheViewThatIsOn()
    {
        loadChunk("first");
        action("actionHex")->trigger();
        // The length is given because the chunk ends in a zero byte: 23 characters, two CR LF
        // pairs and the zero make 28.
        const std::string second("HTTP/1.0 204 No Content\r\n\r\n\0", 28);
        loadChunk(second);
        QCOMPARE(ui->resp->text(), crlf(hexDumpText(second)));
        action("actionHex")->trigger();
        // The second chunk came in while the hex view was on, so the text view must be built from
        // it and not from "first".
        QCOMPARE(ui->resp->text(), shownChunkText(second));
        loadChunk("third");
        QCOMPARE(ui->resp->text(), std::string("third"));
    }

    void findInTheHexViewSelectsTheBytesPairsAndCountsThem()
    {
        loadChunk(kChunk);
        action("actionHex")->trigger();
        using hex_dump::hexPosition;

        find("ok"); // not case-sensitive: bytes 13 and 14
        QCOMPARE(ui->resp->selStart(), hexPosition(13));
        // The selection runs from the first digit of byte 13 to the second digit of byte 14, hence
        // the + 2. For "4f 4b" that is 5 characters, while the hint counts 2 bytes.
        QCOMPARE(ui->resp->selLength(), hexPosition(14) + 2 - hexPosition(13));
        QCOMPARE(selectionHint(), std::string("Selected: 2 bytes (0x2)"));

        // Bytes 25 to 31 end the second dump line, and 32 and 33 begin the third. The selected
        // text therefore also takes in the character column and the next offset, which the count
        // of 9 must leave out.
        find(std::string("\x80\xff\xfe\r\n\r\nzz", 9)); // across a line: bytes 25 to 33
        QCOMPARE(ui->resp->selStart(), hexPosition(25));
        QCOMPARE(ui->resp->selLength(), hexPosition(33) + 2 - hexPosition(25));
        QCOMPARE(selectionHint(), std::string("Selected: 9 bytes (0x9)"));
        QVERIFY(notices.empty());

        // The data has "OK", so the same search now fails. Notices were empty until here, which
        // makes the single entry the answer to this search.
        ui->cs->setChecked(true);
        find("ok");
        QCOMPARE(notices.size(), std::size_t{1});
        QCOMPARE(notices[0].text, std::string("Not found!"));
    }

    void findScrollsALongDumpToTheMatchAndTabPassesThroughTheBox()
    {
        // Longer than the box: the match is out of sight until Find.
        const std::string chunk = "HTTP/1.1 200 OK\r\n\r\n" + std::string(4000, 'x') + "NEEDLE";
        loadChunk(chunk);
        action("actionHex")->trigger();
        find("needle");
        const std::size_t at = chunk.find("NEEDLE");
        QCOMPARE(ui->resp->selStart(), hex_dump::hexPosition(at));
        QCOMPARE(selectionHint(), std::string("Selected: 6 bytes (0x6)"));
        // The scroll bar below is reached through the focused widget, so the focus has to arrive
        // first.
        QTRY_VERIFY(ui->resp->hasFocus());
        const auto* view = qobject_cast<QAbstractScrollArea*>(QApplication::focusWidget());
        QVERIFY(view != nullptr);
        const QScrollBar* bar = view->verticalScrollBar();
        const int line = static_cast<int>(at / 16);
        // A value above 0 shows that the view has scrolled; the other two conditions place the
        // line within the visible page.
        QVERIFY2(bar->value() > 0 && bar->value() <= line && line < bar->value() + bar->pageStep(),
                 QByteArray::number(bar->value()).constData());

        // The box keeps its place in the order of the keys.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(ui->find->hasFocus());
        // Walks the order retr, resp, find in both directions, so the hex view must neither trap
        // the focus nor add a stop of its own.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(ui->resp->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(ui->retr->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(ui->resp->hasFocus());

        // Back in the text view the box itself takes the focus, in the same place.
        action("actionHex")->trigger();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui->resp));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(ui->find->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui->resp));
    }

    void theTextViewCountsItsSelectionToo()
    {
        loadChunk("HTTP/1.0 200 OK\r\n\r\n" + std::string(300, 'x'));
        ui->resp->setSelStart(0);
        ui->resp->setSelLength(300);
        // 300 is 1 * 256 + 2 * 16 + 12, so 0x12c. The chunk is 319 bytes long, so the selection is
        // not cut short.
        QCOMPARE(selectionHint(), std::string("Selected: 300 bytes (0x12c)"));
        ui->resp->setSelLength(0);
        QCOMPARE(selectionHint(), std::string());
    }

    void clearEmptiesBothViewsAndSaveTextSavesTheText()
    {
        loadChunk(kChunk);
        const std::string text = ui->resp->text();
        // The text is taken before the switch: saving with the hex view on must write that text
        // and not the dump.
        action("actionHex")->trigger();
        dialogs->answerSave(dir->file("saved.txt"));
        ui->Button14->click();
        QVERIFY(waitWritten());
        QCOMPARE(TempDir::read(dir->file("saved.txt")), text);

        ui->Button13->click();
        QCOMPARE(ui->resp->text(), std::string());
        // Each switch fills the box again, so going there and back shows that no view still holds
        // the cleared chunk.
        action("actionHex")->trigger();
        QCOMPARE(ui->resp->text(), std::string());
        action("actionHex")->trigger();
        QCOMPARE(ui->resp->text(), std::string());
    }

    void lineEndsAreMarkedWithoutChangingABytesAndAreRemembered()
    {
        ui->rq->setText("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
        // One line end of each kind: a lone LF, a CR LF pair and a lone CR.
        loadChunk("A\nB\r\nC\rD ");
        // Both texts and the picture are taken before the marks go on, as the state to compare
        // with.
        const std::string request = ui->rq->text();
        const std::string response = ui->resp->text();
        const QImage before = ui->resp->viewport()->grab().toImage();

        QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
        QVERIFY(action("actionLineEnds")->isChecked());
        QVERIFY(ui->rq->lineEndMarks());
        QVERIFY(ui->resp->lineEndMarks());
        QCOMPARE(ui->resp->lineEnds().size(), std::size_t{3});
        QCOMPARE(ui->resp->lineEnds(), (std::vector<LineEnd>{LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr}));
        QVERIFY(ui->resp->viewport()->grab().toImage() != before); // the marks are drawn
        QCOMPARE(ui->rq->text(), request);
        QCOMPARE(ui->resp->text(), response);
        find("D");
        // D is byte 7 of the chunk but stands at 9 in the box, where each line end takes two
        // characters: the lone LF and the lone CR have each moved it by one. The marks themselves
        // add nothing to the position.
        QCOMPARE(ui->resp->selStart(), 9);

        action("actionHex")->trigger(); // the dump's lines are no data: no marks
        QVERIFY(!ui->resp->lineEndMarks());
        action("actionHex")->trigger();
        QVERIFY(ui->resp->lineEndMarks());
        // The kinds still come from the chunk after the round trip, although the text in the box
        // no longer tells them apart.
        QCOMPARE(ui->resp->lineEnds(), (std::vector<LineEnd>{LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr}));

        // The new form has only the settings file to learn the choice from.
        QVERIFY(reopenForm(true));
        QVERIFY(action("actionLineEnds")->isChecked());
        QVERIFY(ui->rq->lineEndMarks());
        const std::string settings = TempDir::read(form->settingsPath());
        QVERIFY2(settings.find("[Window]\r\nLineEnds=1\r\n") != std::string::npos, settings.c_str());
        action("actionLineEnds")->trigger();
        // Copied first, so that nothing is asked of the form after closeForm().
        const std::string path = form->settingsPath();
        closeForm();
        // Switched off, the setting is stored by leaving its key out.
        QVERIFY(TempDir::read(path).find("LineEnds") == std::string::npos);
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this source file
// and not in a header.
BRACKENFOLD_QTEST_MAIN(ViewTest)
#include "view_test.moc"
