#pragma once

#include "core/header_table.h"

class QLineEdit;
class QListWidget;
class QWidget;

// The header table's view over the window's `header` list and `value` edit.
// Changes made here raise no click of the list; the edit's change event comes
// as for typing.
class HeaderListView final : public HeaderView {
public:
    static constexpr int kItemHeight = 14;

    // window: its font measures the texts.
    HeaderListView(QListWidget* list, QLineEdit* value, QWidget* window) : list_(list), value_(value), window_(window)
    {
    }

    int lineCount() const override;
    void setLine(int i, const std::string& text) override;
    void appendLine() override;
    void insertLine(int i) override;
    void deleteLine(int i) override;
    int selectedLine() const override;
    void selectLine(int i) override;
    int textWidth(const std::string& text) const override;
    void setScrollExtent(int pixels) override;
    void focusList() override;

    std::string valueText() const override;
    void setValueText(const std::string& text) override;
    bool valueHasFocus() const override;
    void focusValue() override;
    void selectAllValue() override;

    int scrollExtent() const { return extent_; }

private:
    QListWidget* list_;
    QLineEdit* value_;
    QWidget* window_;
    int extent_ = 0; // nothing to scroll until the width is first fitted
};
