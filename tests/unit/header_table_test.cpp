/*
 * Tests the header table, its line parser and its display text against a fake view held in plain
 * data, with scripted answers in place of the user. Fixture connects the parts: the table writes
 * to the view, a changed edit text calls back into the table, and messages are collected as
 * notices. A typical test loads records, sets the view's selection directly, runs one operation
 * and compares records, list lines, selection and scroll extent. Loading through the fixture
 * resets the extent to -1, so a later -1 means that the operation did not fit the width.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/header_table.h"
#include "scripted_dialogs.h"

namespace {

// The list and the value edit as plain data. Every character is 7 pixels wide.
// Like the real edit, a changed text raises the change event (onValueChange).
class FakeHeaderView final : public HeaderView {
public:
    std::vector<std::string> lines;
    // -1 stands for no selection. Tests assign this directly to act as the user's click, which
    // leaves selectCalls untouched.
    int selected = -1;
    // Stays -1 until setScrollExtent is called; a fitted width is at least 5, so the two cannot be
    // confused.
    int extent = -1;
    std::string value;
    bool valueFocus = false;
    bool listFocus = false;
    // Cleared again when the text changes, so a true value proves that the text was selected after
    // its last change.
    bool valueAllSelected = false;
    int valueChangeEvents = 0;
    // Lets a test tell a selection made by the table from none at all, even when the index stays
    // the same.
    int selectCalls = 0;
    std::function<void()> onValueChange;

    int lineCount() const override { return static_cast<int>(lines.size()); }
    // at() throws for an index outside the list, so a table that writes a line before adding it
    // fails the test.
    void setLine(int i, const std::string& text) override { lines.at(static_cast<std::size_t>(i)) = text; }
    void appendLine() override { lines.emplace_back(); }
    void insertLine(int i) override
    {
        lines.insert(lines.begin() + i, std::string());
        // The selection stays on the same text, as with an insertion at 1 while 1 is selected,
        // which moves it to 2. A table that wants the new line selected has to select it itself.
        if (selected >= i)
            ++selected;
    }
    void deleteLine(int i) override
    {
        lines.erase(lines.begin() + i);
        // Deleting the selected line leaves nothing selected; deleting one above it moves the
        // index down by one. Choosing a new selection is left to the table.
        if (selected == i)
            selected = -1;
        else if (selected > i)
            --selected;
    }
    int selectedLine() const override { return selected; }
    void selectLine(int i) override
    {
        selected = i;
        ++selectCalls;
    }
    // Counts bytes, so "[ ] A: 1" is 8 * 7 = 56 pixels wide. The expected extents below rest on
    // this plus the table's margin of 5.
    int textWidth(const std::string& text) const override { return 7 * static_cast<int>(text.size()); }
    void setScrollExtent(int pixels) override { extent = pixels; }
    void focusList() override
    {
        listFocus = true;
        valueFocus = false;
    }
    std::string valueText() const override { return value; }
    void setValueText(const std::string& text) override
    {
        // Setting the text already shown raises no event. This also ends the nesting when a
        // handler sets the text itself: the inner event's repeated call returns here.
        if (text == value)
            return;
        // The new text is stored before the event is raised, because the handler reads it back
        // through valueText().
        value = text;
        valueAllSelected = false;
        ++valueChangeEvents;
        if (onValueChange)
            onValueChange();
    }
    bool valueHasFocus() const override { return valueFocus; }
    void focusValue() override
    {
        valueFocus = true;
        listFocus = false;
    }
    void selectAllValue() override { valueAllSelected = true; }

    // The user types: the edit's text changes while it has the focus.
    void type(const std::string& text)
    {
        // The focus has to come first: the table takes a changed text into the record only while
        // the edit has the focus.
        valueFocus = true;
        setValueText(text);
    }
};

// One message the table showed.
struct Notice {
    std::string text;
    bool error = false;
    // Needed to compare whole vectors of notices in one check.
    bool operator==(const Notice&) const = default;
};

// Lets GoogleTest print a notice in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << (n.error ? "error: " : "message: ") << n.text;
}

// Record i is named "Ni" with the value "vi" and is not ticked, so a test can see from the name
// where a record came from after lines have moved.
std::vector<Hee> numbered(int n)
{
    std::vector<Hee> records;
    for (int i = 0; i < n; ++i)
        records.push_back({"N" + std::to_string(i), "v" + std::to_string(i), 0});
    return records;
}

struct Fixture {
    FakeHeaderView view;
    ScriptedDialogs dialogs;
    std::vector<Notice> notices;
    // Declared after the view and the notices, since it is built with a reference to the one and a
    // callback that fills the other. The callback holds this, so a Fixture must stay where it was
    // built.
    HeaderTable table{view, [this](const std::string& text, bool error) { notices.push_back({text, error}); }};

    Fixture()
    {
        // Closes the loop that the real window would provide: a changed text in the fake edit
        // reaches the table at once, within the same call.
        view.onValueChange = [this] { table.valueChanged(); };
    }

    // Appends records through the settings load. The width that the load fits
    // is forgotten, so a test sees only what its own operation fits.
    void load(const std::vector<Hee>& records)
    {
        // The table's own load replaces its records, so the present ones are put in front to make
        // this an append. Several calls, or fill() and then load(), therefore build up one table.
        std::vector<Hee> all = table.lines();
        all.insert(all.end(), records.begin(), records.end());
        table.load(std::move(all));
        view.extent = -1;
    }
    void fill(int n) { load(numbered(n)); }
    const Hee& rec(int i) const { return table.line(i); }
    std::vector<std::string> expectedLines() const
    {
        // Works out the list's text afresh from the records, so a record changed without redrawing
        // its line shows as a difference.
        std::vector<std::string> out;
        for (const Hee& h : table.lines())
            out.push_back(displayLine(h));
        return out;
    }
};

// The list must show the table line for line after every operation.
#define EXPECT_MIRRORED(f) EXPECT_EQ((f).view.lines, (f).expectedLines())

} // namespace

// The expected name and value count only when ok is true.
struct ParseCase {
    const char* typed;
    bool ok;
    const char* name;
    const char* value;
};

class ParseHeaderLine : public ::testing::TestWithParam<ParseCase> {};

// Only the first colon separates, so "Host: example.org:8080" keeps its port in the value. One
// space after the colon goes and nothing else: "Accept:  two" gives " two", a tab stays, and a
// space before the colon remains part of the name. An empty name is accepted.
TEST_P(ParseHeaderLine, SplitsAtFirstColonAndDropsOneSpace)
{
    const ParseCase& c = GetParam();
    const auto parsed = parseHeaderLine(c.typed);
    // Stops the case on a mismatch, so that the checks below do not read an empty optional.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.typed;
    if (c.ok) {
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseHeaderLine,
                         ::testing::Values(ParseCase{"Accept: text/html", true, "Accept", "text/html"},
                                           ParseCase{"Accept:  two", true, "Accept", " two"},
                                           ParseCase{"Accept:x", true, "Accept", "x"},
                                           ParseCase{"Accept:", true, "Accept", ""},
                                           ParseCase{"Accept: ", true, "Accept", ""}, ParseCase{": v", true, "", "v"},
                                           ParseCase{":", true, "", ""}, ParseCase{"X-Name : v", true, "X-Name ", "v"},
                                           ParseCase{"Host: example.org:8080", true, "Host", "example.org:8080"},
                                           ParseCase{"A:: b", true, "A", ": b"}, ParseCase{"A:\t b", true, "A", "\t b"},
                                           ParseCase{" A : b ", true, " A ", "b "},
                                           ParseCase{"no colon here", false, "", ""}, ParseCase{"", false, "", ""}));

// Any Include other than 0 shows as ticked, here 2 and -1 as well as 1. The colon and space appear
// even with an empty name or value, and bytes that are not valid UTF-8 pass through unchanged.
TEST(DisplayLine, MarkNameColonSpaceValue)
{
    struct Case {
        Hee h;
        const char* shown;
    };
    const Case cases[] = {
        {{"Host", "a", 1}, "[X] Host: a"},
        {{"Host", "a", 0}, "[ ] Host: a"},
        {{"Host", "", 0}, "[ ] Host: "},
        {{"", "", 1}, "[X] : "},
        {{"X", "v", 2}, "[X] X: v"},
        {{"X", "v", -1}, "[X] X: v"},
        {{"X", "\xE9\xA0", 0}, "[ ] X: \xE9\xA0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayLine(c.h), c.shown);
}

TEST(HeaderTable, AddAsksWithTheFixedPromptAndInsertsBeforeTheSelectedLine)
{
    Fixture f;
    f.fill(3);
    f.view.selected = 1;
    f.dialogs.answerPrompt("Accept: */*");
    f.table.add(f.dialogs);

    ASSERT_EQ(f.dialogs.promptsSeen.size(), 1u);
    EXPECT_EQ(f.dialogs.promptsSeen[0].caption, "Brackenfold");
    EXPECT_EQ(f.dialogs.promptsSeen[0].label, "New header line:");
    EXPECT_EQ(f.dialogs.promptsSeen[0].initial, "");
    EXPECT_EQ(f.dialogs.promptsSeen[0].maxLength, 255);

    EXPECT_EQ(f.table.count(), 4);
    EXPECT_EQ(f.rec(0).Name, "N0");
    EXPECT_EQ(f.rec(1).Name, "Accept");
    EXPECT_EQ(f.rec(1).Value, "*/*");
    EXPECT_EQ(f.rec(1).Include, 1);
    EXPECT_EQ(f.rec(2).Name, "N1");
    EXPECT_EQ(f.rec(3).Name, "N2");
    EXPECT_MIRRORED(f);
    // The fake moved its selection to 2 when the line was inserted, so 1 shows that the table
    // selected the new line itself.
    EXPECT_EQ(f.view.selected, 1);
    EXPECT_TRUE(f.view.listFocus);
    EXPECT_EQ(f.view.extent, 7 * static_cast<int>(std::string("[X] Accept: */*").size()) + 5);
    EXPECT_TRUE(f.notices.empty());
}

