#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/header_line.h"
#include "core/limits.h"
#include "core/result.h"

class Dialogs;

// What the header table needs from the window: the list that mirrors the table
// line for line, and the value edit below it. Tests implement it as a fake.
class HeaderView {
public:
    virtual ~HeaderView() = default;

    virtual int lineCount() const = 0;
    // Replaces the text of line i; the selection stays where it is.
    virtual void setLine(int i, const std::string& text) = 0;
    virtual void appendLine() = 0;      // an empty line at the end
    virtual void insertLine(int i) = 0; // an empty line at i; the selected line keeps its text
    virtual void deleteLine(int i) = 0;
    // The selected line, -1 for none.
    virtual int selectedLine() const = 0;
    // Selects line i (-1: none). A selection made here is no user click.
    virtual void selectLine(int i) = 0;
    // Width in pixels of a text in the window's font.
    virtual int textWidth(const std::string& text) const = 0;
    // The width in pixels over which the list can be scrolled sideways.
    virtual void setScrollExtent(int pixels) = 0;
    virtual void focusList() = 0;

    virtual std::string valueText() const = 0;
    // A text that differs from the current one raises the edit's change event.
    virtual void setValueText(const std::string& text) = 0;
    virtual bool valueHasFocus() const = 0;
    virtual void focusValue() = 0;
    virtual void selectAllValue() = 0;
};

// A typed header line split at its first colon; one space right after the
// colon is dropped. Empty when the text has no colon.
struct ParsedHeaderLine {
    std::string name;
    std::string value;
};
std::optional<ParsedHeaderLine> parseHeaderLine(std::string_view text);

// "[X] " or "[ ] ", then Name, ": " and Value.
std::string displayLine(const Hee& line);

inline constexpr const char* kHeaderFullMessage = "The header table is full (40 lines)!";
inline constexpr const char* kColonMessage = "Header line must contain a colon (':').";
inline constexpr const char* kDefaultAgentName = "User-Agent";
inline constexpr const char* kDefaultAgentValue = "Brackenfold";

// The header table: its records, at most kHeaderCapacity of them, and the rules
// that change them. Every change of the table changes the view in the same
// step. An append at the limit is refused with an error notice.
class HeaderTable {
public:
    // Shows one message to the user; error marks a refused change.
    using Notice = std::function<void(const std::string& text, bool error)>;

    HeaderTable(HeaderView& view, Notice notice) : view_(view), notice_(std::move(notice)) {}

    const std::vector<Hee>& lines() const { return lines_; }
    const Hee& line(int i) const { return lines_.at(static_cast<std::size_t>(i)); }
    int count() const { return static_cast<int>(lines_.size()); }
    bool full() const { return count() >= kHeaderCapacity; }
    // The value the selected line had when the value edit received the focus.
    const std::string& valueBackup() const { return valueBackup_; }

    // Replaces the records and the view's lines with the first kHeaderCapacity
    // of these (the settings load), shows them and fits the width.
    void load(std::vector<Hee> lines);

    void showHeaderLine(int i);
    void fitHeaderWidth();
    // Sets the first line of that name and unticks later ones; a missing name
    // is appended when included. A full table refuses the new line: the error
    // comes after the notice, so the caller can end what it was doing.
    Result<void> setHeader(const std::string& name, const std::string& value, int include);

    // Asks for a line through dialogs and inserts it before the selected one.
    void add(Dialogs& dialogs);
    void deleteSelected();
    void moveUp();
    void moveDown();
    void toggle(int i);
    // Toggles the selected line, fits the width and selects the line again.
    void toggleSelected();

    void showSelectedValue(); // the user selected a line
    void editValue();         // focus to the value edit, all its text selected
    void valueEntered();      // the value edit received the focus
    void valueChanged();      // the value edit's text changed
    void restoreValue();      // Escape in the value edit
    // A mouse press at x pixels from the list's left edge, after the list has
    // handled it.
    void pressed(int x);
    // The hint over line i: the display line without its mark; empty when i is
    // not a line (hints off).
    std::optional<std::string> hintFor(int i) const;

    // Appends "User-Agent: Brackenfold", unticked, unless that exact line exists.
    void addDefaultUserAgent();

private:
    int selected() const;
    void refuseFull();
    Hee& record(int i) { return lines_[static_cast<std::size_t>(i)]; }

    HeaderView& view_;
    Notice notice_;
    std::vector<Hee> lines_;
    std::string valueBackup_;
};
