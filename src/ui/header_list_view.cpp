#include "ui/header_list_view.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include "ui/latin1.h"

// Every line is as wide as the scroll extent: the list scrolls sideways over
// exactly that width, whatever the lines hold.

int HeaderListView::lineCount() const
{
    return list_->count();
}

void HeaderListView::setLine(int i, const std::string& text)
{
    QListWidgetItem* item = list_->item(i);
    if (item == nullptr)
        return;
    const QSignalBlocker block(list_);
    item->setText(qs(text));
    // Lines added by others (the settings load) get the current extent here.
    if (!item->data(Qt::SizeHintRole).isValid())
        item->setSizeHint(QSize(extent_, itemHeight_));
}

void HeaderListView::appendLine()
{
    insertLine(list_->count());
}

void HeaderListView::insertLine(int i)
{
    const QSignalBlocker block(list_);
    auto* item = new QListWidgetItem;
    item->setSizeHint(QSize(extent_, itemHeight_));
    list_->insertItem(i, item);
}

void HeaderListView::deleteLine(int i)
{
    const QSignalBlocker block(list_);
    delete list_->takeItem(i);
}

int HeaderListView::selectedLine() const
{
    // The line the user sees highlighted: Qt may hold a current line that is
    // not selected (after Ctrl+click, or on focus), which is no selection here.
    const QListWidgetItem* current = list_->currentItem();
    return current != nullptr && current->isSelected() ? list_->row(current) : -1;
}

void HeaderListView::selectLine(int i)
{
    const QSignalBlocker block(list_);
    list_->setCurrentRow(i < list_->count() ? i : -1);
}

int HeaderListView::textWidth(const std::string& text) const
{
    return QFontMetrics(list_->font()).horizontalAdvance(qs(text));
}

void HeaderListView::setScrollExtent(int pixels)
{
    extent_ = pixels;
    const QSignalBlocker block(list_);
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setSizeHint(QSize(extent_, itemHeight_));
    list_->doItemsLayout();
}

void HeaderListView::setItemHeight(int pixels)
{
    itemHeight_ = pixels;
    setScrollExtent(extent_);
}

void HeaderListView::focusList()
{
    list_->setFocus(Qt::OtherFocusReason);
}

std::string HeaderListView::valueText() const
{
    return bytes(value_->text());
}

void HeaderListView::setValueText(const std::string& text)
{
    // The same text again is no change: the edit keeps its selection and caret.
    const QString shown = qs(text);
    if (value_->text() != shown)
        value_->setText(shown);
}

bool HeaderListView::valueHasFocus() const
{
    return value_->hasFocus();
}

void HeaderListView::focusValue()
{
    value_->setFocus(Qt::OtherFocusReason);
}

void HeaderListView::selectAllValue()
{
    value_->selectAll();
}