TEST(HeaderTable, AddWithNothingSelectedAppends)
{
    Fixture f;
    f.fill(2);
    f.dialogs.answerPrompt("Host: example.org:8080");
    f.table.add(f.dialogs);
    EXPECT_EQ(f.table.count(), 3);
    EXPECT_EQ(f.rec(2).Name, "Host");
    EXPECT_EQ(f.rec(2).Value, "example.org:8080");
    EXPECT_EQ(f.view.lines[2], "[X] Host: example.org:8080");
    EXPECT_EQ(f.view.selected, 2);
    EXPECT_MIRRORED(f);
}

// A lone colon is a valid line with empty name and value. The insertion must also work with no
// line present and none selected.
TEST(HeaderTable, AddToAnEmptyTable)
{
    Fixture f;
    f.dialogs.answerPrompt(":");
    f.table.add(f.dialogs);
    ASSERT_EQ(f.table.count(), 1);
    EXPECT_EQ(f.view.lines, std::vector<std::string>{"[X] : "});
    EXPECT_EQ(f.view.selected, 0);
}

// Cancelling is silent, while a line without a colon gives one notice each time. Neither touches
// the records, the selection or the focus.
TEST(HeaderTable, AddCancelledOrWithoutColonChangesNothing)
{
    Fixture f;
    f.fill(2);
    f.view.selected = 0;
    f.dialogs.answerPrompt(std::nullopt);
    f.table.add(f.dialogs);
    EXPECT_TRUE(f.notices.empty());

    // A plain message: the typing is refused, nothing failed.
    f.dialogs.answerPrompt("no colon");
    f.table.add(f.dialogs);
    EXPECT_EQ(f.notices, (std::vector<Notice>{{"Header line must contain a colon (':').", false}}));

    f.dialogs.answerPrompt("still none");
    f.table.add(f.dialogs);
    ASSERT_EQ(f.notices.size(), 2u);
    EXPECT_FALSE(f.notices[1].error);
    EXPECT_TRUE(f.dialogs.messages.empty()); // every message goes through the notice

    EXPECT_EQ(f.table.count(), 2);
    EXPECT_MIRRORED(f);
    EXPECT_EQ(f.view.selected, 0);
    EXPECT_FALSE(f.view.listFocus);
}

