// Positions and text of the multi-line box at every place of a text, against
// the plain rule: a position of ours counts the two characters of a CR LF,
// Qt's counts one.
#include <QTest>
#include <QTextCursor>
#include <algorithm>
#include <string>

#include "qt_test_main.h"
#include "ui/memo.h"

namespace {

// Qt's position for one of ours: every LF before it is a character Qt lacks;
// positions outside the text stop at its ends.
int qtPositionOf(const std::string& text, int position)
{
    const int end = std::clamp(position, 0, static_cast<int>(text.size()));
    int lfs = 0;
    for (int i = 0; i < end; ++i)
        lfs += text[static_cast<std::size_t>(i)] == '\n';
    return end - lfs;
}

} // namespace

class MemoPositionsTest : public QObject {
    Q_OBJECT
private slots:
    void everyCaretPositionMapsByTheRule_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("breaks inside") << QByteArray("ab\r\ncd\r\n\r\ne");
        QTest::newRow("breaks at both ends") << QByteArray("\r\nx\r\n");
        QTest::newRow("no break") << QByteArray("abc");
        QTest::newRow("empty") << QByteArray();
    }
    void everyCaretPositionMapsByTheRule()
    {
        QFETCH(QByteArray, text);
        const std::string t = text.toStdString();
        Memo memo;
        memo.setText(t);
        // Also the places between a CR and its LF, before the start and past the end.
        for (int p = -2; p <= static_cast<int>(t.size()) + 2; ++p) {
            memo.setSelStart(p);
            QCOMPARE(memo.textCursor().position(), qtPositionOf(t, p));
            QVERIFY(!memo.textCursor().hasSelection());
        }
    }

    void everySelectionMapsByTheRule()
    {
        const std::string t = "ab\r\ncd\r\n\r\ne";
        Memo memo;
        memo.setText(t);
        for (int start = 0; start <= static_cast<int>(t.size()); ++start)
            for (int length = -1; length <= static_cast<int>(t.size()) + 1 - start; ++length) {
                memo.setSelStart(start);
                memo.setSelLength(length);
                const QTextCursor c = memo.textCursor();
                const int from = qtPositionOf(t, memo.selStart());
                QCOMPARE(c.selectionStart(), from);
                QCOMPARE(c.selectionEnd(), qtPositionOf(t, memo.selStart() + std::max(0, length)));
            }
    }

    void typedSeparatorsAndForeignCharactersRead()
    {
        Memo memo;
        memo.setText("a");
        QTextCursor c = memo.textCursor();
        c.movePosition(QTextCursor::End);
        // A line separator (Shift+Enter) is a break too; a character beyond
        // Latin-1 reads as '?'.
        c.insertText(QString(QChar(0x2028)) + QStringLiteral("b") + QChar(0x20AC) + QChar(0xFF));
        memo.setTextCursor(c);
        QCOMPARE(memo.text(), std::string("a\r\nb?\xFF"));
        memo.setSelStart(3);
        QCOMPARE(memo.textCursor().position(), 2);
        QCOMPARE(memo.selStart(), 3);
    }
};

BRACKENFOLD_QTEST_MAIN(MemoPositionsTest)
#include "memo_positions_test.moc"
