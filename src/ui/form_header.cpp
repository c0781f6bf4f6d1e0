/*
 * Ties the header list, its value box and the buttons for its lines to a HeaderTable, and keeps
 * the port box's hint up to date. bindHeader() creates the table and connects the signals; what
 * signals cannot tell comes through eventFilter(), which sorts events by widget and hands them to
 * small handlers. These pass the work to the table. The answer of the two key handlers becomes the
 * filter's own: true keeps the key from the widget, false lets the widget handle it as well.
 */
#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QToolTip>

#include "core/header_table.h"
#include "core/service_name.h"
#include "ui/header_list_view.h"
#include "ui/latin1.h"
#include "ui/spin_button.h"
#include "ui/tform1.h"

namespace {

// A hint shows the line's text as it is: markup in a header value is text too.
QString plainHint(const QString& text)
{
    // Qt guesses whether a hint is markup: a value such as "<b>x</b>" would appear as a bold x.
    // Such text is escaped and wrapped, so it shows as typed, and the pre style keeps its spaces.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

void TForm1::bindHeader()
{
    // The view comes first because the table is constructed with a reference to it.
    headerView_ = std::make_unique<HeaderListView>(headerList, valueBox);
    headerTable_ = std::make_unique<HeaderTable>(
        *headerView_, [this](const std::string& text, bool error) { notify(text, error ? 1 : 0); });

    connect(addLineButton, &QPushButton::clicked, this, [this] { addlineClick(); });
    connect(deleteLineButton, &QPushButton::clicked, this, [this] { dellineClick(); });
    connect(moveButtons, &SpinButton::upClick, this, [this] { updownUpClick(); });
    connect(moveButtons, &SpinButton::downClick, this, [this] { updownDownClick(); });
    connect(valueBox, &QLineEdit::textChanged, this, [this] { valueChange(); });
    connect(portBox, &QSpinBox::textChanged, this, [this] { portChange(); });
    // Selections made by the program block the list's signals, so this comes
    // from the user only (mouse, keys).
    connect(headerList, &QListWidget::itemSelectionChanged, this, [this] { headerClick(); });
    // Keys arrive at the list itself, but mouse and hint events at its viewport, so both need the
    // filter.
    headerList->installEventFilter(this);
    headerList->viewport()->installEventFilter(this);
    valueBox->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == headerList && event->type() == QEvent::KeyPress) {
        bool consumed = false;
        consumed = headerKeyDown(static_cast<QKeyEvent*>(event));
        return consumed;
    }
    if (watched == valueBox) {
        if (event->type() == QEvent::KeyPress) {
            bool consumed = false;
            consumed = valueKeyDown(static_cast<QKeyEvent*>(event));
            return consumed;
        }
        // Focus is only observed here; the box still gets the event and shows its cursor.
        if (event->type() == QEvent::FocusIn)
            valueEnter();
        return false;
    }
    if (watched == headerList->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // The press sent again below passes through this filter a second time. The flag lets
            // it go on to the list; without it the filter would call itself without end.
            if (listHandlesPress_)
                return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Only the left button selects: the list never sees the others.
            if (mouse->button() == Qt::LeftButton) {
                // The list gets the press now, ahead of the handlers below, so that they find the
                // selection already moved to the clicked line.
                listHandlesPress_ = true;
                QCoreApplication::sendEvent(watched, event);
                listHandlesPress_ = false;
            }
            // The second press of a double click comes as the double click
            // only: it is a press as well.
            if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton)
                headerDblClick();
            headerMouseDown(mouse);
            // The list has had a left press already, so letting this one through would deliver it
            // twice.
            return true;
        }
        case QEvent::MouseButtonRelease:
            // A release is withheld for the same buttons as the press, so the list never sees one
            // half of a click.
            return static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton;
        case QEvent::MouseMove:
            headerMouseMove(static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::ToolTip: {
            // The hint is the list's own, on while the pointer is over a line.
            auto* help = static_cast<QHelpEvent*>(event);
            if (headerList->toolTip().isEmpty()) {
                QToolTip::hideText();
                event->ignore();
            } else {
                // Shown by hand, since the text has to pass through plainHint() first.
                QToolTip::showText(help->globalPos(), plainHint(headerList->toolTip()), headerList->viewport());
            }
            return true;
        }
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::addlineClick()
{
    headerTable_->add(dialogs_);
}

void TForm1::dellineClick()
{
    headerTable_->deleteSelected();
}

void TForm1::updownUpClick()
{
    headerTable_->moveUp();
}

void TForm1::updownDownClick()
{
    headerTable_->moveDown();
}

void TForm1::headerClick()
{
    headerTable_->showSelectedValue();
}

void TForm1::headerDblClick()
{
    headerTable_->editValue();
}

void TForm1::valueEnter()
{
    headerTable_->valueEntered();
}

void TForm1::valueChange()
{
    headerTable_->valueChanged();
}

bool TForm1::valueKeyDown(QKeyEvent* event)
{
    // Without a selected line there is nothing for the box to edit, so apart from Tab all keys are
    // consumed here.
    if (headerView_->selectedLine() < 0) {
        // Tab still leaves the edit, so the keyboard never gets stuck here.
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
            return false;
        // A typed character still reaches the edit; the change event then
        // empties it again, as nothing is selected.
        const QString typed = event->text();
        // Backspace, Escape and the like give no text or a control character, so they fail this
        // test and do nothing. An "a" is inserted, which fires textChanged and so reaches
        // valueChange().
        if (!typed.isEmpty() && typed.front().isPrint())
            valueBox->insert(typed);
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        headerTable_->restoreValue();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter ends the editing by moving the focus back to the list, ready for the arrow keys.
        headerList->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
    return false;
}

bool TForm1::headerKeyDown(QKeyEvent* event)
{
    // The keys below act on the selected line; without one, the list keeps its usual handling.
    if (headerView_->selectedLine() < 0)
        return false;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Delete:
        dellineClick();
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        headerTable_->editValue();
        return false;
    // Plain Down stays with the list and moves the selection. Shift+Down moves the line itself,
    // and the key is then consumed, or the list would move its selection on top of that.
    case Qt::Key_Down:
        if (!shift)
            return false;
        updownDownClick();
        return true;
    case Qt::Key_Up:
        if (!shift)
            return false;
        updownUpClick();
        return true;
    case Qt::Key_Asterisk:
        // Only the "*" of the numeric keypad.
        if (event->modifiers().testFlag(Qt::KeypadModifier))
            headerTable_->toggleSelected();
        return false;
    default:
        return false;
    }
}

void TForm1::headerMouseDown(QMouseEvent* event)
{
    // Only the horizontal position is passed on, measured from the viewport's left edge; the row
    // is not.
    headerTable_->pressed(event->position().toPoint().x());
}

void TForm1::headerMouseMove(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QListWidgetItem* item = headerList->itemAt(at);
    // Below the last line itemAt() finds no item, and -1 stands for no line.
    const std::optional<std::string> hint = headerTable_->hintFor(item != nullptr ? headerList->row(item) : -1);
    // An empty text is the sign for the ToolTip case in eventFilter() that there is nothing to
    // show.
    headerList->setToolTip(hint ? qs(*hint) : QString());
    // A hint already shown follows the pointer: new text over a line, gone below the last.
    if (QToolTip::isVisible()) {
        if (hint)
            QToolTip::showText(event->globalPosition().toPoint(), plainHint(headerList->toolTip()),
                               headerList->viewport());
        else
            QToolTip::hideText();
    }
}

void TForm1::portChange()
{
    portBox->setToolTip(qs(serviceName(portBox->value())));
}

void TForm1::showHeaderLine(int i)
{
    headerTable_->showHeaderLine(i);
}

void TForm1::fitHeaderWidth()
{
    headerTable_->fitHeaderWidth();
}

Result<void> TForm1::setHeader(const std::string& name, const std::string& value, int include)
{
    return headerTable_->setHeader(name, value, include);
}

// Both accessors dereference a pointer that bindHeader() fills during construction, so they must
// not be called before that.
const HeaderTable& TForm1::headerTable() const
{
    return *headerTable_;
}

HeaderTable& TForm1::headerTable()
{
    return *headerTable_;
}