// The selection after a deletion is the same index, or the last line if that index is gone, or -1
// for an empty table. The value edit must follow it.
TEST(HeaderTable, DeleteSelectsTheSameIndexOrTheNewLastLine)
{
    struct Case {
        int lines;
        int deleted;
        int selectedAfter;
        const char* valueAfter;
    };
    const Case cases[] = {
        {3, 1, 1, "v2"}, // middle: the next line moves up and is selected
        {3, 0, 0, "v1"},
        {3, 2, 1, "v1"}, // last: the new last line
        {1, 0, -1, ""},  // only line: nothing selected, edit empty
    };
    for (const Case& c : cases) {
        Fixture f;
        f.fill(c.lines);
        // A leftover text, so that an edit the table did not update is noticed, above all where it
        // should end up empty.
        f.view.value = "old";
        f.view.selected = c.deleted;
        f.table.deleteSelected();
        EXPECT_EQ(f.table.count(), c.lines - 1);
        EXPECT_MIRRORED(f);
        EXPECT_EQ(f.view.selected, c.selectedAfter) << c.deleted;
        EXPECT_EQ(f.view.value, c.valueAfter) << c.deleted;
        // Records before the deleted one keep their index and later ones move up: deleting 1 of 3
        // leaves N0 and N2.
        for (int i = 0; i < f.table.count(); ++i)
            EXPECT_EQ(f.rec(i).Name, "N" + std::to_string(i < c.deleted ? i : i + 1));
    }
}

