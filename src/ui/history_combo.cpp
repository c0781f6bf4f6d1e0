/*
 * Copies a combo box's drop-down list to and from plain 8-bit strings, so the history can be
 * worked out on a vector and put back without signals from the box.
 */
#include "ui/history_combo.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "core/history.h"
#include "ui/latin1.h"

std::vector<std::string> comboItems(const QComboBox* box)
{
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(box->count()));
    for (int i = 0; i < box->count(); ++i)
        items.push_back(bytes(box->itemText(i)));
    return items;
}

void setComboItems(QComboBox* box, const std::vector<std::string>& items)
{
    // Rebuilding the list would change the edit text; keep it and stay silent.
    const QSignalBlocker blocker(box);
    const QString text = box->currentText();
    box->clear();
    for (const std::string& item : items)
        box->addItem(qs(item));
    box->setEditText(text);
}

void addToHistory(QComboBox* box, int limit)
{
    std::vector<std::string> items = comboItems(box);
    ::addToHistory(items, bytes(box->currentText()), limit);
    // Needed besides the blocker in setComboItems(), which ends with that call: choosing the entry
    // and setting the text below would raise signals again.
    const QSignalBlocker blocker(box);
    const QString text = box->currentText();
    setComboItems(box, items);
    if (!items.empty())
        box->setCurrentIndex(0);
    box->setEditText(text);
}
