/*
 * Drives the form with synthetic keys, mouse events and help events, then compares what the list
 * shows, what the table behind it holds, the selection and the value edit. Each test builds its
 * own ShownForm, so no form state carries over between tests; those about the list load a few
 * lines first, which leaves nothing selected until select(), a key or a press does so. Where a
 * focus change or a hint may take effect later, the QTRY macros wait for it. Slots ending in _data
 * supply the rows for the test of the same name.
 */
#include <QtTest>

#include <QHelpEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextDocument>
#include <QToolTip>

#include "header_window.h"
#include "qt_test_main.h"
#include "ui/spin_button.h"

// Keys and mouse of the header list and the value edit, the hints, the port's
// service name.
class BehaviourTest : public QObject {
    Q_OBJECT

    static std::vector<Hee> threeLines() { return {{"A", "1", 0}, {"B", "2", 1}, {"C", "3", 0}}; }

private slots:
    // Each row is a selection, one key with modifiers, and the lines and selection expected
    // afterwards. Keys and modifiers travel as int and are cast back to the Qt types when the key
    // is sent.
    void keysOfTheList_data()
    {
        QTest::addColumn<int>("selectedBefore");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("linesAfter");
        QTest::addColumn<int>("selectedAfter");

        const QStringList same{"[ ] A: 1", "[X] B: 2", "[ ] C: 3"};
        const int shift = Qt::ShiftModifier;
        // Delete keeps index 1 selected, which is now C, the line that moved up.
        QTest::newRow("Delete") << 1 << int(Qt::Key_Delete) << 0 << QStringList{"[ ] A: 1", "[ ] C: 3"} << 1;
        // The selection travels with the moved line: A goes from 0 to 1 and stays selected, while
        // B takes its place.
        QTest::newRow("Shift+Down") << 0 << int(Qt::Key_Down) << shift
                                    << QStringList{"[X] B: 2", "[ ] A: 1", "[ ] C: 3"} << 1;
        QTest::newRow("Ctrl+Shift+Down") << 0 << int(Qt::Key_Down) << int(shift | Qt::ControlModifier)
                                         << QStringList{"[X] B: 2", "[ ] A: 1", "[ ] C: 3"} << 1;
        QTest::newRow("Shift+Up") << 2 << int(Qt::Key_Up) << shift << QStringList{"[ ] A: 1", "[ ] C: 3", "[X] B: 2"}
                                  << 1;
        // Consumed even when nothing moves: the selection stays.
        QTest::newRow("Shift+Down on the last line") << 2 << int(Qt::Key_Down) << shift << same << 2;
        QTest::newRow("Shift+Up on the first line") << 0 << int(Qt::Key_Up) << shift << same << 0;
        QTest::newRow("keypad *") << 0 << int(Qt::Key_Asterisk) << int(Qt::KeypadModifier)
                                  << QStringList{"[X] A: 1", "[X] B: 2", "[ ] C: 3"} << 0;
        QTest::newRow("keypad * on a ticked line") << 1 << int(Qt::Key_Asterisk) << int(Qt::KeypadModifier)
                                                   << QStringList{"[ ] A: 1", "[ ] B: 2", "[ ] C: 3"} << 1;
        // The same key code without the keypad modifier must not toggle; the modifier alone tells
        // the two star keys apart.
        QTest::newRow("main *") << 0 << int(Qt::Key_Asterisk) << shift << same << 0;
        QTest::newRow("Down moves the selection only") << 0 << int(Qt::Key_Down) << 0 << same << 1;
    }