// Removing the widest line does not narrow the scroll range. The width is fitted first because the
// load reset it to -1; "[X] Long-Header-Name: long value" has 32 characters, so it is 229 before
// and after.
TEST(HeaderTable, DeleteLeavesTheExtentAsItWas)
{
    Fixture f;
    f.load({{"Long-Header-Name", "long value", 1}, {"A", "b", 1}});
    f.table.fitHeaderWidth();
    const int before = f.view.extent;
    f.view.selected = 0;
    f.table.deleteSelected();
    EXPECT_EQ(f.view.extent, before);
}

// The records start unticked and the edit holds a text that no record has, so a stray toggle or a
// cleared edit would show. A press at 0 lies in the mark column and would toggle if a line were
// selected.
TEST(HeaderTable, OperationsOnTheSelectedLineDoNothingWithoutSelection)
{
    Fixture f;
    f.fill(3);
    f.view.value = "x";
    f.table.deleteSelected();
    f.table.moveUp();
    f.table.moveDown();
    f.table.toggleSelected();
    f.table.showSelectedValue();
    f.table.editValue();
    f.table.restoreValue();
    f.table.pressed(0);
    EXPECT_EQ(f.table.count(), 3);
    EXPECT_MIRRORED(f);
    EXPECT_EQ(f.view.value, "x");
    EXPECT_FALSE(f.view.valueFocus);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.rec(i).Include, 0);
}

// The tick travels with its record, and the list lines and the selection move along. After the
// first step the order is B, A, C; two steps down then give A, C, B with the selection on 2.
TEST(HeaderTable, MoveSwapsAllFieldsAndTheSelectionFollows)
{
    Fixture f;
    f.load({{"A", "1", 0}, {"B", "2", 1}, {"C", "3", 0}});
    f.view.selected = 1;
    f.table.moveUp();
    EXPECT_EQ(f.rec(0).Name, "B");
    EXPECT_EQ(f.rec(0).Value, "2");
    EXPECT_EQ(f.rec(0).Include, 1);
    EXPECT_EQ(f.rec(1).Name, "A");
    EXPECT_EQ(f.rec(1).Include, 0);
    EXPECT_EQ(f.view.selected, 0);
    EXPECT_MIRRORED(f);
    EXPECT_EQ(f.view.extent, 7 * 8 + 5);

    f.table.moveDown();
    f.table.moveDown();
    EXPECT_EQ(f.view.lines, (std::vector<std::string>{"[ ] A: 1", "[ ] C: 3", "[X] B: 2"}));
    EXPECT_EQ(f.view.selected, 2);
}

// At either end the move must stop before it touches the view: no line is selected again and the
// width is not fitted.
TEST(HeaderTable, MoveAtTheEndsChangesNothing)
{
    Fixture f;
    f.fill(3);
    f.view.selected = 0;
    f.table.moveUp();
    EXPECT_EQ(f.view.selectCalls, 0);
    f.view.selected = 2;
    f.table.moveDown();
    EXPECT_EQ(f.view.selectCalls, 0);
    EXPECT_EQ(f.view.extent, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.rec(i).Name, "N" + std::to_string(i));
}

// The first line with the name gets the value and the tick. Later lines with that name lose their
// tick but keep their value, so one ticked Host line remains, and lines with other names are left
// alone.
TEST(HeaderTable, SetHeaderTicksTheFirstLineOfTheNameAndUnticksLaterOnes)
{
    Fixture f;
    f.load({{"A", "a", 0}, {"B", "b", 0}, {"Host", "one", 0}, {"C", "c", 1}, {"D", "d", 0}, {"Host", "five", 1}});
    EXPECT_TRUE(f.table.setHeader("Host", "new", 1).ok());
    EXPECT_EQ(f.rec(2).Value, "new");
    EXPECT_EQ(f.rec(2).Include, 1);
    EXPECT_EQ(f.rec(5).Value, "five");
    EXPECT_EQ(f.rec(5).Include, 0);
    EXPECT_EQ(f.table.count(), 6);
    EXPECT_MIRRORED(f);
    EXPECT_EQ(f.view.lines[2], "[X] Host: new");
    EXPECT_EQ(f.view.lines[5], "[ ] Host: five");
    EXPECT_EQ(f.view.extent, 7 * static_cast<int>(std::string("[ ] Host: five").size()) + 5);

    // With include 0 the given value is not stored; the line is only unticked and keeps "new".
    EXPECT_TRUE(f.table.setHeader("Host", "ignored", 0).ok());
    EXPECT_EQ(f.rec(2).Value, "new");
    EXPECT_EQ(f.rec(2).Include, 0);
    EXPECT_EQ(f.rec(5).Include, 0);
    EXPECT_MIRRORED(f);
}

