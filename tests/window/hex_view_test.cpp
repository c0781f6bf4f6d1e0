// The response box showing a hex dump through its view, which paints the
// lines from the bytes: positions, selections and keys against the same box
// holding the dump as text, and the mouse, the page keys, copying, the
// change signal and the focus.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <random>
#include <string>

#include "qt_test_main.h"
#include "response/hex_dump.h"
#include "ui/hex_view.h"
#include "ui/memo.h"

namespace {

// Each LF gains a CR before it, so the input must have bare LF breaks: "a\r\n" would come out as
// "a\r\r\n". Tests use it to turn the LF text of hexDumpText into the form in which Memo hands out
// its text.
std::string crlf(const std::string& lf)
{
    std::string out;
    for (const char c : lf)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The generator is seeded with the length, so the same n gives the same bytes in each run and a
// failure can be repeated. Another length starts another sequence: someBytes(65) is not
// someBytes(64) with one byte added.
std::string someBytes(std::size_t n)
{
    std::mt19937 random(static_cast<unsigned>(n));
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

// A window with two boxes set up as the response box: one holds the dump as
// text, the other shows it through the view; and a line edit to take the focus.
class Boxes {
public:
    // Both boxes get the same font, size and flags, so that a difference between them can come
    // from the way the dump is held and not from the set-up. The text box is filled with the CR LF
    // form of the dump, the other with the raw bytes.
    explicit Boxes(const std::string& bytes)
    {
        auto* layout = new QVBoxLayout(&window);
        for (Memo* m : {&text, &dump}) {
            m->setParent(&window);
            m->setReadOnly(true);
            m->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            m->setFont(QFont(QStringLiteral("monospace"), 9));
            m->setFixedSize(640, 240);
            layout->addWidget(m);
        }
        edit.setParent(&window);
        layout->addWidget(&edit);
        text.setText(crlf(hexDumpText(bytes)));
        dump.setHexDump(bytes);
    }
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;

    // Exposure is enough for events sent straight to a widget. A test that asks which widget has
    // the focus passes true, because QApplication::focusWidget() needs an active window. False
    // means the wait ran out, so callers wrap the call in QVERIFY.
    bool show(bool activate = false)
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        if (activate) {
            window.activateWindow();
            return QTest::qWaitForWindowActive(&window);
        }
        return true;
    }

    // The view is reached as the focus proxy of the box. The cast gives null when the proxy is
    // missing or of another type, so call this while the box shows a hex dump.
    HexView* view() { return qobject_cast<HexView*>(dump.focusProxy()); }

    // The point in the view over a column of a line of the dump (unscrolled).
    QPoint pointAt(int line, int column)
    {
        const QFontMetricsF metrics(dump.font());
        const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
        // A quarter of a character into the column keeps the point nearer to the column's left
        // edge than to the next one, so a click there means the place before that character. Half
        // a line down is the middle of the line. With an advance of 7, column 13 gives 4 + 13.25 *
        // 7 = 96.75, cut to 96.
        return QPoint(static_cast<int>(4 + (column + 0.25) * advance),
                      static_cast<int>(4 + (line + 0.5) * metrics.lineSpacing()));
    }

    // The window is declared first and so destroyed last. The boxes and the edit are its children
    // but live as members: they must leave their parent before it goes, or its destructor would
    // delete objects that it did not allocate.
    QWidget window;
    Memo text;
    Memo dump;
    QLineEdit edit;
};

// The held argument is the state after the event: the left button for a press or a drag, none for
// a release. A move has no button that caused it, hence NoButton there. sendEvent delivers at
// once, so the selection can be checked on the next line, and the event may live on the stack.
void sendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers keys = {})
{
    QMouseEvent event(type, at, to->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      keys);
    QApplication::sendEvent(to, &event);
}

} // namespace

