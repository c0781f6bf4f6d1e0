#include "core/header_table.h"

#include <algorithm>
#include <utility>

#include "core/dialogs.h"
#include "core/notify.h"

std::optional<ParsedHeaderLine> parseHeaderLine(std::string_view text)
{
    const std::size_t colon = text.find(':');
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

int HeaderTable::count() const
{
    // The count comes from outside too (settings); never index beyond the records.
    return std::clamp<int>(state_.headerCount, 0, kHeaderCapacity);
}

int HeaderTable::selected() const
{
    const int s = view_.selectedLine();
    return s >= 0 && s < count() ? s : -1;
}

void HeaderTable::refuseFull()
{
    notify(state_, dialogs_, kHeaderFullMessage, 1);
}

void HeaderTable::showHeaderLine(int i)
{
    if (i < 0 || i >= count())
        return;
    view_.setLine(i, displayLine(state_.headerLines[static_cast<std::size_t>(i)]));
}

void HeaderTable::fitHeaderWidth()
{
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, view_.textWidth(displayLine(state_.headerLines[static_cast<std::size_t>(i)])));
    view_.setScrollExtent(widest + 5);
}

void HeaderTable::setHeader(const std::string& name, const std::string& value, int include)
{
    bool found = false;
    for (int i = 0; i < count(); ++i) {
        Hee& line = state_.headerLines[static_cast<std::size_t>(i)];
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
        } else {
            const int n = count();
            state_.headerLines[static_cast<std::size_t>(n)] = Hee{name, value, 1};
            view_.appendLine();
            state_.headerCount = n + 1;
            showHeaderLine(n);
        }
    }
    fitHeaderWidth();
}

void HeaderTable::add()
{
    // Refused before asking, so nothing typed is lost to a full table.
    if (full()) {
        refuseFull();
        return;
    }
    const int s = selected();
    const int at = s >= 0 ? s : count();
    const std::optional<std::string> typed = dialogs_.prompt("Brackenfold", "New header line:", "", 255);
    if (!typed)
        return;
    const std::optional<ParsedHeaderLine> parsed = parseHeaderLine(*typed);
    if (!parsed) {
        notify(state_, dialogs_, kColonMessage, 0);
        return;
    }
    const int n = count();
    for (int i = n; i > at; --i)
        state_.headerLines[static_cast<std::size_t>(i)] =
            std::move(state_.headerLines[static_cast<std::size_t>(i - 1)]);
    state_.headerLines[static_cast<std::size_t>(at)] = Hee{parsed->name, parsed->value, 1};
    state_.headerCount = n + 1;
    view_.insertLine(at);
    showHeaderLine(at);
    fitHeaderWidth();
    view_.selectLine(at);
    view_.focusList();
}

void HeaderTable::deleteSelected()
{
    const int d = selected();
    if (d < 0)
        return;
    const int n = count();
    for (int i = d; i + 1 < n; ++i)
        state_.headerLines[static_cast<std::size_t>(i)] =
            std::move(state_.headerLines[static_cast<std::size_t>(i + 1)]);
    state_.headerLines[static_cast<std::size_t>(n - 1)] = Hee{};
    state_.headerCount = n - 1;
    view_.deleteLine(d);
    const int now = d == count() ? d - 1 : d;
    view_.selectLine(now);
    view_.setValueText(now >= 0 ? state_.headerLines[static_cast<std::size_t>(now)].Value : std::string());
}

void HeaderTable::moveUp()
{
    const int s = selected();
    if (s < 1)
        return;
    std::swap(state_.headerLines[static_cast<std::size_t>(s - 1)], state_.headerLines[static_cast<std::size_t>(s)]);
    showHeaderLine(s - 1);
    showHeaderLine(s);
    fitHeaderWidth();
    view_.selectLine(s - 1);
}

void HeaderTable::moveDown()
{
    const int s = selected();
    if (s < 0 || s >= count() - 1)
        return;
    std::swap(state_.headerLines[static_cast<std::size_t>(s)], state_.headerLines[static_cast<std::size_t>(s + 1)]);
    showHeaderLine(s + 1);
    showHeaderLine(s);
    fitHeaderWidth();
    view_.selectLine(s + 1);
}

void HeaderTable::toggle(int i)
{
    if (i < 0 || i >= count())
        return;
    state_.headerLines[static_cast<std::size_t>(i)].Include ^= 1;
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
        view_.setValueText(state_.headerLines[static_cast<std::size_t>(s)].Value);
}

void HeaderTable::editValue()
{
    if (selected() < 0)
        return;
    view_.focusValue();
    view_.selectAllValue();
}

void HeaderTable::valueEntered()
{
    const int s = selected();
    if (s >= 0)
        state_.valueBackup = state_.headerLines[static_cast<std::size_t>(s)].Value;
}

void HeaderTable::valueChanged()
{
    if (!view_.valueHasFocus())
        return;
    const int s = selected();
    if (s < 0) {
        view_.setValueText("");
        return;
    }
    Hee& line = state_.headerLines[static_cast<std::size_t>(s)];
    line.Value = view_.valueText();
    line.Include = 1;
    showHeaderLine(s);
    fitHeaderWidth();
}

void HeaderTable::restoreValue()
{
    const int s = selected();
    if (s < 0)
        return;
    const std::string backup = state_.valueBackup;
    state_.headerLines[static_cast<std::size_t>(s)].Value = backup;
    view_.setValueText(backup);
    view_.selectAllValue();
}

void HeaderTable::pressed(int x)
{
    const int s = selected();
    if (s < 0)
        return;
    view_.setValueText(state_.headerLines[static_cast<std::size_t>(s)].Value);
    if (x <= view_.textWidth("[ ]"))
        toggle(s);
}

std::optional<std::string> HeaderTable::hintFor(int i) const
{
    if (i < 0 || i >= count())
        return std::nullopt;
    return displayLine(state_.headerLines[static_cast<std::size_t>(i)]).substr(4);
}

void HeaderTable::addDefaultUserAgent()
{
    for (int i = 0; i < count(); ++i) {
        const Hee& line = state_.headerLines[static_cast<std::size_t>(i)];
        if (line.Name == kDefaultAgentName && line.Value == kDefaultAgentValue)
            return;
    }
    if (full()) {
        refuseFull();
        return;
    }
    const int n = count();
    state_.headerLines[static_cast<std::size_t>(n)] = Hee{kDefaultAgentName, kDefaultAgentValue, 0};
    view_.appendLine();
    state_.headerCount = n + 1;
    showHeaderLine(n);
}