// Names are compared with case, so "content-length" does not match "Content-Length" and becomes a
// line of its own. With include 0 a missing name adds nothing, yet the width is still fitted: 21
// characters give 152.
TEST(HeaderTable, SetHeaderAppendsOnlyWhenIncludedAndComparesExactly)
{
    Fixture f;
    f.load({{"Content-Length", "3", 1}});
    EXPECT_TRUE(f.table.setHeader("Host", "h", 0).ok());
    EXPECT_EQ(f.table.count(), 1);
    EXPECT_EQ(f.view.extent, 7 * 21 + 5);

    EXPECT_TRUE(f.table.setHeader("content-length", "9", 1).ok());
    ASSERT_EQ(f.table.count(), 2);
    EXPECT_EQ(f.rec(0).Value, "3");
    EXPECT_EQ(f.rec(0).Include, 1);
    EXPECT_EQ(f.rec(1).Name, "content-length");
    EXPECT_EQ(f.view.lines[1], "[X] content-length: 9");
    // A line appended by setHeader is not selected, unlike one added through the prompt.
    EXPECT_EQ(f.view.selected, -1);
    EXPECT_MIRRORED(f);
}

// Only the lowest bit changes, so 2 becomes 3 and the line still shows as ticked, while 0 and 1
// alternate.
TEST(HeaderTable, ToggleFlipsTheLowestBit)
{
    Fixture f;
    f.load({{"A", "1", 2}, {"B", "2", 0}});
    f.table.toggle(0);
    EXPECT_EQ(f.rec(0).Include, 3);
    EXPECT_EQ(f.view.lines[0], "[X] A: 1");
    f.table.toggle(1);
    EXPECT_EQ(f.rec(1).Include, 1);
    f.table.toggle(1);
    EXPECT_EQ(f.rec(1).Include, 0);
    EXPECT_MIRRORED(f);
    EXPECT_EQ(f.view.extent, -1); // a plain toggle does not fit the width

    // toggleSelected does more than toggle: it selects the line again and fits the width, here 8
    // characters and so 61.
    f.view.selected = 1;
    f.table.toggleSelected();
    EXPECT_EQ(f.rec(1).Include, 1);
    EXPECT_EQ(f.view.selected, 1);
    EXPECT_EQ(f.view.selectCalls, 1);
    EXPECT_EQ(f.view.extent, 7 * 8 + 5);
}

// An empty table has the margin of 5 alone. The widest line below, "[ ] Longer: value", has 17
// characters, which gives 124.
TEST(HeaderTable, FitHeaderWidthIsTheWidestLinePlusFive)
{
    Fixture f;
    f.table.fitHeaderWidth();
    EXPECT_EQ(f.view.extent, 5);
    f.load({{"A", "1", 0}, {"Longer", "value", 0}, {"B", "", 1}});
    f.table.fitHeaderWidth();
    EXPECT_EQ(f.view.extent, 7 * 17 + 5);
}

// type() raises the change event, and through it the table stores the text, ticks the record,
// redraws the line and fits the width. This happens at each change, not on leaving the edit: "[X]
// B: xy" already gives 68.
TEST(HeaderTable, TypingTakesTheTextIntoTheSelectedLineAndTicksIt)
{
    Fixture f;
    f.load({{"A", "1", 0}, {"B", "2", 0}});
    f.view.selected = 1;
    f.view.type("x");
    EXPECT_EQ(f.rec(1).Value, "x");
    EXPECT_EQ(f.rec(1).Include, 1);
    EXPECT_EQ(f.view.lines[1], "[X] B: x");
    f.view.type("xy");
    EXPECT_EQ(f.view.lines[1], "[X] B: xy");
    EXPECT_EQ(f.view.extent, 7 * 9 + 5);
    EXPECT_EQ(f.rec(0).Include, 0);
}

// Showing a value in the edit raises the same event as typing. The focus is what tells them apart;
// without that check, showing a record's value would tick it.
TEST(HeaderTable, ValueSetWithoutFocusIsNotTakenIntoTheTable)
{
    Fixture f;
    f.load({{"A", "1", 0}});
    f.view.selected = 0;
    f.view.setValueText("shown");
    EXPECT_EQ(f.rec(0).Value, "1");
    EXPECT_EQ(f.rec(0).Include, 0);
}

// With no line to take the text, the table empties the edit. That raises a second event inside the
// first, which ends because the text is then already empty.
TEST(HeaderTable, TypingWithoutSelectionEmptiesTheEdit)
{
    Fixture f;
    f.load({{"A", "1", 0}});
    f.view.type("q");
    EXPECT_EQ(f.view.value, "");
    EXPECT_EQ(f.rec(0).Value, "1");
    EXPECT_MIRRORED(f);
}