    void keysOfTheList()
    {
        QFETCH(int, selectedBefore);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, linesAfter);
        QFETCH(int, selectedAfter);
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.select(selectedBefore);
        QVERIFY(f.ui.header->hasFocus());
        QTest::keyClick(f.ui.header, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.listLines(), linesAfter);
        VERIFY_MIRRORED(f);
        QCOMPARE(f.selected(), selectedAfter);
        QVERIFY(f.ui.header->hasFocus());
    }

    void downWithoutShiftShowsTheNewLinesValue()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.select(0);
        QTest::keyClick(f.ui.header, Qt::Key_Down);
        QCOMPARE(f.ui.value->text(), QStringLiteral("2"));
    }

    void enterInTheListEditsTheValue()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.select(2);
        QTest::keyClick(f.ui.header, Qt::Key_Return);
        QTRY_VERIFY(f.ui.value->hasFocus());
        // Entering the edit selects its whole text and puts the line's value in the backup.
        QCOMPARE(f.ui.value->selectedText(), QStringLiteral("3"));
        QCOMPARE(f.form.headerTable().valueBackup(), std::string("3"));
    }

    void keysWithNothingSelectedAreTheLists()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.ui.header->setFocus();
        QTRY_VERIFY(f.ui.header->hasFocus());
        QCOMPARE(f.selected(), -1);
        for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Return})
            QTest::keyClick(f.ui.header, key);
        QTest::keyClick(f.ui.header, Qt::Key_Asterisk, Qt::KeypadModifier);
        QCOMPARE(f.tableLines(), QStringList({"[ ] A: 1", "[X] B: 2", "[ ] C: 3"}));
        QVERIFY(!f.ui.value->hasFocus());
        // Shift+Down is the list's own: it selects a line, and moves none.
        QTest::keyClick(f.ui.header, Qt::Key_Down, Qt::ShiftModifier);
        QVERIFY(f.selected() >= 0);
        QCOMPARE(f.tableLines(), QStringList({"[ ] A: 1", "[X] B: 2", "[ ] C: 3"}));
        VERIFY_MIRRORED(f);
    }

    void keysOfTheValueEdit()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.select(0);
        f.doubleClick(0, 100);
        QTRY_VERIFY(f.ui.value->hasFocus());
        // The double-click left the old value selected, so the typed text replaces 1 rather than
        // following it. The line also ends up ticked.
        QTest::keyClicks(f.ui.value, "new");
        QCOMPARE(f.listLines()[0], QStringLiteral("[X] A: new"));
        QTest::keyClick(f.ui.value, Qt::Key_Escape);
        // Escape brings back the value but not the tick: [X] A: new becomes [X] A: 1, although the
        // line was loaded unticked.
        QCOMPARE(f.listLines()[0], QStringLiteral("[X] A: 1"));
        QCOMPARE(f.ui.value->selectedText(), QStringLiteral("1"));
        QTest::keyClick(f.ui.value, Qt::Key_Return);
        QTRY_VERIFY(f.ui.header->hasFocus());
        QCOMPARE(f.selected(), 0);
    }

    void valueEditKeysWithNothingSelectedAreConsumed()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.ui.value->setText("left"); // shown while the list had the focus
        f.ui.value->setFocus();
        QTRY_VERIFY(f.ui.value->hasFocus());
        // The cursor stands at the end of the four letters; unconsumed, Left would take it to 3
        // and Home to 0.
        f.ui.value->setCursorPosition(4);
        QTest::keyClick(f.ui.value, Qt::Key_Left);
        QTest::keyClick(f.ui.value, Qt::Key_Home);
        QCOMPARE(f.ui.value->cursorPosition(), 4);
        QTest::keyClick(f.ui.value, Qt::Key_Q);
        // The typed letter is not inserted; it empties the edit instead, and the table stays as it
        // was.
        QCOMPARE(f.ui.value->text(), QString());
        QCOMPARE(f.tableLines(), QStringList({"[ ] A: 1", "[X] B: 2", "[ ] C: 3"}));
        // Tab still moves on.
        QTest::keyClick(f.ui.value, Qt::Key_Tab);
        QTRY_VERIFY(!f.ui.value->hasFocus());
    }

    void pressInTheMarkColumnSelectsAndToggles_data()
    {
        // x is counted from the right end of "[ ]" when fromMark is set.
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("fromMark");
        QTest::addColumn<bool>("toggled");
        QTest::newRow("x 0") << 0 << false << true;
        // The column's right edge belongs to it: x equal to the width of "[ ]" toggles, one pixel
        // further only selects.
        QTest::newRow("x at the width of [ ]") << 0 << true << true;
        QTest::newRow("x right of the mark") << 1 << true << false;
        QTest::newRow("x far right") << 150 << false << false;
    }

    void pressInTheMarkColumnSelectsAndToggles()
    {
        QFETCH(int, x);
        QFETCH(bool, fromMark);
        QFETCH(bool, toggled);
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.select(0);
        f.press(2, fromMark ? f.textWidth(QStringLiteral("[ ]")) + x : x);
        QCOMPARE(f.selected(), 2);
        QCOMPARE(f.ui.value->text(), QStringLiteral("3"));
        QCOMPARE(f.listLines()[2], toggled ? QStringLiteral("[X] C: 3") : QStringLiteral("[ ] C: 3"));
        QCOMPARE(f.rec(0).Include, 0);
        VERIFY_MIRRORED(f);
    }

    void doubleClickOnTheMarkTogglesTwiceAndEditsTheValue()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        // Both presses of the double-click toggle: B goes from [X] to [ ] and back, and ends as it
        // was loaded.
        f.doubleClick(1, 2);
        QCOMPARE(f.selected(), 1);
        QCOMPARE(f.listLines()[1], QStringLiteral("[X] B: 2"));
        QTRY_VERIFY(f.ui.value->hasFocus());
        QCOMPARE(f.ui.value->selectedText(), QStringLiteral("2"));
    }

    void rightPressTogglesTheSelectedLineNotTheOneUnderThePointer()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.select(0);
        f.press(2, 1, Qt::RightButton);
        QCOMPARE(f.selected(), 0);
        QCOMPARE(f.listLines(), QStringList({"[X] A: 1", "[X] B: 2", "[ ] C: 3"}));
        f.press(2, 150, Qt::RightButton); // right of the mark: the value only
        QCOMPARE(f.selected(), 0);
        QCOMPARE(f.ui.value->text(), QStringLiteral("1"));
        QCOMPARE(f.listLines()[0], QStringLiteral("[X] A: 1"));
    }

    void pressWithNothingSelectedBelowTheLinesDoesNothing()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.ui.value->setText("kept");
        // x 1 lies in the mark column, y 150 below the three lines, so there is neither a line
        // under the pointer nor a selected one to act on.
        QTest::mouseClick(f.ui.header->viewport(), Qt::LeftButton, {}, QPoint(1, 150));
        QCOMPARE(f.selected(), -1);
        QCOMPARE(f.ui.value->text(), QStringLiteral("kept"));
        QCOMPARE(f.tableLines(), QStringList({"[ ] A: 1", "[X] B: 2", "[ ] C: 3"}));
    }

    void hintsFollowThePointer()
    {
        ShownForm f;
        QVERIFY(f.show());
        // The second line has an empty name and value; its hint is still the separator, ": ", and
        // so differs from the empty hint below the lines.
        f.load({{"Host", "example.org:80", 1}, {"", "", 0}});
        QWidget* viewport = f.ui.header->viewport();
        QTest::mouseMove(viewport, f.rowPoint(0));
        QTRY_COMPARE(f.ui.header->toolTip(), QStringLiteral("Host: example.org:80"));

        // The help event is sent by hand because Qt sends one only after the pointer has rested
        // for a while. It goes to the viewport, where item views handle it.
        QHelpEvent help(QEvent::ToolTip, f.rowPoint(0), viewport->mapToGlobal(f.rowPoint(0)));
        QApplication::sendEvent(viewport, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Host: example.org:80"));

        QTest::mouseMove(viewport, f.rowPoint(1));
        QTRY_COMPARE(f.ui.header->toolTip(), QStringLiteral(": "));

        QTest::mouseMove(viewport, QPoint(20, 180)); // below the last line: hints off
        QTRY_COMPARE(f.ui.header->toolTip(), QString());
        QTRY_VERIFY(!QToolTip::isVisible());
        QHelpEvent below(QEvent::ToolTip, QPoint(20, 180), viewport->mapToGlobal(QPoint(20, 180)));
        QApplication::sendEvent(viewport, &below);
        QVERIFY(!QToolTip::isVisible());

        QTest::mouseMove(viewport, f.rowPoint(0));
        QTRY_COMPARE(f.ui.header->toolTip(), QStringLiteral("Host: example.org:80"));
    }

    void aHintWithMarkupShowsItAsText()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"X-Tag", "<b>bold</b> & <i>more</i>", 1}});
        QWidget* viewport = f.ui.header->viewport();
        QTest::mouseMove(viewport, f.rowPoint(0));
        QTRY_COMPARE(f.ui.header->toolTip(), QStringLiteral("X-Tag: <b>bold</b> & <i>more</i>"));
        QHelpEvent help(QEvent::ToolTip, f.rowPoint(0), viewport->mapToGlobal(f.rowPoint(0)));
        QApplication::sendEvent(viewport, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // QToolTip may hold the hint in an HTML form, as Qt would treat text with tags as rich
        // text. Parsing it and reading the plain text back compares what the user sees.
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), QStringLiteral("X-Tag: <b>bold</b> & <i>more</i>"));
        // The tip belongs to the application, not to the form, and could otherwise stay up into
        // the next test.
        QToolTip::hideText();
    }

    void thePortsHintNamesItsService_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("hint");
        QTest::newRow("21") << 21 << "FTP";
        QTest::newRow("23") << 23 << "Telnet";
        QTest::newRow("25") << 25 << "SMTP";
        QTest::newRow("110") << 110 << "POP3";
        QTest::newRow("22") << 22 << "---";
        QTest::newRow("443") << 443 << "---";
        QTest::newRow("8080") << 8080 << "---";
        QTest::newRow("-1") << -1 << "---";
    }

    void thePortsHintNamesItsService()
    {
        QFETCH(int, port);
        QFETCH(QString, hint);
        ShownForm f;
        QVERIFY(f.show());
        // Starting from 80 proves that the hint changes: a "---" row cannot pass on a hint that
        // was there from the start.
        f.ui.port->setValue(80);
        QCOMPARE(f.ui.port->toolTip(), QStringLiteral("HTTP"));
        f.ui.port->setValue(port);
        QCOMPARE(f.ui.port->toolTip(), hint);
    }

    void typingAPortUpdatesTheHint()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.ui.port->setFocus();
        QTRY_VERIFY(f.ui.port->hasFocus());
        f.ui.port->selectAll();
        QTest::keyClicks(f.ui.port, "23");
        QCOMPARE(f.ui.port->toolTip(), QStringLiteral("Telnet"));
        // Stepping up goes 23, 24, 25: the service name gives way to "---" and then to the next
        // name.
        QTest::keyClick(f.ui.port, Qt::Key_Up);
        QCOMPARE(f.ui.port->toolTip(), QStringLiteral("---"));
        QTest::keyClick(f.ui.port, Qt::Key_Up);
        QCOMPARE(f.ui.port->toolTip(), QStringLiteral("SMTP"));
    }

    void tabIntoTheValueEditKeepsTheBackup()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load(threeLines());
        f.select(1);
        // Tab from this control leads to the value edit. Coming in that way must leave the
        // selected line's value, 2, in the backup.
        f.ui.updown->setFocus();
        QTRY_VERIFY(f.ui.updown->hasFocus());
        QTest::keyClick(f.ui.updown, Qt::Key_Tab);
        QTRY_VERIFY(f.ui.value->hasFocus());
        QCOMPARE(f.form.headerTable().valueBackup(), std::string("2"));
    }
};

// The .moc file included after this line holds the meta-object code of the Q_OBJECT class; it is
// needed here because the class is defined in a .cpp file.
BRACKENFOLD_QTEST_MAIN(BehaviourTest)
#include "behaviour_test.moc"
