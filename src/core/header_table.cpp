/*
 * Keeps the header records and the view's list in step: a method changes lines_ first and then
 * repeats the change in the view by index. Methods that act on the selection read it from the view
 * through selected(), since the table stores none. Text travels both ways through the value edit:
 * selecting shows a record's value, and typing comes back through valueChanged.
 */
#include "core/header_table.h"

#include <algorithm>
#include <utility>

#include "core/dialogs.h"

// "Host: a:b" gives name "Host" and value "a:b", as later colons belong to the value. ":x" is
// accepted with an empty name.
std::optional<ParsedHeaderLine> parseHeaderLine(std::string_view text)
{
    const std::size_t colon = text.find(':');
    // Must come before the split: npos + 1 wraps to 0 and would take the whole text as the value.
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return ParsedHeaderLine{std::string(text.substr(0, colon)), std::string(rest)};
}

std::string displayLine(const Hee& line)
{
    return std::string(line.Include != 0 ? "[X] " : "[ ] ") + line.Name + ": " + line.Value;
}

// Any index outside the records becomes -1, so callers need only test the sign before using
// record(), which does no range check.
int HeaderTable::selected() const
{
    const int s = view_.selectedLine();
    return s >= 0 && s < count() ? s : -1;
}

void HeaderTable::refuseFull()
{
    notice_(kHeaderFullMessage, true);
}

void HeaderTable::load(std::vector<Hee> lines)
{
    // The records come from outside (settings): the table never holds more than its capacity.
    if (lines.size() > static_cast<std::size_t>(kHeaderCapacity))
        lines.resize(static_cast<std::size_t>(kHeaderCapacity));
    lines_ = std::move(lines);
    // Deleting from the end keeps the indexes still to be visited valid.
    for (int i = view_.lineCount() - 1; i >= 0; --i)
        view_.deleteLine(i);
    for (int i = 0; i < count(); ++i) {
        view_.appendLine();
        showHeaderLine(i);
    }
    fitHeaderWidth();
}

void HeaderTable::showHeaderLine(int i)
{
    if (i < 0 || i >= count())
        return;
    view_.setLine(i, displayLine(record(i)));
}

// Measures every line anew, so the extent can shrink as well as grow. An empty table gets an
// extent of 5.
void HeaderTable::fitHeaderWidth()
{
    int widest = 0;
    for (const Hee& line : lines_)
        widest = std::max(widest, view_.textWidth(displayLine(line)));
    view_.setScrollExtent(widest + 5);
}

// Names must match exactly, case included. With two "Accept" lines and include 1, the first takes
// the value and the second gets Include 0. With include 0 the first line keeps its old value, and
// a missing name adds nothing yet still succeeds.
Result<void> HeaderTable::setHeader(const std::string& name, const std::string& value, int include)
{
    Result<void> result;
    bool found = false;
    for (int i = 0; i < count(); ++i) {
        Hee& line = record(i);
        if (line.Name != name)
            continue;
        if (found) {
            line.Include = 0;
        } else {
            if (include == 1)
                line.Value = value;
            line.Include = include;
        }
        showHeaderLine(i);
        found = true;
    }
    if (!found && include == 1) {
        if (full()) {
            refuseFull();
            result = Error{kHeaderFullMessage, {}};
        } else {
            lines_.push_back(Hee{name, value, 1});
            view_.appendLine();
            showHeaderLine(count() - 1);
        }
    }
    fitHeaderWidth();
    return result;
}

void HeaderTable::add(Dialogs& dialogs)
{
    // Refused before asking, so nothing typed is lost to a full table.
    if (full()) {
        refuseFull();
        return;
    }
    const int s = selected();
    // With no selection the new line goes to the end: in a table of 3 lines, at is 3.
    const int at = s >= 0 ? s : count();
    const std::optional<std::string> typed = dialogs.prompt("Brackenfold", "New header line:", "", 255);
    if (!typed)
        return;
    const std::optional<ParsedHeaderLine> parsed = parseHeaderLine(*typed);
    if (!parsed) {
        notice_(kColonMessage, false);
        return;
    }
    lines_.insert(lines_.begin() + at, Hee{parsed->name, parsed->value, 1});
    view_.insertLine(at);
    showHeaderLine(at);
    fitHeaderWidth();
    // insertLine leaves the selection on the old line, so the new one has to be selected
    // explicitly.
    view_.selectLine(at);
    view_.focusList();
}