// The backup is taken from the selected record. Entering with nothing selected keeps the earlier
// backup instead of clearing it.
TEST(HeaderTable, EnteringTheValueEditKeepsABackup)
{
    Fixture f;
    f.load({{"A", "1", 0}, {"B", "2", 0}});
    f.view.selected = 0;
    f.table.valueEntered();
    EXPECT_EQ(f.table.valueBackup(), "1");
    f.view.selected = -1;
    f.table.valueEntered();
    EXPECT_EQ(f.table.valueBackup(), "1");
    f.view.selected = 1;
    f.table.valueEntered();
    EXPECT_EQ(f.table.valueBackup(), "2");
}

// The fake's focusValue() does not report that the edit was entered, so the test calls
// valueEntered() itself. That must happen before the typing, or the backup would hold the changed
// text.
TEST(HeaderTable, EscapeRestoresTheBackupAndLeavesTheLineTicked)
{
    Fixture f;
    f.load({{"A", "orig", 0}});
    f.view.selected = 0;
    f.table.showSelectedValue();
    f.table.editValue();
    EXPECT_TRUE(f.view.valueFocus);
    EXPECT_TRUE(f.view.valueAllSelected);
    f.table.valueEntered();
    f.view.type("changed");
    EXPECT_EQ(f.rec(0).Value, "changed");

    f.table.restoreValue();
    EXPECT_EQ(f.rec(0).Value, "orig");
    EXPECT_EQ(f.view.value, "orig");
    // Escape brings back the value but not the earlier tick state: typing ticked the line, and it
    // stays ticked.
    EXPECT_EQ(f.rec(0).Include, 1);
    EXPECT_EQ(f.view.lines[0], "[X] A: orig");
    // Changing the text cleared this flag, so true means that the table selected the text again
    // after restoring it.
    EXPECT_TRUE(f.view.valueAllSelected);
}

// When the edit already shows the backup, setting it raises no event, so the record would keep
// "other" if the table relied on the event alone. It has to write the record itself.
TEST(HeaderTable, EscapeWithTheBackupShownOnlyRestoresTheRecord)
{
    Fixture f;
    f.load({{"A", "orig", 0}});
    f.view.selected = 0;
    f.table.valueEntered();
    // The record changes behind the edit, which still shows the backup.
    EXPECT_TRUE(f.table.setHeader("A", "other", 1).ok());
    // setHeader ticked the line; this unticks it, so that a tick added during the restore would be
    // visible.
    f.table.toggle(0);
    ASSERT_EQ(f.rec(0).Value, "other");
    ASSERT_EQ(f.rec(0).Include, 0);
    // Assigned directly to get round the change event, which would otherwise write the text into
    // the record before the restore.
    f.view.value = "orig";
    f.view.valueFocus = true;
    const int events = f.view.valueChangeEvents;
    f.table.restoreValue();
    EXPECT_EQ(f.rec(0).Value, "orig");
    EXPECT_EQ(f.rec(0).Include, 0);
    EXPECT_EQ(f.view.valueChangeEvents, events);
    EXPECT_TRUE(f.view.valueAllSelected);
}

// The mark column reaches up to and includes pixel 21; at 22 the press only shows the value. A
// toggle made this way neither fits the width nor selects the line again, since the press itself
// has already selected it.
TEST(HeaderTable, PressShowsTheValueAndTogglesInTheMarkColumn)
{
    struct Case {
        int x;
        int includeAfter;
    };
    // "[ ]" is 21 pixels wide in the fake's font.
    const Case cases[] = {{0, 1}, {21, 1}, {22, 0}, {200, 0}};
    for (const Case& c : cases) {
        Fixture f;
        f.load({{"A", "1", 0}, {"B", "2", 0}});
        f.view.selected = 1;
        f.table.pressed(c.x);
        EXPECT_EQ(f.view.value, "2");
        EXPECT_EQ(f.rec(1).Include, c.includeAfter) << c.x;
        EXPECT_EQ(f.rec(0).Include, 0);
        EXPECT_MIRRORED(f);
        EXPECT_EQ(f.view.extent, -1);
        EXPECT_EQ(f.view.selectCalls, 0);
    }
}

// The hint is the display text without its first four characters, the mark and the space. An index
// below 0 or past the last line gives no hint.
TEST(HeaderTable, HintIsTheLineWithoutItsMark)
{
    Fixture f;
    f.load({{"Host", "a:1", 1}, {"", "", 0}});
    EXPECT_EQ(f.table.hintFor(0), std::optional<std::string>("Host: a:1"));
    EXPECT_EQ(f.table.hintFor(1), std::optional<std::string>(": "));
    EXPECT_EQ(f.table.hintFor(2), std::nullopt);
    EXPECT_EQ(f.table.hintFor(-1), std::nullopt);
}

