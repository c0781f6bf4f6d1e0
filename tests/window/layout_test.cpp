/*
 * Holds the main window to a single table of control names, classes, parents, texts, rectangles
 * and focus positions. Tests of what construction alone sets up use a form that is made but not
 * shown, while tests of focus, clicks, hints and resizing open it first. Helpers turn the table
 * rows into expected values: the Tab order, the shown text and the place of a control after the
 * window has grown. A layout change therefore starts in the table, and a control that moves or
 * stretches with the window also needs its rule in placeAfterGrowth.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "form_test_base.h"
#include "qt_test_main.h"
#include "ui/gauge.h"
#include "ui/memo.h"
#include "ui/spin_button.h"
#include "ui/tform1.h"

namespace {

// One row per control: name, Qt class, parent, caption or initial text, place
// (relative to the client area below the menu bar for the group boxes), size,
// place in the focus order of its parent (-1: takes no focus).
struct Control {
    // The object name that findChild looks up. It doubles as the failure message, so a failed
    // check says which control it was.
    const char* name;
    // Compared with inherits(), so a derived class passes: the Memo boxes are listed as
    // QPlainTextEdit.
    const char* cls;
    // Object name of the direct parent. The value "clientArea" also marks a row as a group, which
    // expectedFocusOrder and the focus policy check rely on.
    const char* parent;
    // What shownText must return on a form that has read no settings. It is "" for kinds of widget
    // that function does not know, such as the list, the gauge and the bevels.
    const char* text;
    // In the parent's coordinates, as QWidget::geometry() reports them, so moving a group leaves
    // the rows of its children unchanged.
    int left, top, width, height;
    // Only the order of these numbers counts within a group, but they must differ there: the sort
    // that uses them is not stable, so equal numbers would leave the expected order open.
    int tab;
};

// Group rows must stand in focus order, because expectedFocusOrder walks them as listed and does
// not sort them by their own Tab number. Rows inside a group may stand in any order. The gauge
// prog and the button whole share one rectangle on purpose: the button lies over the gauge until
// it is hidden. A control that takes Tab but has no row here turns up in the Tab test as an empty
// name.
const Control kControls[] = {
    {"GroupBox1", "QGroupBox", "clientArea", "Connection", 8, 8, 217, 97, 0},
    {"GroupBox2", "QGroupBox", "clientArea", "Initial request line", 8, 112, 217, 161, 1},
    {"GroupBox3", "QGroupBox", "clientArea", "Header", 232, 8, 257, 265, 2},
    {"GroupBox4", "QGroupBox", "clientArea", "Content", 496, 8, 257, 265, 3},
    {"GroupBox5", "QGroupBox", "clientArea", "Request", 760, 8, 257, 265, 4},
    {"GroupBox6", "QGroupBox", "clientArea", "Response", 8, 280, 1009, 433, 5},

    {"Label3", "QLabel", "GroupBox1", "Server:", 8, 24, 49, 14, -1},
    {"server", "QComboBox", "GroupBox1", "", 8, 40, 201, 22, 0},
    {"shh", "QPushButton", "GroupBox1", "Set Host header", 88, 16, 121, 22, 1},
    {"tls", "QPushButton", "GroupBox1", "TLS", 58, 16, 28, 22, 2},
    {"Label1", "QLabel", "GroupBox1", "Port:", 8, 68, 35, 14, -1},
    {"port", "QSpinBox", "GroupBox1", "0", 64, 64, 65, 23, 3},
    {"konekt", "QPushButton", "GroupBox1", "Connect", 136, 64, 73, 22, 4},

    {"Label2", "QLabel", "GroupBox2", "Method:", 8, 20, 49, 14, -1},
    {"method", "QLineEdit", "GroupBox2", "", 64, 16, 73, 22, 0},
    {"Button10", "QPushButton", "GroupBox2", "P", 144, 16, 17, 22, 4},
    {"Button9", "QPushButton", "GroupBox2", "D", 160, 16, 17, 22, 5},
    {"Button1", "QPushButton", "GroupBox2", "T", 176, 16, 17, 22, 6},
    {"Button2", "QPushButton", "GroupBox2", "O", 192, 16, 17, 22, 7},
    {"crghv", "QLabel", "GroupBox2", "File:", 8, 48, 35, 14, -1},
    {"Button8", "QPushButton", "GroupBox2", "GET", 72, 40, 41, 22, 1},
    {"Button7", "QPushButton", "GroupBox2", "POST", 120, 40, 41, 22, 2},
    {"Button6", "QPushButton", "GroupBox2", "HEAD", 168, 40, 41, 22, 3},
    {"file", "QComboBox", "GroupBox2", "", 8, 64, 201, 22, 8},
    {"Label5", "QLabel", "GroupBox2", "Params:", 8, 88, 49, 14, -1},
    {"useparams", "QCheckBox", "GroupBox2", "Use", 64, 87, 41, 17, 10},
    {"params", "QComboBox", "GroupBox2", "", 8, 104, 201, 22, 9},
    {"Label4", "QLabel", "GroupBox2", "HTTP:", 8, 132, 35, 14, -1},
    {"http", "QLineEdit", "GroupBox2", "", 48, 128, 65, 22, 11},
    {"Button5", "QPushButton", "GroupBox2", "0.9", 120, 128, 27, 22, 12},
    {"Button4", "QPushButton", "GroupBox2", "1.0", 152, 128, 27, 22, 13},
    {"Button3", "QPushButton", "GroupBox2", "1.1", 184, 128, 27, 22, 14},

    {"header", "QListWidget", "GroupBox3", "", 8, 16, 241, 209, 2},
    {"addline", "QPushButton", "GroupBox3", "Add", 8, 232, 33, 22, 0},
    {"delline", "QPushButton", "GroupBox3", "Del", 48, 232, 33, 22, 1},
    {"value", "QLineEdit", "GroupBox3", "", 88, 232, 137, 22, 4},
    {"updown", "SpinButton", "GroupBox3", "", 232, 232, 16, 22, 3},

    {"cont", "QPlainTextEdit", "GroupBox4", "", 8, 16, 241, 185, 0},
    {"use", "QCheckBox", "GroupBox4", "Use", 8, 212, 41, 17, 1},
    {"scl", "QPushButton", "GroupBox4", "Set Content-Length header", 64, 208, 185, 22, 2},
    {"ucf", "QCheckBox", "GroupBox4", "File", 8, 236, 49, 17, 4},
    {"contentfile", "QLineEdit", "GroupBox4", "", 64, 232, 145, 22, 5},
    {"Button17", "QPushButton", "GroupBox4", "...", 216, 232, 33, 22, 3},

    {"prep", "QPushButton", "GroupBox5", "Prepare", 8, 16, 73, 22, 0},
    {"crs", "QPushButton", "GroupBox5", "Count size", 88, 16, 81, 21, 2},
    {"snd", "QPushButton", "GroupBox5", "Send", 176, 16, 73, 22, 3},
    {"rq", "QPlainTextEdit", "GroupBox5", "", 8, 48, 241, 193, 1},
    {"size", "QLabel", "GroupBox5", "Size: 0B", 8, 243, 56, 14, -1},

    {"Button12", "QPushButton", "GroupBox6", "C-P-S-R", 8, 16, 65, 22, 0},
    {"retr", "QPushButton", "GroupBox6", "Retrieve", 80, 16, 65, 22, 1},
    {"rcved", "QLabel", "GroupBox6", "Received: 0B", 152, 20, 84, 14, -1},
    {"Bevel1", "QFrame", "GroupBox6", "", 272, 16, 9, 25, -1},
    {"Button11", "QPushButton", "GroupBox6", "Find:", 280, 16, 49, 22, 5},
    {"find", "QComboBox", "GroupBox6", "", 336, 16, 121, 22, 3},
    {"cs", "QCheckBox", "GroupBox6", "Case-sensit.", 464, 19, 105, 17, 4},
    {"Bevel2", "QFrame", "GroupBox6", "", 576, 16, 9, 25, -1},
    {"Label6", "QLabel", "GroupBox6", "Save resp.:", 584, 20, 77, 14, -1},
    {"bsnew", "QPushButton", "GroupBox6", "To new", 672, 16, 57, 22, 6},
    {"appnd", "QPushButton", "GroupBox6", "Append", 736, 16, 57, 22, 7},
    {"prog", "QProgressBar", "GroupBox6", "", 800, 16, 57, 22, -1},
    {"whole", "QPushButton", "GroupBox6", "Whole", 800, 16, 57, 22, 8},
    {"Bevel3", "QFrame", "GroupBox6", "", 864, 16, 9, 25, -1},
    {"Button14", "QPushButton", "GroupBox6", "Save text", 872, 16, 73, 22, 9},
    {"Button13", "QPushButton", "GroupBox6", "Clear", 952, 16, 49, 22, 10},
    {"resp", "QPlainTextEdit", "GroupBox6", "", 8, 48, 993, 377, 2},
};

// Picks the text by the widget's real class, since Qt has no common text property for all widgets.
// A widget of no listed kind gives an empty string, so the gauge's percentage is not compared
// here.
QString shownText(QWidget* w)
{
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    // Covers push buttons and check boxes alike, as both derive from QAbstractButton.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    // For an editable combo box this is the text in its edit field, not an entry of its list.
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* s = qobject_cast<QSpinBox*>(w))
        return s->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    return {};
}

// The controls that take the focus, in the order the table gives: groups in
// their order, within a group by the Tab column.
QStringList expectedFocusOrder()
{
    // For GroupBox3 the result is addline, delline, header, updown, value, although the table
    // lists header first.
    QStringList out;
    for (const Control& g : kControls) {
        // Controls inside the groups are skipped here and gathered by the inner loop, group by
        // group.
        if (QByteArray(g.parent) != "clientArea")
            continue;
        std::vector<const Control*> inGroup;
        // Tab number 0 is a valid first place, so only negative numbers are left out.
        for (const Control& c : kControls)
            if (QByteArray(c.parent) == g.name && c.tab >= 0)
                inGroup.push_back(&c);
        std::sort(inGroup.begin(), inGroup.end(), [](auto* a, auto* b) { return a->tab < b->tab; });
        for (const Control* c : inGroup)
            out << QString::fromLatin1(c->name);
    }
    return out;
}

// The place of a control once the client area has grown by `grown`: the
// Response group and its box stretch, Clear moves with the right edge, every
// other control stays where the table puts it.
QRect placeAfterGrowth(const Control& c, QSize grown)
{
    // With a growth of 300 by 0, resp goes from 993 by 377 to 1293 by 377 at the same corner, and
    // Button13 moves from x 952 to 1252 at the same size.
    const QRect design(c.left, c.top, c.width, c.height);
    const QByteArray name(c.name);
    // Moving only the right and bottom edges keeps the top left corner fixed. Both have to stretch
    // by the same amount, since resp lies inside GroupBox6 and its margins stay constant.
    if (name == "GroupBox6" || name == "resp")
        return design.adjusted(0, 0, grown.width(), grown.height());
    // The button sits in the top row of its group, so growth in height does not move it.
    if (name == "Button13")
        return design.translated(grown.width(), 0);
    return design;
}

// The named control that owns a widget (the line edit inside a combo box
// belongs to the combo box).
QString ownerName(QWidget* w, const QSet<QString>& names)
{
    // The search begins with the widget itself and climbs to the window. With no focus widget, or
    // with none of the names on the way up, it yields an empty string, which then fails the
    // comparison instead of crashing.
    for (; w != nullptr; w = w->parentWidget())
        if (names.contains(w->objectName()))
            return w->objectName();
    return {};
}

} // namespace

// There is no init slot: each test makes or opens the form itself, because some need it before it
// is shown and others after.
class LayoutTest : public FormTestBase {
    Q_OBJECT
private slots:
    // QtTest runs this after every test and every data row, also when a check has failed, so the
    // next one starts by making its own form.
    void cleanup() { BRACKENFOLD_CLOSE_ALL(); }

    void everyControlHasItsClassParentTextPlaceAndSize()
    {
        makeForm(); // not shown: nothing read yet
        QCOMPARE(form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Brackenfold"));
        for (const Control& c : kControls) {
            auto* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
            // A failed check returns from the slot, so the lines below never see a null pointer.
            QVERIFY2(w != nullptr, c.name);
            QVERIFY2(w->inherits(c.cls), c.name);
            QCOMPARE(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
            QCOMPARE(w->geometry(), QRect(c.left, c.top, c.width, c.height));
            QCOMPARE(shownText(w), QString::fromLatin1(c.text));
            QVERIFY2(w->isEnabled(), c.name);
            // A child of a window not yet shown is never visible, so isVisible() would fail for
            // all of them. isHidden() tells only whether the control was hidden explicitly.
            QVERIFY2(!w->isHidden(), c.name);
            // Labels, bevels and the gauge must refuse Tab. For group boxes nothing is checked,
            // since their numbers order the groups and do not mean that the box itself takes the
            // focus.
            if (c.tab < 0)
                QVERIFY2(!(w->focusPolicy() & Qt::TabFocus), c.name);
            else if (QByteArray(c.parent) != "clientArea")
                QVERIFY2(w->focusPolicy() & Qt::TabFocus, c.name);
        }
        // These searches go through the whole form by class, so a check box or combo box without a
        // table row is held to the same start state.
        for (auto* box : form->findChildren<QCheckBox*>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        for (auto* box : form->findChildren<QComboBox*>()) {
            QVERIFY(box->isEditable());
            QCOMPARE(box->count(), 0);
        }
        QCOMPARE(ui->header->count(), 0);
        QCOMPARE(ui->header->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!ui->header->isSortingEnabled());
    }

    void controlSettings()
    {
        makeForm();
        QCOMPARE(ui->server->maxVisibleItems(), 10);
        QCOMPARE(ui->file->maxVisibleItems(), 30);
        QCOMPARE(ui->params->maxVisibleItems(), 30);
        QCOMPARE(ui->find->maxVisibleItems(), 20);
        QCOMPARE(ui->port->value(), 0);
        QCOMPARE(ui->port->singleStep(), 1);
        // The full int range means the box itself never clamps a number: 70000 or -1 stays as
        // entered.
        QCOMPARE(ui->port->minimum(), std::numeric_limits<int>::min());
        QCOMPARE(ui->port->maximum(), std::numeric_limits<int>::max());
        for (Memo* m : {ui->cont, ui->rq, ui->resp}) {
            QCOMPARE(m->lineWrapMode(), QPlainTextEdit::NoWrap);
            QCOMPARE(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            // Tab has to leave the box instead of typing a tab character, or the round trip in
            // tabVisitsTheGroupsAndTheirControlsInOrder would stop at the first of the three.
            QVERIFY(m->tabChangesFocus());
        }
        QVERIFY(!ui->cont->isReadOnly());
        QVERIFY(!ui->rq->isReadOnly());
        QVERIFY(ui->resp->isReadOnly());
        // Being read-only does not promise keyboard selection in Qt, so the flag is checked on its
        // own.
        QVERIFY(ui->resp->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        // The timer is set up to fire every 100 ms, but must stand still until something starts
        // it.
        QCOMPARE(ui->tt->interval(), 100);
        QVERIFY(!ui->tt->isActive());
        QVERIFY(!ui->tt->isSingleShot());
        QCOMPARE(ui->prog->maxValue(), 100);
        // The gauge's own progress() and the value() of QProgressBar must agree, so neither may
        // hold a figure the other does not know.
        QCOMPARE(ui->prog->progress(), 50);
        QCOMPARE(ui->prog->value(), 50);
        QVERIFY(ui->prog->isTextVisible());
        QCOMPARE(ui->prog->orientation(), Qt::Horizontal);
        QCOMPARE(ui->Button12->toolTip(), QStringLiteral("Connect-Prepare-Send-Retrieve"));
        QVERIFY(ui->tls->isCheckable());
        QVERIFY(!ui->tls->isChecked());
        QVERIFY(!ui->tls->toolTip().isEmpty());
        // Button12 and tls had their hints checked above. The port box and the header list are
        // left out, so they may have a hint without failing here.
        for (QWidget* w : form->findChildren<QWidget*>()) {
            if (w != ui->Button12 && w != ui->port && w != ui->header && w != ui->tls)
                QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
        }
    }

    void everyTextIsCourierNewAt11Pixels()
    {
        makeForm();
        // A failed check inside the lambda leaves only the lambda. The loop goes on, so one run
        // can report several controls, and the test still counts as failed.
        const auto check = [](QWidget* w) {
            // font() returns the font that was asked for, so this holds even where Courier New is
            // not installed. QFontInfo below describes the font really used.
            QCOMPARE(w->font().family(), QStringLiteral("Courier New"));
            QCOMPARE(w->font().pixelSize(), 11);
            QVERIFY(!w->font().bold());
            QVERIFY(!w->font().italic());
            // Without the font itself a fixed-width stand-in is used.
            QVERIFY(QFontInfo(w->font()).fixedPitch());
        };
        check(form.get());
        for (const Control& c : kControls)
            check(form->findChild<QWidget*>(QString::fromLatin1(c.name)));
    }

    void tabVisitsTheGroupsAndTheirControlsInOrder()
    {
        QVERIFY(openForm(true));

        const QStringList expected = expectedFocusOrder();
        const QSet<QString> names(expected.begin(), expected.end());
        // The server box is the first name in the expected order, which lets the list of visited
        // names be compared from its start.
        ui->server->setFocus(Qt::TabFocusReason);
        // Focus can arrive only after the window system has activated the window, so this waits
        // for it before any key is sent.
        QTRY_COMPARE(ownerName(QApplication::focusWidget(), names), QStringLiteral("server"));
        QStringList visited{QStringLiteral("server")};
        // Once round the window and back to the start.
        for (int i = 0; i < expected.size(); ++i) {
            // Each key goes to whatever has the focus at that moment, so a wrong step carries on
            // from the wrong place and shows in the list.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << ownerName(QApplication::focusWidget(), names);
        }
        // The table gives 46 names and as many key presses, so visited holds 47 entries with the
        // starting one. The first 46 must match the table, and the last shows that the order
        // closes into a ring.
        QCOMPARE(visited.mid(0, expected.size()), expected);
        QCOMPARE(visited.last(), QStringLiteral("server"));
    }

    void theButtonCoversTheGaugeUntilItIsHidden()
    {
        makeForm();
        // geometry() is in GroupBox6's coordinates, just what childAt expects. For the shared
        // rectangle at 800, 16 of size 57 by 22 the centre is 828, 26.
        const QPoint centre = ui->whole->geometry().center();
        // childAt may return a widget nested inside the button or the gauge, so the parents are
        // climbed until one of the two is met. Null means the point belongs to neither.
        const auto owner = [&](QWidget* w) {
            while (w != nullptr && w != ui->whole && w != ui->prog)
                w = w->parentWidget();
            return w;
        };
        QCOMPARE(owner(ui->GroupBox6->childAt(centre)), static_cast<QWidget*>(ui->whole));
        ui->whole->hide();
        QCOMPARE(owner(ui->GroupBox6->childAt(centre)), static_cast<QWidget*>(ui->prog));
        // Hiding and showing keep the order of siblings, so the button must come back on top
        // without being raised.
        ui->whole->show();
        QCOMPARE(owner(ui->GroupBox6->childAt(centre)), static_cast<QWidget*>(ui->whole));
    }

    void arrowPicturesAreSolidTriangles()
    {
        const QImage up = SpinButton::arrowImage(true);
        const QImage down = SpinButton::arrowImage(false);
        QCOMPARE(up.size(), QSize(9, 6));
        QCOMPARE(down.size(), QSize(9, 6));
        // Rows of the up arrow, top to bottom: the 7-pixel base on the second row
        // from the bottom, the one-pixel tip on the fourth row of the triangle.
        const char* expectedUp[] = {
            ".........", "....#....", "...###...", "..#####..", ".#######.", ".........",
        };
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 9; ++x) {
                // The black pixels of rows 1 to 4 number 1, 3, 5 and 7. The outer rows and columns
                // stay clear as a margin.
                const bool black = expectedUp[y][x] == '#';
                const QColor u = up.pixelColor(x, y);
                // The down arrow is the up arrow turned over, so row y is compared with row 5 - y:
                // the tip at row 1 of one image lies at row 4 of the other.
                const QColor d = down.pixelColor(x, 5 - y);
                // Only full or zero alpha is accepted, which rules out smoothed edges.
                QCOMPARE(u.alpha(), black ? 255 : 0);
                QCOMPARE(d.alpha(), black ? 255 : 0);
                if (black) {
                    // The mask removes the alpha byte, which is 255 here, leaving the colour alone
                    // to be compared with black.
                    QCOMPARE(u.rgb() & 0xFFFFFF, 0u);
                    QCOMPARE(d.rgb() & 0xFFFFFF, 0u);
                }
            }
        }
    }

    void theUpAndDownArrowsClick()
    {
        QVERIFY(openForm());
        SpinButton& b = *ui->updown;
        QSignalSpy up(&b, &SpinButton::upClick);
        QSignalSpy down(&b, &SpinButton::downClick);
        QTest::mouseClick(b.upButton(), Qt::LeftButton);
        QCOMPARE(up.count(), 1);
        // Both signals are watched, so an up button that also fired the down signal would be
        // caught.
        QCOMPARE(down.count(), 0);
        QTest::mouseClick(b.downButton(), Qt::LeftButton);
        QCOMPARE(down.count(), 1);
        // The two halves fill the control's 16 by 22 pixels from the table without a gap: rows 0
        // to 10 and rows 11 to 21.
        QCOMPARE(b.upButton()->geometry(), QRect(0, 0, 16, 11));
        QCOMPARE(b.downButton()->geometry(), QRect(0, 11, 16, 11));
        QCOMPARE(b.upButton()->iconSize(), QSize(9, 6));
    }

    void theButtonShowsItsHint()
    {
        QVERIFY(openForm());
        const QPoint at = ui->Button12->rect().center();
        // Sending the help event directly replaces hovering with the mouse and waiting for the
        // hint delay. The event needs the same point both in the button's coordinates and on the
        // screen.
        QHelpEvent help(QEvent::ToolTip, at, ui->Button12->mapToGlobal(at));
        QApplication::sendEvent(ui->Button12, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Connect-Prepare-Send-Retrieve"));
        // Qt keeps one hint for the whole application, so it is hidden here and not left for the
        // next test.
        QToolTip::hideText();
    }

    void theClientAreaLiesBelowTheMenuBarAtTheDesignSize()
    {
        makeForm();
        auto* bar = form->findChild<QMenuBar*>(QStringLiteral("menuBar"));
        auto* area = form->findChild<QWidget*>(QStringLiteral("clientArea"));
        QVERIFY(bar != nullptr);
        QVERIFY(area != nullptr);
        QCOMPARE(bar->parentWidget(), static_cast<QWidget*>(form.get()));
        QCOMPARE(area->parentWidget(), static_cast<QWidget*>(form.get()));
        QCOMPARE(bar->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(bar->width(), 1024);
        // QRect::bottom() is the last row inside the bar, so one more gives the first row below
        // it.
        QCOMPARE(area->geometry(), QRect(0, bar->geometry().bottom() + 1, 1024, 720));
        // The design size is the smallest the window gets, and the size it starts with.
        const QSize designed(1024, 720 + area->y());
        QCOMPARE(form->minimumSize(), designed);
        // The qualified call reaches QWidget's size() whatever the form's own class declares under
        // that name.
        QCOMPARE(form->QWidget::size(), designed);
        // The checks before this line see the form as made. Those after it make sure that showing
        // changes neither the size nor the client area.
        QVERIFY(showForm());
        QVERIFY(!form->isMaximized());
        QCOMPARE(form->QWidget::size(), designed);
        QCOMPARE(area->geometry(), QRect(0, bar->geometry().bottom() + 1, 1024, 720));
    }

    void growingTheWindowGrowsTheResponseOnly_data()
    {
        QTest::addColumn<QSize>("grown");
        QTest::newRow("design size") << QSize(0, 0);
        QTest::newRow("wider") << QSize(300, 0);
        QTest::newRow("taller") << QSize(0, 250);
        // Brings the client area to 1920 by 1200.
        QTest::newRow("both") << QSize(896, 480);
    }

    void growingTheWindowGrowsTheResponseOnly()
    {
        QFETCH(QSize, grown);
        QVERIFY(openForm());
        auto* area = form->findChild<QWidget*>(QStringLiteral("clientArea"));
        // The minimum size stands for the design size, which
        // theClientAreaLiesBelowTheMenuBarAtTheDesignSize pins down.
        const QSize designed = form->minimumSize();
        // Grown in one step and in two, shrunk back: the places never drift.
        form->resize(designed + grown / 2);
        // Going past the target makes even the "design size" row a real test, as the window grows
        // by 40 by 30 and has to shrink back.
        form->resize(designed + grown + QSize(40, 30));
        form->resize(designed + grown);
        // The window system may apply the size later, so the places are read only once it has
        // arrived.
        QTRY_COMPARE(form->QWidget::size(), designed + grown);
        QCOMPARE(area->size(), QSize(1024, 720) + grown);
        for (const Control& c : kControls) {
            auto* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
            QCOMPARE(w->geometry(), placeAfterGrowth(c, grown));
        }
        // The response box grows by exactly the window's growth; Clear keeps
        // its distance to the group's right edge.
        QCOMPARE(ui->resp->size(), QSize(993, 377) + grown);
        // QRect::right() is left + width - 1, here 1000, so the distance is 9 at every window
        // size.
        QCOMPARE(ui->GroupBox6->width() - ui->Button13->geometry().right(), 1009 - (952 + 49 - 1));
        // In the design the last column is 8 + 1009 - 1 = 1016 and the last row is 280 + 433 - 1 =
        // 712.
        QCOMPARE(ui->GroupBox6->geometry().bottomRight(), QPoint(1016, 712) + QPoint(grown.width(), grown.height()));
    }

    void theWindowGetsNoSmallerThanItsDesignSize()
    {
        QVERIFY(openForm());
        const QSize designed = form->minimumSize();
        // Growing first moves and stretches controls, so the later check shows that they return
        // and not merely that they never moved.
        form->resize(designed + QSize(200, 100));
        QTRY_COMPARE(form->QWidget::size(), designed + QSize(200, 100));
        // Both sides lie below the minimum, so Qt has to stop each of them at the design size.
        form->resize(600, 400);
        QTRY_COMPARE(form->QWidget::size(), designed);
        for (const Control& c : kControls) {
            auto* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
            QCOMPARE(w->geometry(), QRect(c.left, c.top, c.width, c.height));
        }
    }

    void theWindowMaximisesAndComesBack()
    {
        QVERIFY(openForm());
        const QRect normal = form->geometry();
        form->showMaximized();
        QTRY_VERIFY(form->isMaximized());
        // Equality is allowed, as a screen may offer no more room than the window already had.
        QVERIFY(form->QWidget::width() >= normal.width());
        QVERIFY(form->QWidget::height() >= normal.height());
        // The size of a maximised window depends on the screen, so the expected growth is taken
        // from the window itself.
        const QSize grown = form->QWidget::size() - normal.size();
        QTRY_COMPARE(ui->resp->size(), QSize(993, 377) + grown);
        form->showNormal();
        QTRY_VERIFY(!form->isMaximized());
        // Position and size must both return. Window managers do this with a delay, hence the
        // retry.
        QTRY_COMPARE(form->geometry(), normal);
        QCOMPARE(ui->resp->size(), QSize(993, 377));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the code moc generates for it has to be
// included after the class.
BRACKENFOLD_QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