// Most tests use Boxes and treat the plain text box as the reference: the same call or key goes to
// both, then selStart and selLength must agree. Positions count CR and LF as one place each, so a
// full line of 78 characters takes 80 places and line n starts at 80 * n. The mouse, paging and
// copy tests work out their expected numbers from that stride.
class HexViewTest : public QObject {
    Q_OBJECT
private slots:
    // The sizes cover the shapes a dump can take: empty, one part line, exactly one full line, and
    // 40 bytes as 16 + 16 + 8.
    void positionsAndSelectionsAreThoseOfTheDumpsText_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("no bytes") << 0;
        QTest::newRow("a short line") << 5;
        QTest::newRow("one full line") << 16;
        QTest::newRow("a short last line") << 40;
    }
    void positionsAndSelectionsAreThoseOfTheDumpsText()
    {
        QFETCH(int, size);
        Boxes b(someBytes(static_cast<std::size_t>(size)));
        QCOMPARE(b.dump.text(), b.text.text());
        QCOMPARE(b.dump.lines(), b.text.lines());
        const int end = static_cast<int>(b.text.text().size());
        // Every place, those between a CR and its LF and outside the text too.
        for (int p = -2; p <= end + 2; ++p) {
            // Setting the start must also drop the selection left by the round before, which the
            // length of 0 below checks.
            b.text.setSelStart(p);
            b.dump.setSelStart(p);
            QCOMPARE(b.dump.selStart(), b.text.selStart());
            QCOMPARE(b.dump.selLength(), 0);
            // The lengths lie around the stride: 79, 80 and 81 end before, at and after the same
            // column one line down, and 161 goes over two breaks. 500 runs past the end of the
            // largest dump here, which has 242 places, and -1 tries a negative length.
            for (const int length : {-1, 1, 2, 79, 80, 81, 161, 500}) {
                // The start is set again for each length, so that no length builds on the
                // selection of the one before.
                b.text.setSelStart(p);
                b.dump.setSelStart(p);
                b.text.setSelLength(length);
                b.dump.setSelLength(length);
                QCOMPARE(b.dump.selStart(), b.text.selStart());
                QCOMPARE(b.dump.selLength(), b.text.selLength());
            }
        }
    }

    void keysMoveAndSelectAsInTheTextBox_data()
    {
        // Each key with its modifiers, as QKeyCombination::toCombined makes it.
        using Keys = QList<int>;
        const int right = Qt::Key_Right, left = Qt::Key_Left, up = Qt::Key_Up, down = Qt::Key_Down, end = Qt::Key_End;
        const auto shift = [](int k) { return (Qt::ShiftModifier | Qt::Key(k)).toCombined(); };
        const auto ctrl = [](int k) { return (Qt::ControlModifier | Qt::Key(k)).toCombined(); };
        QTest::addColumn<int>("start");
        QTest::addColumn<Keys>("keys");
        // The dump of 40 bytes: two full lines, one of 70 characters, the total's of 8, the empty one.
        QTest::newRow("right over a line's end") << 77 << Keys{right, right, right, right};
        QTest::newRow("left over a line's start") << 81 << Keys{left, left, left, left};
        // Column 75 does not exist in the lines of 70, 8 and 0 characters below. The caret stops
        // at their ends but must keep the wanted column for the way back up.
        QTest::newRow("down to shorter lines and back up to the column")
            << 75 << Keys{down, down, down, down, up, up, up, up};
        QTest::newRow("home and end, of the line and of the text")
            << 85 << Keys{end, Qt::Key_Home, ctrl(end), up, end, ctrl(Qt::Key_Home)};
        // From 10, three shifted steps select 10 to 13, and a plain Left drops the selection at
        // 10. Two more select 10 to 12, and a plain Right drops it at 12.
        QTest::newRow("shift selects; left and right end at the selection's ends")
            << 10
            << Keys{shift(right), shift(right), shift(right), left, shift(right), shift(right), right, shift(left)};
        // Place 100 is column 20 of the second line. Three steps down reach the empty last line,
        // so the fourth has no line left to go to.
        QTest::newRow("shift selects over lines to the end and back")
            << 100 << Keys{shift(down), shift(down), shift(down), shift(down), shift(up), shift(end)};
        QTest::newRow("up from the first line, down from the last")
            << 5 << Keys{up, down, shift(up), shift(down), ctrl(end), down, up, shift(down), shift(up)};
        // Place 90 is the anchor. Shift+Up selects 10 to 90, the first Shift+Down brings the caret
        // back to 90, and the second carries it beyond, so that the anchor changes from the
        // selection's end to its start.
        QTest::newRow("a selection shrinks past its anchor")
            << 90 << Keys{shift(up), shift(down), shift(down), shift(Qt::Key_Home), down};
    }
    void keysMoveAndSelectAsInTheTextBox()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, keys);
        Boxes b(someBytes(40));
        QVERIFY(b.show());
        b.text.setSelStart(start);
        b.dump.setSelStart(start);
        for (const int combined : keys) {
            const QKeyCombination key = QKeyCombination::fromCombined(combined);
            // The key goes to the text box itself but to the view of the other box, since the view
            // is what takes the keys while a dump is shown. Comparing after each key lets the
            // message name the first one that parts the two.
            QTest::keyClick(&b.text, key.key(), key.keyboardModifiers());
            QTest::keyClick(b.view(), key.key(), key.keyboardModifiers());
            const QByteArray where = QTest::toString(QKeySequence(key).toString());
            QVERIFY2(b.dump.selStart() == b.text.selStart() && b.dump.selLength() == b.text.selLength(),
                     QByteArray("after " + where + ": " + QByteArray::number(b.dump.selStart()) + "+" +
                                QByteArray::number(b.dump.selLength()) + ", the text box " +
                                QByteArray::number(b.text.selStart()) + "+" + QByteArray::number(b.text.selLength()))
                         .constData());
        }
    }

    void pageKeysTurnThePageAndASelectionFarDownComesIntoSight()
    {
        const std::string bytes = someBytes(99999);
        Boxes b(bytes);
        QVERIFY(b.show());
        HexView* view = b.view();
        QScrollBar* bar = view->verticalScrollBar();
        const int page = bar->pageStep();
        // A page of a few lines at least is needed for the steps below to mean anything.
        QVERIFY(page > 3);
        // Every line in reach: 6,251 of the dump and the empty one after it.
        QCOMPARE(bar->maximum(), 6252 - page);

        QTest::keyClick(view, Qt::Key_PageDown);
        QCOMPARE(hex_dump::spotAt(b.dump.selStart(), bytes.size()).line, static_cast<std::size_t>(page));
        QCOMPARE(bar->value(), page);
        QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
        QCOMPARE(b.dump.selStart(), page * hex_dump::kLineStride);
        QCOMPARE(b.dump.selLength(), page * hex_dump::kLineStride);
        QTest::keyClick(view, Qt::Key_PageUp);
        QTest::keyClick(view, Qt::Key_PageUp);
        QCOMPARE(b.dump.selStart(), 0);
        QCOMPARE(bar->value(), 0);

        b.dump.setSelStart(hex_dump::hexPosition(99990));
        b.dump.setSelLength(2);
        const int line = 99990 / 16;
        QVERIFY2(bar->value() <= line && line < bar->value() + page, QByteArray::number(bar->value()).constData());
        b.dump.setSelStart(0);
        QCOMPARE(bar->value(), 0);
    }

    void theMouseSelectsAndADoubleClickTakesAPair()
    {
        const std::string bytes = someBytes(64);
        Boxes b(bytes);
        QVERIFY(b.show());
        QWidget* surface = b.view()->viewport();
        // The mouse acts on the view, yet the signal is watched on the box: code connected to the
        // box must hear of selections made in the view.
        QSignalSpy selections(&b.dump, &QPlainTextEdit::selectionChanged);

        sendMouse(surface, QEvent::MouseButtonPress, b.pointAt(1, 13), Qt::LeftButton);
        QCOMPARE(b.dump.selStart(), 80 + 13);
        QCOMPARE(b.dump.selLength(), 0);
        sendMouse(surface, QEvent::MouseMove, b.pointAt(2, 20), Qt::LeftButton);
        sendMouse(surface, QEvent::MouseButtonRelease, b.pointAt(2, 20), Qt::NoButton);
        QCOMPARE(b.dump.selStart(), 80 + 13);
        // The drag runs from 80 + 13 = 93 to 160 + 20 = 180, which is 87 places.
        QCOMPARE(b.dump.selLength(), 80 + 7);
        QVERIFY(!selections.isEmpty());

        sendMouse(surface, QEvent::MouseButtonPress, b.pointAt(0, 5), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(b.dump.selStart(), 5);
        QCOMPARE(b.dump.selLength(), 80 + 13 - 5); // from the anchor that stayed

        // Byte 21's pair, on the second line.
        const hex_dump::Spot pair = hex_dump::spotAt(hex_dump::hexPosition(21), bytes.size());
        // The double click lands on the second digit of the pair, but the selection must begin at
        // the first.
        QTest::mouseDClick(surface, Qt::LeftButton, {}, b.pointAt(static_cast<int>(pair.line), pair.column + 1));
        QCOMPARE(b.dump.selStart(), hex_dump::hexPosition(21));
        QCOMPARE(b.dump.selLength(), 2);
    }

    void copyPutsTheSelectionWithLfBreaks()
    {
        const std::string bytes = someBytes(40);
        Boxes b(bytes);
        QVERIFY(b.show());
        b.dump.setSelStart(70);
        b.dump.setSelLength(20);
        QTest::keyClick(b.view(), Qt::Key_C, Qt::ControlModifier);
        // This text has LF breaks, so its second line starts at 79 and not at 80.
        const std::string lines = hexDumpText(bytes);
        // Positions 70 to 90 of the CR LF text: 8 characters, the break, 10 more.
        QCOMPARE(QApplication::clipboard()->text().toStdString(), lines.substr(70, 8) + "\n" + lines.substr(79, 10));

        QTest::keyClick(b.view(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(b.dump.selStart(), 0);
        // The count of the whole selection includes the CRs, although copied text leaves them out.
        QCOMPARE(b.dump.selLength(), static_cast<int>(b.dump.text().size()));
    }

    void changedFollowsTheTextTheBoxHolds()
    {
        Memo memo;
        // The signal tells of a change in the text, not of each call. Filling the box with what it
        // already holds must stay silent, whether that comes as bytes or as text.
        QSignalSpy spy(&memo, &Memo::changed);
        memo.setHexDump("ab");
        QCOMPARE(spy.count(), 1);
        memo.setHexDump("ab");
        QCOMPARE(spy.count(), 1);
        memo.setHexDump("abc");
        QCOMPARE(spy.count(), 2);
        memo.setText(crlf(hexDumpText("abc"))); // the same text, now in the document
        QCOMPARE(spy.count(), 2);
        QCOMPARE(memo.text(), crlf(hexDumpText("abc")));
        // Going back to the bytes of the same text adds nothing to the count, so the third signal
        // comes from emptying the box.
        memo.setHexDump("abc");
        memo.setText("");
        QCOMPARE(spy.count(), 3);
        QCOMPARE(memo.text(), std::string());
        memo.setHexDump(""); // no bytes, no lines: still empty
        QCOMPARE(spy.count(), 3);
    }

    void theFocusGoesWithTheViewAndBack()
    {
        Boxes b(someBytes(20));
        QVERIFY(b.show(true));
        b.text.setFocus();
        // The box has the focus when its contents become a dump, so the focus must pass to the
        // view that now covers it. hasFocus() follows the proxy, so the box still counts as
        // focused.
        b.text.setHexDump("xyz");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(b.text.focusProxy()));
        QVERIFY(b.text.hasFocus());
        // With text in the box again the view must hand the focus back to the box itself.
        b.text.setText("back");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&b.text));
        QCOMPARE(b.text.text(), std::string("back"));
    }

    void theViewPaintsTheBytesAndTheSelection()
    {
        Boxes b(someBytes(64));
        QVERIFY(b.show());
        // The tests above ask for positions and text; this one compares pixels, as a view that no
        // longer painted could still pass those.
        const QImage first = b.dump.grab().toImage();
        b.dump.setHexDump(someBytes(65));
        const QImage second = b.dump.grab().toImage();
        QVERIFY(first != second);
        // The bytes stay those of the second picture, so a difference can come from the painted
        // selection.
        b.dump.setSelStart(0);
        b.dump.setSelLength(200);
        QVERIFY(b.dump.grab().toImage() != second);
        b.dump.setHexDump("");
        QVERIFY(b.dump.grab().toImage() != second);
    }
};

// The moc file has to be included below, because the class with Q_OBJECT is defined in this source
// file and not in a header.
BRACKENFOLD_QTEST_MAIN(HexViewTest)
#include "hex_view_test.moc"