// The default line is added unticked, in contrast to one typed by the user or set through
// setHeader with include 1.
TEST(HeaderTable, DefaultUserAgentOnAnEmptyTable)
{
    Fixture f;
    f.table.addDefaultUserAgent();
    ASSERT_EQ(f.table.count(), 1);
    EXPECT_EQ(f.rec(0).Name, "User-Agent");
    EXPECT_EQ(f.rec(0).Value, "Brackenfold");
    EXPECT_EQ(f.rec(0).Include, 0);
    EXPECT_EQ(f.view.lines, std::vector<std::string>{"[ ] User-Agent: Brackenfold"});
    EXPECT_EQ(f.view.extent, -1); // the width is not fitted here
}

// Name and value must both match exactly, so another case or a trailing space counts as missing
// and a further line is added. The tick is not compared, and the existing line stays as it was.
TEST(HeaderTable, DefaultUserAgentOnlyWhenTheExactLineIsMissing)
{
    struct Case {
        Hee existing;
        bool appended;
    };
    const Case cases[] = {
        {{"User-Agent", "Brackenfold", 0}, false}, {{"User-Agent", "Brackenfold", 1}, false},
        {{"User-Agent", "brackenfold", 1}, true},  {{"User-Agent", "Brackenfold ", 0}, true},
        {{"user-agent", "Brackenfold", 0}, true},  {{"User-Agent", "curl", 1}, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.load({{"Host", "h", 1}, c.existing});
        f.table.addDefaultUserAgent();
        ASSERT_EQ(f.table.count(), c.appended ? 3 : 2) << c.existing.Value;
        EXPECT_EQ(f.rec(1).Name, c.existing.Name);
        EXPECT_EQ(f.rec(1).Value, c.existing.Value);
        EXPECT_EQ(f.rec(1).Include, c.existing.Include);
        if (c.appended) {
            EXPECT_EQ(f.view.lines[2], "[ ] User-Agent: Brackenfold");
        }
        EXPECT_MIRRORED(f);
    }
}

// The three ways to add a line are refused alike, with a notice marked as an error. Only setHeader
// also returns the failure to its caller.
TEST(HeaderTable, FullTableRefusesEveryAppendWithAnErrorMessage)
{
    Fixture f;
    f.fill(kHeaderCapacity);
    f.view.selected = 3;

    f.table.add(f.dialogs);
    // The room is checked before the prompt opens, so the user does not type a line that cannot be
    // taken.
    EXPECT_TRUE(f.dialogs.promptsSeen.empty());
    EXPECT_EQ(f.notices, (std::vector<Notice>{{"The header table is full (40 lines)!", true}}));

    const Result<void> set = f.table.setHeader("Host", "h", 1);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().message, "The header table is full (40 lines)!");
    ASSERT_EQ(f.notices.size(), 2u);
    EXPECT_EQ(f.notices[1], (Notice{"The header table is full (40 lines)!", true}));

    f.table.addDefaultUserAgent();
    ASSERT_EQ(f.notices.size(), 3u);
    EXPECT_EQ(f.notices[2], (Notice{"The header table is full (40 lines)!", true}));

    EXPECT_EQ(f.table.count(), kHeaderCapacity);
    EXPECT_EQ(f.view.lineCount(), kHeaderCapacity);
    EXPECT_EQ(f.view.selected, 3);
    EXPECT_MIRRORED(f);
}

// Changing or unticking a line needs no room, and the default User-Agent is already there as the
// fortieth line. None of the three calls may therefore report a full table.
TEST(HeaderTable, FullTableStillSetsExistingLines)
{
    Fixture f;
    f.fill(kHeaderCapacity - 1);
    f.load({{"User-Agent", "Brackenfold", 0}});
    EXPECT_TRUE(f.table.setHeader("N5", "new", 1).ok());
    EXPECT_TRUE(f.table.setHeader("N6", "", 0).ok());
    f.table.addDefaultUserAgent();
    EXPECT_TRUE(f.notices.empty());
    EXPECT_EQ(f.rec(5).Value, "new");
    EXPECT_EQ(f.rec(5).Include, 1);
    EXPECT_EQ(f.table.count(), kHeaderCapacity);
    EXPECT_MIRRORED(f);
}

// Tests the limit from below: with 39 lines present, each way must still succeed, so the check
// must refuse at 40 and not before.
TEST(HeaderTable, TheFortiethLineCanBeAddedEachWay)
{
    {
        Fixture f;
        f.fill(kHeaderCapacity - 1);
        f.dialogs.answerPrompt("Last: one");
        f.table.add(f.dialogs);
        EXPECT_EQ(f.table.count(), kHeaderCapacity);
        EXPECT_EQ(f.rec(kHeaderCapacity - 1).Name, "Last");
    }
    {
        Fixture f;
        f.fill(kHeaderCapacity - 1);
        EXPECT_TRUE(f.table.setHeader("Last", "one", 1).ok());
        EXPECT_EQ(f.table.count(), kHeaderCapacity);
    }
    {
        Fixture f;
        f.fill(kHeaderCapacity - 1);
        f.table.addDefaultUserAgent();
        EXPECT_EQ(f.table.count(), kHeaderCapacity);
        EXPECT_TRUE(f.notices.empty());
    }
}

