// The Compare window: rows and their marks as the panes show them, the
// placeholders that keep the panes aligned, stepping through the differences,
// the panes scrolling together, the Bytes mode and two large bodies.
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <string>
#include <utility>
#include <vector>

#include "compare/text_compare.h"
#include "qt_test_main.h"
#include "ui/compare_window.h"

using Marks = std::vector<std::pair<int, int>>;
// A type used in a test data column must be declared as a metatype, at global scope and before its
// first use there. The alias Marks also keeps the comma of its template arguments out of the macro
// call.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Marks)

namespace {

using Side = ComparePane::Side;

// "S", "C", "L", "R" for each row: Same, Changed, OnlyLeft, OnlyRight.
QString kinds(const Comparison& c)
{
    // One letter per row lets a whole alignment be checked as a string: a changed line between two
    // equal ones reads "SCS".
    QString out;
    for (const CompareRow& row : c.rows) {
        switch (row.kind) {
        case CompareRow::Kind::Same:
            out += QLatin1Char('S');
            break;
        case CompareRow::Kind::Changed:
            out += QLatin1Char('C');
            break;
        case CompareRow::Kind::OnlyLeft:
            out += QLatin1Char('L');
            break;
        case CompareRow::Kind::OnlyRight:
            out += QLatin1Char('R');
            break;
        }
    }
    return out;
}

// Lines "line 0" .. "line n-1", with the given lines' text replaced.
std::string numberedLines(int count, const std::vector<std::pair<int, std::string>>& replaced = {})
{
    // replaced holds pairs of a line index, counted from 0, and the new text without a line end;
    // the \n is added here, also after the last line. An index outside 0 to count - 1 changes
    // nothing, and the last of several pairs for one index wins.
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i);
        for (const auto& [at, other] : replaced)
            if (at == i)
                line = other;
        text += line + "\n";
    }
    return text;
}

bool sameComparison(const Comparison& a, const Comparison& b)
{
    return a.leftLines == b.leftLines && a.rightLines == b.rightLines && a.rows == b.rows &&
           a.differences == b.differences;
}

} // namespace

// Each test opens its window through open() and reaches the panes and controls by object name, so
// renaming one in the window makes findChild return null here. cleanup() runs after each test and
// each data row and deletes the window.
class CompareWindowTest : public QObject {
    Q_OBJECT

    QPointer<CompareWindow> window;

    // Sets both texts and, on request, shows the window. A hidden window is enough to check rows
    // and labels; the tests that paint, scroll or send keys ask for a shown one. window is
    // overwritten without deleting the one before, so a test that opens a second must delete the
    // first.
    CompareWindow* open(const std::string& left, const std::string& right, bool show = false)
    {
        window = new CompareWindow;
        window->setTexts(QStringLiteral("Left"), left, QStringLiteral("Right"), right);
        if (show) {
            window->resize(900, 500);
            window->show();
            if (!QTest::qWaitForWindowExposed(window))
                return nullptr;
        }
        return window;
    }

    QString position() const { return window->findChild<QLabel*>(QStringLiteral("differencePosition"))->text(); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(QLatin1String(name)); }
    QCheckBox* bytesBox() const { return window->findChild<QCheckBox*>(QStringLiteral("compareBytes")); }
    ComparePane* pane(Side side) const
    {
        return window->findChild<ComparePane*>(side == Side::Left ? QStringLiteral("compareLeft")
                                                                  : QStringLiteral("compareRight"));
    }

private slots:
    // The QPointer turns null when the window is deleted elsewhere, and deleting null does
    // nothing, so a test may delete the window itself.
    void cleanup() { delete window; }

