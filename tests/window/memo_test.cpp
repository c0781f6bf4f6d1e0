/*
 * Tests the multi-line box on its own, without the form. Text goes in through setText, addLine or
 * key presses and is read back as 8-bit characters with every break as CR LF. Selections are set
 * and read in that same count, where a break is two characters, and compared with Qt's cursor,
 * where it is one. A signal spy checks that changed is reported for real changes of the text only.
 */
#include <QSignalSpy>
#include <QTextCursor>
#include <QtTest>
#include <string>

#include "qt_test_main.h"
#include "ui/memo.h"

// Each test makes its own Memo, so no text, selection or signal count carries over.
class MemoTest : public QObject {
    Q_OBJECT
private slots:
    void everyByteSurvivesSetTextAndText()
    {
        Memo memo;
        std::string all;
        // Byte 0 is left out by the start at 1. CR and LF are skipped because setText rewrites
        // them when they stand alone.
        for (int b = 1; b < 256; ++b)
            if (b != '\r' && b != '\n')
                all += static_cast<char>(b);
        memo.setText(all);
        QCOMPARE(memo.text(), all);

        // Each byte alone, and between line breaks, so no byte is hidden by a neighbour.
        for (int b = 1; b < 256; ++b) {
            if (b == '\r' || b == '\n')
                continue;
            const std::string one(1, static_cast<char>(b));
            memo.setText(one);
            QCOMPARE(memo.text(), one);
            // The breaks are CR LF already, so the text must come back unchanged, with the byte at
            // the start of a line, at its end and doubled.
            const std::string framed = "\r\n" + one + "\r\n" + one + one;
            memo.setText(framed);
            QCOMPARE(memo.text(), framed);
        }
    }

    void loneBreaksBecomeCrLf_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArray("a\r\nb");
        QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb");
        QTest::newRow("CR LF kept") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
        // The LF ends a line by itself, and the CR after it has no LF of its own, so it counts as
        // a second break.
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb");
        // Only a CR directly before an LF pairs with it: the first CR stands alone and the last
        // two characters form one break.
        QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QByteArray("\r\n\r\n");
        QTest::newRow("trailing break") << QByteArray("abc\r\n") << QByteArray("abc\r\n");
        QTest::newRow("only breaks") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Qt's toPlainText turns 0xA0 into an ordinary space, so this row fails if the text is
        // read that way.
        QTest::newRow("0xA0 and tab") << QByteArray("\xa0\t\xa0") << QByteArray("\xa0\t\xa0");
    }
    void loneBreaksBecomeCrLf()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        Memo memo;
        memo.setText(std::string(input.constData(), static_cast<std::size_t>(input.size())));
        QCOMPARE(QByteArray::fromStdString(memo.text()), expected);
    }

    void addLineAppendsLineAndBreak()
    {
        Memo memo;
        memo.addLine("first");
        memo.addLine("");
        memo.addLine("x\xa0y");
        QCOMPARE(memo.text(), std::string("first\r\n\r\nx\xa0y\r\n"));
        // The text ends with a break, and the empty rest after it does not count as a fourth line.
        QCOMPARE(memo.lineCount(), 3);
        QCOMPARE(memo.lines().at(2), std::string("x\xa0y"));
    }

    void changedOnlyWhenTheTextChanges()
    {
        Memo memo;
        QSignalSpy spy(&memo, &Memo::changed);
        memo.setText("abc");
        QCOMPARE(spy.count(), 1);
        memo.setText("abc");
        QCOMPARE(spy.count(), 1);
        memo.setText("a\nb");
        QCOMPARE(spy.count(), 2);
        memo.setText("a\r\nb"); // the same text once breaks are CR LF
        QCOMPARE(spy.count(), 2);
        memo.setText("");
        QCOMPARE(spy.count(), 3);
        memo.setText("");
        QCOMPARE(spy.count(), 3);
    }

    void typingReportsAChange()
    {
        Memo memo;
        QSignalSpy spy(&memo, &Memo::changed);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QTest::keyClicks(&memo, "ab");
        QTest::keyClick(&memo, Qt::Key_Return);
        QTest::keyClicks(&memo, "c");
        QCOMPARE(memo.text(), std::string("ab\r\nc"));
        // One signal for each key: a, b, Return and c. Return adds two characters to text() but is
        // a single change.
        QCOMPARE(spy.count(), 4);
    }

    void selectionCountsABreakAsTwo_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("selected");
        // Text: "ab" CR LF "cd" CR LF CR LF "e"
        QTest::newRow("first line") << 0 << 2 << QByteArray("ab");
        // Positions in the text are a 0, b 1, CR 2, LF 3, c 4, so four characters from 1 end after
        // the c.
        QTest::newRow("across a break") << 1 << 4 << QByteArray("b\r\nc");
        QTest::newRow("second line") << 4 << 2 << QByteArray("cd");
        QTest::newRow("after two breaks") << 10 << 1 << QByteArray("e");
        QTest::newRow("empty line and break") << 6 << 4 << QByteArray("\r\n\r\n");
        QTest::newRow("caret only") << 8 << 0 << QByteArray();
        QTest::newRow("to the end") << 0 << 11 << QByteArray("ab\r\ncd\r\n\r\ne");
    }
    void selectionCountsABreakAsTwo()
    {
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QByteArray, selected);
        Memo memo;
        const std::string text = "ab\r\ncd\r\n\r\ne";
        memo.setText(text);
        // The start has to be set first, since setting it drops any selection and leaves a bare
        // caret.
        memo.setSelStart(start);
        memo.setSelLength(length);
        QCOMPARE(memo.selStart(), start);
        QCOMPARE(memo.selLength(), length);
        // Checks the data row itself: the expected piece must be what start and length cut from
        // the text.
        QCOMPARE(
            QByteArray::fromStdString(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length))),
            selected);
        // What Qt itself holds selected is the same text, with its one-character break.
        QString expected = QString::fromLatin1(selected);
        // QTextCursor gives a break inside a selection as the single character U+2029.
        expected.replace(QStringLiteral("\r\n"), QString(QChar(0x2029)));
        QCOMPARE(memo.textCursor().selectedText(), expected);
    }

    void selectionMadeInQtReadsBack()
    {
        Memo memo;
        memo.setText("ab\r\ncd");
        QTextCursor c = memo.textCursor();
        c.setPosition(1);
        // Three characters for Qt, from 1 to 4, read back as a length of 4 because the break
        // counts twice.
        c.setPosition(4, QTextCursor::KeepAnchor); // "b", break, "c" in Qt's count
        memo.setTextCursor(c);
        QCOMPARE(memo.selStart(), 1);
        QCOMPARE(memo.selLength(), 4);
    }

    void selectionBeyondTheEndStopsThere()
    {
        Memo memo;
        memo.setText("ab\r\n");
        memo.setSelStart(1);
        memo.setSelLength(100);
        QCOMPARE(memo.selStart(), 1);
        // The text has 4 characters, so 3 are left after position 1.
        QCOMPARE(memo.selLength(), 3);
        memo.setSelStart(100);
        // A start past the end stops at 4, and the earlier selection is gone.
        QCOMPARE(memo.selStart(), 4);
        QCOMPARE(memo.selLength(), 0);
    }
};

BRACKENFOLD_QTEST_MAIN(MemoTest)
#include "memo_test.moc"
