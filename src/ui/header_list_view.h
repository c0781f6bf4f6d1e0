#pragma once

#include "core/header_table.h"

class QLineEdit;
class QListWidget;

// The header table's view over the window's `header` list and `value` edit.
// Changes made here raise no click of the list; the edit's change event comes
// as for typing.
class HeaderListView final : public HeaderView {
public:
    static constexpr int kItemHeight = 14;

    // The list's font measures the texts (the window's, until zoomed).
    HeaderListView(QListWidget* list, QLineEdit* value) : list_(list), value_(value) {}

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
    // The lines' height follows the list's font (the zoom).
    void setItemHeight(int pixels);
    int itemHeight() const { return itemHeight_; }

private:
    QListWidget* list_;
    QLineEdit* value_;
    int extent_ = 0; // nothing to scroll until the width is first fitted
    int itemHeight_ = kItemHeight;
};