    void windowAndControls()
    {
        QVERIFY(open("a\n", "b\n"));
        QCOMPARE(window->objectName(), QStringLiteral("compareWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Compare"));
        QVERIFY(!window->isModal());
        QVERIFY(pane(Side::Left) && pane(Side::Right));
        QVERIFY(button("nextDifference") && button("previousDifference"));
        QCOMPARE(button("nextDifference")->text(), QStringLiteral("Next difference"));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("compareLeftTitle"))->text(), QStringLiteral("Left"));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("compareRightTitle"))->text(), QStringLiteral("Right"));
    }

    void rowsAndPlaceholders_data()
    {
        QTest::addColumn<std::string>("left");
        QTest::addColumn<std::string>("right");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("label");
        QTest::newRow("identical") << std::string("a\nb\nc\n") << std::string("a\nb\nc\n") << "SSS"
                                   << "No differences";
        QTest::newRow("both empty") << std::string() << std::string() << ""
                                    << "No differences";
        QTest::newRow("changed middle") << std::string("a\nbravo\nc\n") << std::string("a\nbrAvo\nc\n") << "SCS"
                                        << "Difference 1 of 1";
        // Two neighbouring rows of one side count as one difference: differences holds runs of
        // rows, so "SLLS" gives 1 of 1, while "LSSSR" has two.
        QTest::newRow("only left") << std::string("a\nx\ny\nc\n") << std::string("a\nc\n") << "SLLS"
                                   << "Difference 1 of 1";
        QTest::newRow("only right") << std::string("a\nc\n") << std::string("a\nx\nc\n") << "SRS"
                                    << "Difference 1 of 1";
        QTest::newRow("two runs") << std::string("a\nb\nc\nd\n") << std::string("b\nc\nd\ne\n") << "LSSSR"
                                  << "Difference 1 of 2";
    }

    void rowsAndPlaceholders()
    {
        QFETCH(std::string, left);
        QFETCH(std::string, right);
        QFETCH(QString, kinds);
        QFETCH(QString, label);
        QVERIFY(open(left, right));
        // The fetched column hides the function of the same name, hence the leading ::.
        QCOMPARE(::kinds(window->comparison()), kinds);
        QCOMPARE(position(), label);
        // A fresh comparison starts at its first difference, index 0; -1 stands for there being
        // none.
        QCOMPARE(window->currentDifference(), window->comparison().differences.empty() ? -1 : 0);
        // Row for row: both panes hold every row, a placeholder where the
        // side has no line, the line itself where it has.
        QCOMPARE(pane(Side::Left)->rowCount(), kinds.size());
        QCOMPARE(pane(Side::Right)->rowCount(), kinds.size());
        for (int i = 0; i < kinds.size(); ++i) {
            const ComparePane::Row l = pane(Side::Left)->row(static_cast<std::size_t>(i));
            const ComparePane::Row r = pane(Side::Right)->row(static_cast<std::size_t>(i));
            QCOMPARE(l.placeholder, kinds[i] == QLatin1Char('R'));
            QCOMPARE(r.placeholder, kinds[i] == QLatin1Char('L'));
            const CompareRow& row = window->comparison().rows[static_cast<std::size_t>(i)];
            if (row.leftLine)
                QCOMPARE(l.line.text, QString::fromStdString(window->comparison().leftLines[*row.leftLine]));
            if (row.rightLine)
                QCOMPARE(r.line.text, QString::fromStdString(window->comparison().rightLines[*row.rightLine]));
            QVERIFY(l.placeholder || r.placeholder || l.kind == r.kind);
        }
    }

    void changedCharactersMarked_data()
    {
        QTest::addColumn<std::string>("left");
        QTest::addColumn<std::string>("right");
        QTest::addColumn<QString>("leftText");
        QTest::addColumn<QString>("rightText");
        // Marks count columns of the shown text, not bytes: the first column, then the width. In
        // "a\tb" the tab fills columns 1 to 7, so b, the third byte, is marked at column 8.
        QTest::addColumn<Marks>("leftMarks");
        QTest::addColumn<Marks>("rightMarks");
        QTest::newRow("one letter") << std::string("bravo") << std::string("brAvo") << "bravo"
                                    << "brAvo" << Marks{{2, 1}} << Marks{{2, 1}};
        // An insertion is marked only on the side that has it: XY at column 3, two wide. The other
        // side gets no mark.
        QTest::newRow("inserted") << std::string("abcdef") << std::string("abcXYdef") << "abcdef"
                                  << "abcXYdef" << Marks{} << Marks{{3, 2}};
        // Two bytes of UTF-8 are one character.
        QTest::newRow("utf-8") << std::string("na\xc3\xafve") << std::string("naive") << QString::fromUtf8("na\u00efve")
                               << "naive" << Marks{{2, 1}} << Marks{{2, 1}};
        // Tabs become spaces to the next column of 8; marks follow them.
        QTest::newRow("after a tab") << std::string("a\tb") << std::string("a\tc") << "a       b"
                                     << "a       c" << Marks{{8, 1}} << Marks{{8, 1}};
        // Control bytes show as their pictures.
        QTest::newRow("control byte") << std::string("x\x01y") << std::string("x\x02y") << QString::fromUtf8("x\u2401y")
                                      << QString::fromUtf8("x\u2402y") << Marks{{1, 1}} << Marks{{1, 1}};
        // Characters that would reorder or break the painted line: one
        // U+FFFD each, where their bytes were.
        QTest::newRow("reordering") << std::string("a\u202eb") << std::string("a\u2028b")
                                    << QString::fromUtf8("a\uFFFDb") << QString::fromUtf8("a\uFFFDb") << Marks{{1, 1}}
                                    << Marks{{1, 1}};
        // Only the line ends differ: a mark of no width at the end.
        QTest::newRow("line end") << std::string("same\r") << std::string("same") << "same"
                                  << "same" << Marks{{4, 0}} << Marks{};
    }

    void changedCharactersMarked()
    {
        QFETCH(std::string, left);
        QFETCH(std::string, right);
        QFETCH(QString, leftText);
        QFETCH(QString, rightText);
        QFETCH(Marks, leftMarks);
        QFETCH(Marks, rightMarks);
        // The pair under test sits between two equal lines, so the expected alignment is "SCS" for
        // each data row and the changed line is row 1.
        QVERIFY(open("top\n" + left + "\nbottom\n", "top\n" + right + "\nbottom\n"));
        // None of these inputs may switch the window to byte mode by itself, not even those with
        // control bytes; the marks checked below are those of the text mode.
        QVERIFY(!window->byBytes());
        QCOMPARE(kinds(window->comparison()), QStringLiteral("SCS"));
        const ComparePane::Row l = pane(Side::Left)->row(1);
        const ComparePane::Row r = pane(Side::Right)->row(1);
        QCOMPARE(l.kind, CompareRow::Kind::Changed);
        QCOMPARE(l.line.text, leftText);
        QCOMPARE(r.line.text, rightText);
        QCOMPARE(l.line.marked, leftMarks);
        QCOMPARE(r.line.marked, rightMarks);
        QVERIFY(pane(Side::Left)->row(0).line.marked.empty());
        QVERIFY(pane(Side::Right)->row(2).line.marked.empty());
    }

    // What is painted: each row's background by its kind and the changed
    // characters over it where the columns say, also on a line long enough
    // to be laid out only round the part in sight.
    void paintedMarks_data()
    {
        QTest::addColumn<std::string>("left");
        QTest::addColumn<std::string>("right");
        QTest::addColumn<int>("column"); // of the changed character, both sides
        const std::string longLine(3000, 'a');
        // A space for the changed character, and letters without ascenders: no
        // letter covers the top of the mark.
        QTest::newRow("short line") << std::string("bravo") << std::string("br vo") << 2;
        // Character 2000 is swapped for a space and the rest kept, so both lines stay 3000 long
        // and differ in that column alone.
        QTest::newRow("long line") << longLine << longLine.substr(0, 2000) + " " + longLine.substr(2001) << 2000;
    }

    void paintedMarks()
    {
        QFETCH(std::string, left);
        QFETCH(std::string, right);
        QFETCH(int, column);
        QVERIFY(open("top\n" + left + "\nbottom\n", "top\n" + right + "\nbottom\n", true));
        ComparePane* p = pane(Side::Right);
        // Multiplying by one width places a column only if the characters are equally wide, so the
        // check rests on the panes using a fixed-pitch font.
        const qreal charWidth = QFontMetricsF(p->font()).averageCharWidth();
        const int height = QFontMetrics(p->font()).lineSpacing();
        // Brings the marked column to about 100 pixels right of where the text starts. With a
        // width of 8, column 2000 gives 16000 - 100 = 15900; for column 2 the result is negative
        // and max() makes it 0.
        const int scroll = std::max(0, static_cast<int>(column * charWidth) - 100);
        p->horizontalScrollBar()->setValue(scroll);
        QCOMPARE(pane(Side::Left)->horizontalScrollBar()->value(), scroll);
        // The y positions below are multiples of the line height counted from row 0, so row 0 must
        // be the top one.
        QCOMPARE(p->topRow(), 0);
        QVERIFY(p->gutterWidth() > 0);
        QCOMPARE(pane(Side::Left)->textLeft(), p->textLeft());
        for (ComparePane* shown : {pane(Side::Left), p}) {
            const QImage image = shown->viewport()->grab().toImage();
            const int y = height + 1; // the top of row 1, above the letters
            // Collects the x of each pixel in the mark's colour. The first and last are then
            // compared with the computed edges, with 1 pixel allowed for rounding.
            QList<int> marked;
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == ComparePane::changedCharacters())
                    marked.append(x);
            QVERIFY(!marked.isEmpty());
            const qreal start = shown->textLeft() + column * charWidth - scroll;
            // last() is the final coloured pixel and the computed end is exclusive, hence the + 1:
            // a mark 8 wide from x 120 covers 120 to 127, and 127 + 1 matches 120 + 8.
            QVERIFY2(std::abs(marked.first() - start) <= 1 && std::abs(marked.last() + 1 - (start + charWidth)) <= 1,
                     qPrintable(QStringLiteral("%1..%2, wanted %3").arg(marked.first()).arg(marked.last()).arg(start)));
            // Near the right edge, away from the mark, the same height must show the row's own
            // background.
            QCOMPARE(image.pixelColor(image.width() - 2, y), ComparePane::background(shown->row(1)));
            // Rows 0 and 2 are Same: nothing marked there.
            for (const int row : {0, 2})
                for (int x = 0; x < image.width(); ++x)
                    QVERIFY(image.pixelColor(x, row * height + 1) != ComparePane::changedCharacters());
        }
    }

    void placeholdersPaintedBesideLinesOfOneSide()
    {
        QVERIFY(open("a\nonly left\nb\n", "a\nb\nonly right\n", true));
        QCOMPARE(kinds(window->comparison()), QStringLiteral("SLSR"));
        const int height = QFontMetrics(pane(Side::Left)->font()).lineSpacing();
        const QImage left = pane(Side::Left)->viewport()->grab().toImage();
        const QImage right = pane(Side::Right)->viewport()->grab().toImage();
        // One placeholder colour serves both sides: built here with the kind OnlyLeft, it is also
        // expected in row 3, whose kind is OnlyRight.
        const QColor placeholder = ComparePane::background(ComparePane::Row{CompareRow::Kind::OnlyLeft, true, {}});
        auto at = [&](const QImage& image, int row) { return image.pixelColor(image.width() - 2, row * height + 1); };
        QCOMPARE(at(left, 1), ComparePane::background(pane(Side::Left)->row(1)));
        QCOMPARE(at(right, 1), placeholder);
        QCOMPARE(at(left, 3), placeholder);
        QCOMPARE(at(right, 3), ComparePane::background(pane(Side::Right)->row(3)));
        // Without this check, the comparisons above would also pass if all three backgrounds were
        // one colour.
        QVERIFY(at(left, 1) != placeholder && at(right, 3) != placeholder && at(left, 1) != at(right, 3));
        QCOMPARE(at(left, 0), pane(Side::Left)->palette().color(QPalette::Base));
        // Line numbers in the gutter: digits beside a line, none beside a
        // placeholder.
        const int gutter = pane(Side::Left)->gutterWidth();
        QVERIFY(gutter > 0);
        // Counts the distinct colours in a row's gutter: one means bare background, more mean
        // digits were drawn. No font or digit shape has to be known.
        auto gutterColours = [&](const QImage& image, int row) {
            QSet<QRgb> colours;
            // Below the rule that marks the current difference.
            for (int y = row * height + 1; y < (row + 1) * height; ++y)
                for (int x = 0; x < gutter; ++x)
                    colours.insert(image.pixel(x, y));
            return colours.size();
        };
        QVERIFY(gutterColours(left, 1) > 1);
        QCOMPARE(gutterColours(right, 1), 1);
    }

    void invalidBytesShownAsReplacementCharacters()
    {
        // The literals are split because b and c are hex digits and would become part of the
        // escape before them.
        QVERIFY(open("a\xff\xfe"
                     "b\n",
                     "a\xff"
                     "cb\n"));
        QVERIFY(window->byBytes()); // not UTF-8
        // Switching byte mode off redoes the comparison as text, even for bytes that are not
        // UTF-8.
        bytesBox()->setChecked(false);
        QCOMPARE(kinds(window->comparison()), QStringLiteral("C"));
        // One U+FFFD per bad byte, so the line keeps its length.
        QCOMPARE(pane(Side::Left)->row(0).line.text, QString::fromUtf8("a\uFFFD\uFFFDb"));
        QCOMPARE(pane(Side::Right)->row(0).line.text, QString::fromUtf8("a\uFFFDcb"));
        // Byte 1, \xff, is equal on both sides and unmarked although it shows as U+FFFD; byte 2,
        // \xfe against c, is the only difference.
        QCOMPARE(pane(Side::Left)->row(0).line.marked, (Marks{{2, 1}}));
        QCOMPARE(pane(Side::Right)->row(0).line.marked, (Marks{{2, 1}}));
    }

    void nextAndPreviousStopAtTheEnds()
    {
        const std::string left = numberedLines(300);
        const std::string right = numberedLines(300, {{50, "fifty"}, {150, "one fifty"}, {250, "two fifty"}});
        QVERIFY(open(left, right, true));
        // This is a reference into the window's own comparison, so the test relies on that
        // comparison not being replaced while it steps. The values are row numbers.
        const std::vector<std::size_t>& stops = window->comparison().differences;
        QCOMPARE(stops, (std::vector<std::size_t>{50, 150, 250}));
        QPushButton* next = button("nextDifference");
        QPushButton* previous = button("previousDifference");

        // True when everything agrees on the difference at index: the window's current one, the
        // top rows of both panes and the label, which counts from 1. Stepping puts the difference
        // in the top row unless the scroll range ends before it, hence the min().
        auto at = [&](int index) {
            const int top = std::min(static_cast<int>(stops[static_cast<std::size_t>(index)]),
                                     pane(Side::Left)->verticalScrollBar()->maximum());
            return window->currentDifference() == index && pane(Side::Left)->topRow() == top &&
                   pane(Side::Right)->topRow() == top &&
                   position() == QStringLiteral("Difference %1 of 3").arg(index + 1);
        };
        QVERIFY(at(0));
        QVERIFY(!previous->isEnabled());
        // With a maximum above 250 each of the three rows can reach the top, so the limit in at()
        // does not come into play here.
        QVERIFY(pane(Side::Left)->verticalScrollBar()->maximum() > 250);

        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(at(1));
        QVERIFY(previous->isEnabled() && next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(at(2));
        QVERIFY(!next->isEnabled());
        // The button is disabled now, so the method is called directly: past the end it must stay
        // at the last difference, not wrap round to the first.
        window->nextDifference();
        QVERIFY(at(2));

        QTest::mouseClick(previous, Qt::LeftButton);
        QVERIFY(at(1));
        QTest::mouseClick(previous, Qt::LeftButton);
        QVERIFY(at(0));
        window->previousDifference();
        QVERIFY(at(0));
    }

    void keysStepThroughDifferences()
    {
        QVERIFY(open(numberedLines(100), numberedLines(100, {{20, "x"}, {60, "y"}}), true));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // A button's shortcut clicks it as the mouse would, a moment later.
        QTest::keyClick(window, Qt::Key_F8);
        // The window starts at index 0, so F8 leads to 1 and Shift+F8 back to 0.
        QTRY_COMPARE(window->currentDifference(), 1);
        QTest::keyClick(window, Qt::Key_F8, Qt::ShiftModifier);
        QTRY_COMPARE(window->currentDifference(), 0);
    }

    void noDifferencesDisablesBoth()
    {
        QVERIFY(open("same\n", "same\n", true));
        QCOMPARE(window->currentDifference(), -1);
        QVERIFY(!button("nextDifference")->isEnabled());
        QVERIFY(!button("previousDifference")->isEnabled());
        window->nextDifference();
        QCOMPARE(window->currentDifference(), -1);
    }

    // A second pair replaces the first: its rows, its differences, the
    // panes back at the top.
    void newTextsReplaceTheShownOnes()
    {
        const std::string left = numberedLines(300);
        QVERIFY(open(left, numberedLines(300, {{100, "x"}, {200, "y"}}), true));
        // Moves on from row 100 to row 200, so that panes staying where they were would be noticed
        // once the new texts are in.
        window->nextDifference();
        QCOMPARE(window->currentDifference(), 1);
        window->setTexts(QStringLiteral("<b>A</b>"), "one\n", QStringLiteral("B"), "one\n");
        QCOMPARE(window->currentDifference(), -1);
        QCOMPARE(position(), QStringLiteral("No differences"));
        QCOMPARE(pane(Side::Left)->rowCount(), 1);
        QCOMPARE(pane(Side::Left)->topRow(), 0);
        QCOMPARE(pane(Side::Right)->topRow(), 0);
        QVERIFY(!button("nextDifference")->isEnabled());
        // A title is shown as it is, not as markup.
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("compareLeftTitle"))->textFormat(), Qt::PlainText);

        window->setTexts(QStringLiteral("A"), left, QStringLiteral("B"), numberedLines(300, {{150, "z"}}));
        QCOMPARE(window->comparison().differences, (std::vector<std::size_t>{150}));
        QCOMPARE(position(), QStringLiteral("Difference 1 of 1"));
        // With a difference present the panes do not stay at row 0: they go to the first one, row
        // 150.
        QCOMPARE(pane(Side::Right)->topRow(), 150);
    }

    void panesScrollTogether()
    {
        const std::string wide(600, 'w');
        const std::string left = numberedLines(200, {{3, wide}});
        const std::string right = numberedLines(200, {{3, wide + "!"}, {120, "changed"}});
        QVERIFY(open(left, right, true));
        QScrollBar* lv = pane(Side::Left)->verticalScrollBar();
        QScrollBar* rv = pane(Side::Right)->verticalScrollBar();
        QScrollBar* lh = pane(Side::Left)->horizontalScrollBar();
        QScrollBar* rh = pane(Side::Right)->horizontalScrollBar();
        QVERIFY(lv->maximum() > 100);
        QCOMPARE(rv->maximum(), lv->maximum());
        QVERIFY(lh->maximum() > 100);

        // The bars are moved in turn, each time to a new value, so a pane that did not follow
        // would be caught still showing its old one.
        lv->setValue(77);
        QCOMPARE(rv->value(), 77);
        rv->setValue(12);
        QCOMPARE(lv->value(), 12);
        QCOMPARE(pane(Side::Left)->topRow(), 12);
        lh->setValue(90);
        QCOMPARE(rh->value(), 90);
        rh->setValue(40);
        QCOMPARE(lh->value(), 40);
        // The keys scroll one pane; the other follows.
        pane(Side::Right)->setFocus();
        QTest::keyClick(pane(Side::Right), Qt::Key_PageDown);
        // How far a page goes depends on the pane's height, so only the direction is checked, and
        // that both panes agree.
        QVERIFY(rv->value() > 12);
        QCOMPARE(lv->value(), rv->value());
    }

    void bytesStartsOnForBodiesThatAreNotText_data()
    {
        QTest::addColumn<std::string>("left");
        QTest::addColumn<std::string>("right");
        QTest::addColumn<bool>("on");
        QTest::newRow("text") << std::string("abc\n") << std::string("abd\n") << false;
        QTest::newRow("utf-8 text") << std::string("gr\xc3\xbc\xc3\x9f\n") << std::string("hi\n") << false;
        // One body with a zero byte or invalid UTF-8 is enough, on either side. The length is
        // given explicitly, as the literal alone would end at the zero byte.
        QTest::newRow("NUL on the left") << std::string("a\0b\n", 4) << std::string("abc\n") << true;
        QTest::newRow("NUL on the right") << std::string("abc\n") << std::string("\0", 1) << true;
        // \xc3 opens a two-byte sequence, and ( cannot continue it.
        QTest::newRow("not utf-8") << std::string("abc\n") << std::string("\xc3(") << true;
    }

    void bytesStartsOnForBodiesThatAreNotText()
    {
        QFETCH(std::string, left);
        QFETCH(std::string, right);
        QFETCH(bool, on);
        QVERIFY(open(left, right));
        QCOMPARE(bytesBox()->isChecked(), on);
        // The mode applies to both sides: the shown comparison must equal what the function for
        // that mode gives for the same texts.
        QVERIFY(sameComparison(window->comparison(), on ? compareBytes(left, right) : compareTexts(left, right)));
    }

    void bytesToggleSwitchesToHexRows()
    {
        const std::string left = "abc\nsame\n";
        const std::string right = "abd\nsame\n";
        QVERIFY(open(left, right, true));
        QVERIFY(!bytesBox()->isChecked());
        QCOMPARE(pane(Side::Left)->row(0).line.text, QStringLiteral("abc"));

        QTest::mouseClick(bytesBox(), Qt::LeftButton);
        QVERIFY(window->byBytes());
        QVERIFY(sameComparison(window->comparison(), compareBytes(left, right)));
        // Bytes cut where they differ: "ab" stays a Same row, the changed
        // byte starts a row of its own at its offset.
        const std::size_t at = window->comparison().differences.at(0);
        QCOMPARE(kinds(window->comparison())[static_cast<int>(at)], QLatin1Char('C'));
        for (const Side side : {Side::Left, Side::Right}) {
            const ComparePane::Row hex = pane(side)->row(at);
            // Eight digits of offset, two spaces, then the first hex pair: 63 on the left, 64 on
            // the right, so the shared prefix ends in 6.
            QVERIFY2(hex.line.text.startsWith(QStringLiteral("00000002  6")), qPrintable(hex.line.text));
            // The changed byte's hex pair and its character are marked.
            QCOMPARE(hex.line.marked.size(), std::size_t{2});
            const auto part = [&](std::size_t i) {
                return hex.line.text.mid(hex.line.marked[i].first, hex.line.marked[i].second);
            };
            QCOMPARE(part(0), side == Side::Left ? QStringLiteral("63") : QStringLiteral("64"));
            QCOMPARE(part(1), side == Side::Left ? QStringLiteral("c") : QStringLiteral("d"));
        }
        QCOMPARE(position(), QStringLiteral("Difference 1 of 1"));
        // Hex dump lines carry their offsets: no line numbers.
        QCOMPARE(pane(Side::Left)->gutterWidth(), 0);

        QTest::mouseClick(bytesBox(), Qt::LeftButton);
        QVERIFY(pane(Side::Left)->gutterWidth() > 0);
        QVERIFY(!window->byBytes());
        QVERIFY(sameComparison(window->comparison(), compareTexts(left, right)));
    }

    // Two bodies of more than 1 MB: 20,000 lines, 25 runs of differences.
    static std::pair<std::string, std::string> largeBodies()
    {
        std::string left, right;
        for (int i = 0; i < 20000; ++i) {
            std::string line = "{\"index\": " + std::to_string(i) + ", \"name\": \"item number " + std::to_string(i) +
                               "\", \"tags\": [\"alpha\", \"beta\"]}\n";
            left += line;
            if (i % 1000 == 500)
                line.replace(line.find("beta"), 4, "gamma");
            if (i % 4000 != 7)
                right += line;
        }
        return {left, right};
    }

    void twoLargeBodiesShow()
    {
        const auto [left, right] = largeBodies();
        QVERIFY(left.size() > 1000000);
        QVERIFY(open(left, right, true));
        // Compared off the window's thread: the window says so meanwhile.
        QVERIFY(window->comparing());
        QCOMPARE(position(), QStringLiteral("Comparing…"));
        QVERIFY(!button("nextDifference")->isEnabled());
        QTRY_VERIFY(!window->comparing());
        QCOMPARE(position(), QStringLiteral("Difference 1 of 25"));
        QVERIFY(!window->byBytes());
        // A line missing on the right still takes a row, with a placeholder there, so the count
        // stays that of the left.
        QCOMPARE(window->comparison().rows.size(), std::size_t{20000});
        QCOMPARE(window->comparison().differences.size(), std::size_t{25});
        QCOMPARE(pane(Side::Left)->rowCount(), 20000);
        // Painted rows come from the lines: the last page paints as the first.
        for (int i = 0; i < 24; ++i)
            window->nextDifference();
        QCOMPARE(window->currentDifference(), 24);
        QVERIFY(pane(Side::Left)->topRow() > 19000);
        QCOMPARE(pane(Side::Right)->topRow(), pane(Side::Left)->topRow());
        QVERIFY(!pane(Side::Left)->grab().isNull());
    }

    void theLastComparisonAskedForIsTheOneShown()
    {
        const auto [left, right] = largeBodies();
        QVERIFY(open(left, right, true));
        QVERIFY(window->comparing());
        bytesBox()->setChecked(true); // before the text comparison is done
        QTRY_VERIFY(!window->comparing());
        QVERIFY(window->byBytes());
        // The first left line tells the modes apart: a hex row starts with its offset, the text
        // itself with a brace.
        QVERIFY(!window->comparison().leftLines.empty());
        // The comparisons are made in turn, so the text one came first and
        // was passed over.
        QCOMPARE(window->comparison().leftLines[0].substr(0, 10), std::string("00000000  "));
    }

    void closingWhileComparingLeavesNothingBehind()
    {
        const auto [left, right] = largeBodies();
        QVERIFY(open(left, right, true));
        QVERIFY(window->comparing());
        // Deletes the window with its comparison under way. The second window then has to show its
        // own single difference, unaffected by the earlier bodies. The delete must come before
        // open(), which would otherwise lose the first window.
        delete window;
        QVERIFY(open("a\nb\n", "a\nc\n"));
        QCOMPARE(window->comparison().differences.size(), std::size_t{1});
    }
};

BRACKENFOLD_QTEST_MAIN(CompareWindowTest)
#include "compare_window_test.moc"