// An insertion at 0 moves the other 39 records by one, up into the last free place. Checking each
// name shows that none was overwritten or lost: record i must be N(i-1).
TEST(HeaderTable, AddInFrontOfTheFirstLineOfANearlyFullTableKeepsEveryRecord)
{
    Fixture f;
    f.fill(kHeaderCapacity - 1);
    f.view.selected = 0;
    f.dialogs.answerPrompt("First: 1");
    f.table.add(f.dialogs);
    ASSERT_EQ(f.table.count(), kHeaderCapacity);
    EXPECT_EQ(f.rec(0).Name, "First");
    for (int i = 1; i < kHeaderCapacity; ++i)
        EXPECT_EQ(f.rec(i).Name, "N" + std::to_string(i - 1));
    EXPECT_MIRRORED(f);
}

TEST(HeaderTable, SetHeaderOnAFullTableReturnsAnErrorAndLeavesTheTableUnchanged)
{
    Fixture f;
    f.fill(kHeaderCapacity);
    f.view.selected = 7;
    // Copies of the records and the shown lines, taken before the call, so the comparison does not
    // follow later changes in the table.
    const std::vector<Hee> before = f.table.lines();
    const std::vector<std::string> shown = f.view.lines;

    const Result<void> set = f.table.setHeader("Content-Length", "12", 1);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().message, kHeaderFullMessage);
    EXPECT_EQ(f.notices, (std::vector<Notice>{{kHeaderFullMessage, true}}));

    ASSERT_EQ(f.table.count(), kHeaderCapacity);
    for (int i = 0; i < kHeaderCapacity; ++i) {
        EXPECT_EQ(f.rec(i).Name, before[static_cast<std::size_t>(i)].Name);
        EXPECT_EQ(f.rec(i).Value, before[static_cast<std::size_t>(i)].Value);
        EXPECT_EQ(f.rec(i).Include, before[static_cast<std::size_t>(i)].Include);
    }
    EXPECT_EQ(f.view.lines, shown);
    EXPECT_EQ(f.view.selected, 7);

    // Not sending the line needs no room: nothing is refused.
    EXPECT_TRUE(f.table.setHeader("Content-Length", "0", 0).ok());
    EXPECT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.table.count(), kHeaderCapacity);
}

// Of 45 records, N0 to N39 are kept and the rest dropped without a notice. This calls the table's
// own load, not the fixture's, so the extent it fitted is still there to check.
TEST(HeaderTable, LoadKeepsTheFirstFortyRecords)
{
    Fixture f;
    std::vector<Hee> records = numbered(kHeaderCapacity + 5);
    // The wide value sits in N44, which is dropped. A width measured before the cut would be
    // larger than that of "[ ] N10: v10", whose 12 characters give 89.
    records.back().Value = "a value much wider than every line kept";
    f.table.load(records);

    ASSERT_EQ(f.table.count(), kHeaderCapacity);
    ASSERT_EQ(f.table.lines().size(), static_cast<std::size_t>(kHeaderCapacity));
    for (int i = 0; i < kHeaderCapacity; ++i)
        EXPECT_EQ(f.rec(i).Name, "N" + std::to_string(i));
    EXPECT_MIRRORED(f);
    // The width is that of the lines kept.
    EXPECT_EQ(f.view.extent, 7 * static_cast<int>(std::string("[ ] N10: v10").size()) + 5);
    EXPECT_TRUE(f.table.full());
    EXPECT_TRUE(f.notices.empty());
}

// Unlike the fixture's load, the table's own load replaces what was there, list lines included,
// and fits the width each time. After an empty load only the margin of 5 remains.
TEST(HeaderTable, LoadReplacesTheRecordsAndTheListLines)
{
    Fixture f;
    f.fill(5);
    f.table.load({{"Host", "example.org", 1}, {"Accept", "*/*", 0}});
    EXPECT_EQ(f.view.lines, (std::vector<std::string>{"[X] Host: example.org", "[ ] Accept: */*"}));
    EXPECT_MIRRORED(f);
    EXPECT_EQ(f.view.extent, 7 * static_cast<int>(std::string("[X] Host: example.org").size()) + 5);

    f.table.load({});
    EXPECT_EQ(f.table.count(), 0);
    EXPECT_TRUE(f.view.lines.empty());
    EXPECT_EQ(f.view.extent, 5);
}
