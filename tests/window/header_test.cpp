/*
 * Drives the header-line editor through a shown window with simulated clicks and keystrokes, then
 * compares the table's records with the text and selection of the list and the value edit. A test
 * builds its own ShownForm, loads records of name, value and include flag, selects a line if it
 * needs one, and acts. Answers for a prompt are queued before the click, because the results are
 * read as soon as the click returns. The value edit acts on the selected line, so selection and
 * focus decide what a keystroke changes.
 */
#include <QtTest>

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "header_window.h"
#include "qt_test_main.h"
#include "ui/spin_button.h"

// The header operations on the real window: Add, Del, the arrows, setHeader,
// showing and editing the selected line's value.
class HeaderTest : public QObject {
    Q_OBJECT
private slots:
    // The typed text holds two colons and is split at the first: the value is "host:8080". A split
    // at the second would be listed as "X-Port : host: 8080", with a space before 8080, since the
    // list joins name and value with ": ".
    void addPutsTheTypedLineInFrontOfTheSelectedOne()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "1", 0}, {"B", "2", 0}, {"C", "3", 0}});
        f.select(1);
        QCOMPARE(f.ui.value->text(), QStringLiteral("2"));

        f.dialogs.answerPrompt("X-Port : host:8080");
        QTest::mouseClick(f.ui.addline, Qt::LeftButton);
        QCOMPARE(f.listLines(), QStringList({"[ ] A: 1", "[X] X-Port : host:8080", "[ ] B: 2", "[ ] C: 3"}));
        VERIFY_MIRRORED(f);
        QCOMPARE(f.form.headerTable().count(), 4);
        // The selected index is still 1 but now means the new line; B has moved to 2.
        QCOMPARE(f.selected(), 1);
        QVERIFY(f.ui.header->hasFocus());
        // Selecting the new line is no click of the user: the value edit still
        // shows the value of the line selected before.
        QCOMPARE(f.ui.value->text(), QStringLiteral("2"));
        QVERIFY(f.dialogs.messages.empty());
        QCOMPARE(f.dialogs.promptsSeen.size(), std::size_t{1});
        QCOMPARE(f.dialogs.promptsSeen[0].caption, std::string("Brackenfold"));
        QCOMPARE(f.dialogs.promptsSeen[0].label, std::string("New header line:"));
        QCOMPARE(f.dialogs.promptsSeen[0].maxLength, 255);
    }

    void addWithNothingSelectedAppends()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "1", 0}});
        f.dialogs.answerPrompt("Accept:  two spaces");
        QTest::mouseClick(f.ui.addline, Qt::LeftButton);
        QCOMPARE(f.listLines(), QStringList({"[ ] A: 1", "[X] Accept:  two spaces"}));
        // One space after the colon belongs to the separator and is dropped. Of the two typed
        // here, one stays in Value, and the list's own ": " brings the other back on display.
        QCOMPARE(f.rec(1).Value, std::string(" two spaces"));
        QCOMPARE(f.selected(), 1);
    }

    void addWithoutColonShowsTheMessageAndChangesNothing()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "1", 0}});
        f.dialogs.answerPrompt("no colon");
        QTest::mouseClick(f.ui.addline, Qt::LeftButton);
        // The second click gets no text from the prompt. The messages are compared after both
        // clicks, so the single entry also shows that this click added none.
        f.dialogs.answerPrompt(std::nullopt);
        QTest::mouseClick(f.ui.addline, Qt::LeftButton);
        QCOMPARE(f.dialogs.messages, std::vector<std::string>{"Header line must contain a colon (':')."});
        QVERIFY(f.dialogs.errors.empty());
        QCOMPARE(f.listLines(), QStringList({"[ ] A: 1"}));
        QCOMPARE(f.form.headerTable().count(), 1);
    }

    void addOnAFullTableIsRefused()
    {
        ShownForm f;
        QVERIFY(f.show());
        std::vector<Hee> lines;
        for (int i = 0; i < kHeaderCapacity; ++i)
            lines.push_back({"N" + std::to_string(i), "v", 0});
        f.load(lines);
        QTest::mouseClick(f.ui.addline, Qt::LeftButton);
        // Fullness is checked before the prompt opens, which is why no answer is queued for this
        // click.
        QVERIFY(f.dialogs.promptsSeen.empty());
        QCOMPARE(f.dialogs.messages, std::vector<std::string>{"The header table is full (40 lines)!"});

        // "Host" matches none of the loaded names N0, N1 and so on, so setHeader would have to add
        // a line. It reports the refusal twice: in the returned Result and as a second message in
        // the dialogs.
        const Result<void> set = f.form.headerTable().setHeader("Host", "h", 1);
        QVERIFY(!set.ok());
        QCOMPARE(set.error().message, std::string("The header table is full (40 lines)!"));
        QCOMPARE(f.dialogs.messages.size(), std::size_t{2});
        QCOMPARE(f.ui.header->count(), kHeaderCapacity);
        QCOMPARE(f.form.headerTable().count(), kHeaderCapacity);
        VERIFY_MIRRORED(f);
    }

    // The selection keeps its index, limited to the last line left. Deleting 1 of 3 leaves 1,
    // where the former third line with value "3" now stands; deleting 2 of 3 falls back to 1;
    // deleting the sole line gives -1 and an empty edit.
    void delKeepsTheSelectionInPlace_data()
    {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<QString>("valueAfter");
        QTest::newRow("middle") << 1 << 3 << 1 << "3";
        QTest::newRow("first") << 0 << 3 << 0 << "2";
        QTest::newRow("last") << 2 << 3 << 1 << "2";
        QTest::newRow("only") << 0 << 1 << -1 << "";
    }

    void delKeepsTheSelectionInPlace()
    {
        QFETCH(int, deleted);
        QFETCH(int, lines);
        QFETCH(int, selectedAfter);
        QFETCH(QString, valueAfter);
        ShownForm f;
        QVERIFY(f.show());
        std::vector<Hee> records;
        // Values count from 1 in load order (A: 1, B: 2, C: 3), so the value shown after the
        // delete tells which original line became selected.
        for (int i = 0; i < lines; ++i)
            records.push_back({std::string(1, static_cast<char>('A' + i)), std::to_string(i + 1), 0});
        f.load(records);
        f.select(deleted);
        QTest::mouseClick(f.ui.delline, Qt::LeftButton);
        QCOMPARE(f.form.headerTable().count(), lines - 1);
        VERIFY_MIRRORED(f);
        QCOMPARE(f.selected(), selectedAfter);
        QCOMPARE(f.ui.value->text(), valueAfter);
        // What the edit shows was not taken into the table.
        for (int i = 0; i < f.form.headerTable().count(); ++i)
            QCOMPARE(f.rec(i).Include, 0);
    }

    void delWithNothingSelectedDoesNothing()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "1", 0}, {"B", "2", 0}});
        QTest::mouseClick(f.ui.delline, Qt::LeftButton);
        QCOMPARE(f.form.headerTable().count(), 2);
        VERIFY_MIRRORED(f);
    }

    // The order goes A B C, B A C, A B C, A C B, while the selected index goes 1, 0, 1, 2. The
    // include mark travels with B.
    void theArrowsMoveTheSelectedLine()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "1", 0}, {"B", "2", 1}, {"C", "3", 0}});
        f.select(1);
        QTest::mouseClick(f.ui.updown->upButton(), Qt::LeftButton);
        QCOMPARE(f.listLines(), QStringList({"[X] B: 2", "[ ] A: 1", "[ ] C: 3"}));
        QCOMPARE(f.selected(), 0);
        QTest::mouseClick(f.ui.updown->upButton(), Qt::LeftButton); // first line: nothing
        QCOMPARE(f.selected(), 0);
        QTest::mouseClick(f.ui.updown->downButton(), Qt::LeftButton);
        QTest::mouseClick(f.ui.updown->downButton(), Qt::LeftButton);
        QTest::mouseClick(f.ui.updown->downButton(), Qt::LeftButton); // last line: nothing
        QCOMPARE(f.listLines(), QStringList({"[ ] A: 1", "[ ] C: 3", "[X] B: 2"}));
        QCOMPARE(f.selected(), 2);
        QCOMPARE(f.ui.value->text(), QStringLiteral("2"));
        VERIFY_MIRRORED(f);
    }

    void setHeaderUpdatesLinesWithoutTouchingTheSelection()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"Host", "old", 0}, {"A", "1", 0}, {"Host", "second", 1}});
        f.select(1);
        // The first "Host" takes the new value and the include flag; the later duplicate keeps its
        // value "second" but loses its mark.
        QVERIFY(f.form.headerTable().setHeader("Host", "new", 1).ok());
        QCOMPARE(f.listLines(), QStringList({"[X] Host: new", "[ ] A: 1", "[ ] Host: second"}));
        QVERIFY(f.form.headerTable().setHeader("Content-Length", "12", 1).ok());
        QCOMPARE(f.listLines().last(), QStringLiteral("[X] Content-Length: 12"));
        // An absent name with include 0 adds no line, whereas Content-Length with include 1 was
        // appended. Hence the count of 4: three loaded lines plus one.
        QVERIFY(f.form.headerTable().setHeader("Missing", "x", 0).ok());
        QCOMPARE(f.ui.header->count(), 4);
        QCOMPARE(f.selected(), 1);
        QCOMPARE(f.ui.value->text(), QStringLiteral("1"));
        VERIFY_MIRRORED(f);
    }

    void theListScrollsSidewaysOverTheWidestLinePlusFive()
    {
        ShownForm f;
        QVERIFY(f.show());
        const std::string longValue(80, 'w');
        f.load({{"A", "1", 0}, {"Long", longValue, 1}});
        const int extent = f.textWidth(qs("[X] Long: " + longValue)) + 5;
        QScrollBar* bar = f.ui.header->horizontalScrollBar();
        // The scroll bar's maximum is the content width less the viewport width, so the sum gives
        // the full extent. This holds only while the line is wider than the viewport, hence the 80
        // letters. The range may settle later, so the check retries.
        QTRY_COMPARE(bar->maximum() + f.ui.header->viewport()->width(), extent);

        // Lines that fit leave nothing to scroll.
        f.select(1);
        QTest::mouseClick(f.ui.delline, Qt::LeftButton);
        f.form.headerTable().fitHeaderWidth();
        QTRY_COMPARE(bar->maximum(), 0);
    }

    void typingIntoTheValueEditUpdatesTheSelectedLine()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "1", 0}, {"B", "", 0}});
        f.select(1);
        f.ui.value->setFocus();
        // Keystrokes reach the table while the edit has the focus, and focus can arrive late, so
        // typing must wait for it.
        QTRY_VERIFY(f.ui.value->hasFocus());
        QTest::keyClick(f.ui.value, Qt::Key_X);
        // The first key already rewrites the line and also turns its include flag from 0 to 1.
        QCOMPARE(f.listLines()[1], QStringLiteral("[X] B: x"));
        QTest::keyClicks(f.ui.value, "yz");
        QCOMPARE(f.listLines()[1], QStringLiteral("[X] B: xyz"));
        QCOMPARE(f.rec(1).Value, std::string("xyz"));
        QCOMPARE(f.rec(0).Include, 0);
        VERIFY_MIRRORED(f);
    }

    void escapeRestoresTheValueTheEditHadOnEntry()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "orig", 0}});
        f.select(0);
        f.ui.value->setFocus();
        QTRY_VERIFY(f.ui.value->hasFocus());
        // The backup is taken when the edit gains the focus, before any key, and is what Escape
        // puts back.
        QCOMPARE(f.form.headerTable().valueBackup(), std::string("orig"));
        f.ui.value->selectAll();
        QTest::keyClicks(f.ui.value, "changed");
        QCOMPARE(f.rec(0).Value, std::string("changed"));
        QTest::keyClick(f.ui.value, Qt::Key_Escape);
        QCOMPARE(f.rec(0).Value, std::string("orig"));
        QCOMPARE(f.ui.value->text(), QStringLiteral("orig"));
        QCOMPARE(f.ui.value->selectedText(), QStringLiteral("orig"));
        // Escape restores the value but not the include flag: the line was loaded with 0 and stays
        // marked after the typing.
        QCOMPARE(f.listLines(), QStringList({"[X] A: orig"}));
    }

    void typingWithNothingSelectedLeavesTheEditEmpty()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "1", 0}});
        f.ui.value->setFocus();
        QTRY_VERIFY(f.ui.value->hasFocus());
        QTest::keyClicks(f.ui.value, "abc");
        // With no selected line to receive the text, the edit is emptied again and the record
        // keeps its value.
        QCOMPARE(f.ui.value->text(), QString());
        QCOMPARE(f.listLines(), QStringList({"[ ] A: 1"}));
        QCOMPARE(f.rec(0).Value, std::string("1"));
    }

    // Each selection changes the edit's text without a key being typed. Were that treated as an
    // edit, the include flags would turn on as they do for typing; both lines staying "[ ]" shows
    // that they do not.
    void aTextShownWhileTheListHasTheFocusIsNotTakenIn()
    {
        ShownForm f;
        QVERIFY(f.show());
        f.load({{"A", "1", 0}, {"B", "2", 0}});
        f.select(0);
        f.select(1);
        QVERIFY(f.ui.header->hasFocus());
        QCOMPARE(f.ui.value->text(), QStringLiteral("2"));
        QCOMPARE(f.listLines(), QStringList({"[ ] A: 1", "[ ] B: 2"}));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc must be included after
// it; otherwise its meta-object code would be missing at link time.
BRACKENFOLD_QTEST_MAIN(HeaderTest)
#include "header_test.moc"