void HeaderTable::deleteSelected()
{
    const int d = selected();
    if (d < 0)
        return;
    lines_.erase(lines_.begin() + d);
    view_.deleteLine(d);
    // After the erase, d equals count() only if the last line went. Deleting index 2 of 3 selects
    // 1; deleting the sole line gives -1, which clears both selection and value.
    const int now = d == count() ? d - 1 : d;
    // Select before setting the text: the change event may reach valueChanged, which writes to
    // whichever line is selected.
    view_.selectLine(now);
    view_.setValueText(now >= 0 ? record(now).Value : std::string());
}

void HeaderTable::moveUp()
{
    const int s = selected();
    // Covers both no selection (-1) and the first line (0), which has nothing above it.
    if (s < 1)
        return;
    std::swap(record(s - 1), record(s));
    showHeaderLine(s - 1);
    showHeaderLine(s);
    fitHeaderWidth();
    // The selection follows the moved record, so repeated calls carry the same one further up.
    view_.selectLine(s - 1);
}

void HeaderTable::moveDown()
{
    const int s = selected();
    if (s < 0 || s >= count() - 1)
        return;
    std::swap(record(s), record(s + 1));
    showHeaderLine(s + 1);
    showHeaderLine(s);
    fitHeaderWidth();
    view_.selectLine(s + 1);
}

void HeaderTable::toggle(int i)
{
    if (i < 0 || i >= count())
        return;
    record(i).Include ^= 1;
    showHeaderLine(i);
}

void HeaderTable::toggleSelected()
{
    const int s = selected();
    if (s < 0)
        return;
    toggle(s);
    fitHeaderWidth();
    view_.selectLine(s);
}

void HeaderTable::showSelectedValue()
{
    const int s = selected();
    if (s >= 0)
        view_.setValueText(record(s).Value);
}

void HeaderTable::editValue()
{
    if (selected() < 0)
        return;
    view_.focusValue();
    view_.selectAllValue();
}

// Takes the copy that restoreValue puts back. Without a selection the earlier copy stays.
void HeaderTable::valueEntered()
{
    const int s = selected();
    if (s >= 0)
        valueBackup_ = record(s).Value;
}

void HeaderTable::valueChanged()
{
    // setValueText raises this event too; without the focus, the text was not typed and must not
    // change the record.
    if (!view_.valueHasFocus())
        return;
    const int s = selected();
    if (s < 0) {
        // Clearing may raise the event once more, but the text is then already empty, so it ends
        // there.
        view_.setValueText("");
        return;
    }
    Hee& line = record(s);
    line.Value = view_.valueText();
    // Typing a value also ticks the line, so an edited header is sent.
    line.Include = 1;
    showHeaderLine(s);
    fitHeaderWidth();
}

void HeaderTable::restoreValue()
{
    const int s = selected();
    if (s < 0)
        return;
    const std::string backup = valueBackup_;
    record(s).Value = backup;
    // The list line is not redrawn here; that is left to valueChanged, which the change event
    // reaches when the text differs.
    view_.setValueText(backup);
    view_.selectAllValue();
}

void HeaderTable::pressed(int x)
{
    const int s = selected();
    if (s < 0)
        return;
    view_.setValueText(record(s).Value);
    // Only a press on the mark toggles; one further right just shows the value.
    if (x <= view_.textWidth("[ ]"))
        toggle(s);
}

std::optional<std::string> HeaderTable::hintFor(int i) const
{
    if (i < 0 || i >= count())
        return std::nullopt;
    // Both marks are four characters long, so "[X] Host: a" becomes "Host: a".
    return displayLine(line(i)).substr(4);
}

void HeaderTable::addDefaultUserAgent()
{
    // Name and value must both match: a User-Agent line with another value does not stop the
    // append.
    for (const Hee& line : lines_)
        if (line.Name == kDefaultAgentName && line.Value == kDefaultAgentValue)
            return;
    if (full()) {
        refuseFull();
        return;
    }
    lines_.push_back(Hee{kDefaultAgentName, kDefaultAgentValue, 0});
    view_.appendLine();
    showHeaderLine(count() - 1);
}
