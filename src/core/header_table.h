#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/program_state.h"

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

// The rules of the header table over ProgramState::headerLines / headerCount.
// Every change of the table changes the view in the same step. The table never
// grows beyond kHeaderCapacity records: an append at the limit is refused with
// a message that carries the error mark.
class HeaderTable {
public:
    HeaderTable(ProgramState& state, HeaderView& view, Dialogs& dialogs) : state_(state), view_(view), dialogs_(dialogs)
    {
    }

    int count() const;
    bool full() const { return count() >= kHeaderCapacity; }

    void showHeaderLine(int i);
    void fitHeaderWidth();
    void setHeader(const std::string& name, const std::string& value, int include);

    void add(); // asks for a line and inserts it before the selected one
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

    ProgramState& state_;
    HeaderView& view_;
    Dialogs& dialogs_;
};
