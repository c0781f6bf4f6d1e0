/*
 * Shows bytes as a hex dump, making each row's text when it is needed, and lets the user select
 * and copy from it. Anchor and caret are positions in the whole dump, and hex_dump turns them into
 * line and column and back. Mouse, keys and the public selection setters all end in select(),
 * which settles both positions, scrolls to the caret, repaints and reports a changed selection.
 * New bytes reset the positions directly, since the old ones mean nothing in them. The vertical
 * scroll bar counts rows, the horizontal one pixels.
 */
#include "ui/hex_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

#include "response/hex_dump.h"

namespace {

constexpr int kMargin = 4; // round the text, as the text boxes keep

} // namespace

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Opaque: what lies under the view is not painted first.
    setAutoFillBackground(true);
    // Bars that are always shown keep the viewport the same size whatever the bytes are, so
    // setting the ranges cannot change the size they were computed from.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    updateScrollBars();
}

void HexView::setBytes(std::string_view bytes)
{
    // Taken before the positions are reset: only a selection that existed can be lost.
    const bool selected = anchor_ != caret_;
    bytes_.assign(bytes);
    anchor_ = caret_ = 0;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    if (selected)
        emit selectionChanged();
}

std::string HexView::text() const
{
    return textBetween(0, hex_dump::textLength(bytes_.size()));
}

int HexView::selStart() const
{
    return std::min(anchor_, caret_);
}

int HexView::selLength() const
{
    return std::abs(caret_ - anchor_);
}

void HexView::setSelStart(int position)
{
    select(position, position);
}

void HexView::setSelLength(int length)
{
    const int start = selStart();
    // A negative length counts as none, and the caret ends up at the far end of the selection.
    select(start, start + std::max(0, length));
}

void HexView::selectAll()
{
    select(0, hex_dump::textLength(bytes_.size()));
}

void HexView::copy() const
{
    // With nothing selected the clipboard keeps what it holds.
    if (anchor_ == caret_)
        return;
    std::string text = textBetween(selStart(), selStart() + selLength());
    std::erase(text, '\r');
    QApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

bool HexView::event(QEvent* event)
{
    // The keys of the view win over the window's shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Qt sends this event before it looks for a shortcut. Accepting it makes the key arrive in
        // keyPressEvent() as a plain press, so the keys tested here must be the ones handled
        // there.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll) || keyAction(key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

int HexView::rows() const
{
    // The extra row holds no bytes, but the caret can stand in it. It also keeps the result at 1
    // or more, so rows() - 1 is usable as an upper bound without a test.
    return static_cast<int>(hex_dump::lineCount(bytes_.size())) + 1;
}

int HexView::visibleRows() const
{
    // Counts whole rows: a viewport 104 high with rows of 16 gives (104 - 4) / 16, so 6. At least
    // one, or a page key would not move in a very low viewport.
    return std::max(1, static_cast<int>((viewport()->height() - kMargin) / lineHeight()));
}

qreal HexView::lineHeight() const
{
    return QFontMetricsF(font()).lineSpacing();
}

QString HexView::line(int row) const
{
    const std::string text = hex_dump::lineText(bytes_, static_cast<std::size_t>(row));
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

qreal HexView::columnX(const QString& text, int column) const
{
    // Measured on the text itself, not as column times a character width, so fractional or unequal
    // widths add up as they do when the line is drawn.
    return QFontMetricsF(font()).horizontalAdvance(text.left(column));
}

void HexView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const QPalette& colours = palette();
    const qreal height = lineHeight();
    const int top = verticalScrollBar()->value();
    const qreal left = kMargin - horizontalScrollBar()->value();
    const int from = selStart();
    const int to = from + selLength();
    const hex_dump::Spot caret = hex_dump::spotAt(caret_, bytes_.size());
    const QRect area = event->rect();
    // Starts at the first row the exposed area touches: with rows of 16, an area from y 40 begins
    // (40 - 4) / 16 = 2 rows below the top one. The loop ends below the area, so no other line is
    // made.
    const int first = top + std::max(0, static_cast<int>((area.top() - kMargin) / height));
    for (int row = first; row < rows(); ++row) {
        const qreal y = kMargin + (row - top) * height;
        if (y > area.bottom())
            break;
        const QString text = line(row);
        const QPointF baseline(left, y + metrics.ascent());
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(baseline, text);
        const int start = hex_dump::lineStart(bytes_.size(), static_cast<std::size_t>(row));
        const int length = static_cast<int>(text.size());
        // The break's two characters belong to the row. A row of 60 characters starting at 100
        // reaches up to 162, so a selection from 160 to 162 holds only the break and shows as one
        // blank's width after the text.
        if (from < to && from < start + length + 2 && to > start) {
            // The selected part of the line, and a blank's width for its break.
            const qreal x0 = left + columnX(text, std::clamp(from - start, 0, length));
            qreal x1 = left + columnX(text, std::clamp(to - start, 0, length));
            if (to > start + length)
                x1 += metrics.horizontalAdvance(QLatin1Char(' '));
            const QRectF box(x0, y, x1 - x0, height);
            painter.fillRect(box, colours.color(QPalette::Highlight));
            painter.save();
            // The whole line is drawn again and clipped to the box, so the selected characters
            // stand exactly on the plain ones instead of being placed anew from a rounded start.
            painter.setClipRect(box);
            painter.setPen(colours.color(QPalette::HighlightedText));
            painter.drawText(baseline, text);
            painter.restore();
        }
        // Drawn only with the focus, which is why both focus events repaint the viewport.
        if (hasFocus() && caret.line == static_cast<std::size_t>(row)) {
            const qreal x = left + columnX(text, caret.column);
            painter.fillRect(QRectF(x, y, 1, height), colours.color(QPalette::Text));
        }
    }
}

void HexView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Both ranges and both page steps depend on the viewport's size.
    updateScrollBars();
}

void HexView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Row height and line width come from the font, so the ranges are stale after a change.
        updateScrollBars();
        viewport()->update();
    }
}

void HexView::updateScrollBars()
{
    const int shown = visibleRows();
    // The last value puts the final row at the bottom: 101 rows with 20 shown give a range of 0 to
    // 81.
    verticalScrollBar()->setRange(0, std::max(0, rows() - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
    // The first line is the widest: a full one, or the only one of the total.
    const qreal widest = columnX(line(0), hex_dump::lineLength(bytes_.size(), 0));
    // Rounded up so that no part of a pixel is out of reach, with a margin on either side.
    const int width = static_cast<int>(std::ceil(widest)) + 2 * kMargin;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    // Never below one pixel, since a step of zero would leave the bar's arrows without effect.
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(QFontMetricsF(font()).averageCharWidth())));
}

void HexView::ensureCaretVisible()
{
    // Scrolls no further than needed. With 20 rows shown from row 0, a caret in row 25 makes row 6
    // the top one and row 25 the last in sight; a caret already in sight moves nothing.
    const hex_dump::Spot caret = hex_dump::spotAt(caret_, bytes_.size());
    const int row = static_cast<int>(caret.line);
    QScrollBar* vertical = verticalScrollBar();
    if (row < vertical->value())
        vertical->setValue(row);
    else if (row >= vertical->value() + visibleRows())
        vertical->setValue(row - visibleRows() + 1);
    const int x = static_cast<int>(columnX(line(row), caret.column));
    QScrollBar* horizontal = horizontalScrollBar();
    // Leaves out both margins, so a caret at the right end stops a margin short of the viewport's
    // edge.
    const int room = viewport()->width() - 2 * kMargin;
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x > horizontal->value() + room)
        horizontal->setValue(x - room);
}

int HexView::positionAt(const QPoint& point) const
{
    // The floor matters above the text: at y -6 with rows of 16, -10 / 16 must become -1, where a
    // cast alone would give 0. Dragging above the view thus reaches the row before the top one,
    // and select() scrolls to it.
    const int row =
        std::clamp(verticalScrollBar()->value() + static_cast<int>(std::floor((point.y() - kMargin) / lineHeight())), 0,
                   rows() - 1);
    const QString text = line(row);
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    // The column boundary nearest the point: the first one right of it, or the one before.
    int low = 0;
    int high = static_cast<int>(text.size());
    // The boundaries lie in rising order, so halving finds the first one at or right of x. Past
    // the line's end low stays at the text's length, the place before the break.
    while (low < high) {
        const int mid = (low + high) / 2;
        if (columnX(text, mid) < x)
            low = mid + 1;
        else
            high = mid;
    }
    // With boundaries at 80 and 88, an x of 83 goes back to 80; 84 is as near to both and stays at
    // 88.
    if (low > 0 && x - columnX(text, low - 1) < columnX(text, low) - x)
        --low;
    return hex_dump::lineStart(bytes_.size(), static_cast<std::size_t>(row)) + low;
}

void HexView::select(int anchor, int caret)
{
    const int oldFrom = selStart();
    const int oldTo = oldFrom + selLength();
    const std::size_t total = bytes_.size();
    // Goes to line and column and back, because a caller's number, such as start plus length in
    // setSelLength(), may fall inside a break.
    const auto place = [total](int position) {
        const hex_dump::Spot spot = hex_dump::spotAt(position, total);
        return hex_dump::lineStart(total, spot.line) + spot.column;
    };
    anchor_ = place(anchor);
    caret_ = place(caret);
    // Every move forgets the kept column. keyPressEvent() puts it back after a vertical move, so
    // it must do that after calling select().
    wantedColumn_ = -1;
    ensureCaretVisible();
    viewport()->update();
    // The ends are compared in rising order: the same range with anchor and caret swapped counts
    // as unchanged.
    const int from = selStart();
    const int to = from + selLength();
    // As the text boxes: a caret that moves without a selection changes none.
    if ((oldFrom != oldTo || from != to) && (oldFrom != from || oldTo != to))
        emit selectionChanged();
}

std::optional<HexView::KeyAction> HexView::keyAction(const QKeyEvent* event)
{
    // The platform's standard keys: to move the caret, and to select on the way.
    using K = QKeySequence;
    static constexpr struct {
        K::StandardKey move;
        K::StandardKey select;
        Move where;
    } kKeys[] = {
        {K::MoveToNextChar, K::SelectNextChar, Move::NextChar},
        {K::MoveToPreviousChar, K::SelectPreviousChar, Move::PreviousChar},
        {K::MoveToNextLine, K::SelectNextLine, Move::NextLine},
        {K::MoveToPreviousLine, K::SelectPreviousLine, Move::PreviousLine},
        {K::MoveToNextPage, K::SelectNextPage, Move::NextPage},
        {K::MoveToPreviousPage, K::SelectPreviousPage, Move::PreviousPage},
        {K::MoveToStartOfLine, K::SelectStartOfLine, Move::StartOfLine},
        {K::MoveToEndOfLine, K::SelectEndOfLine, Move::EndOfLine},
        {K::MoveToStartOfDocument, K::SelectStartOfDocument, Move::StartOfText},
        {K::MoveToEndOfDocument, K::SelectEndOfDocument, Move::EndOfText},
    };
    // The first match wins. event() and keyPressEvent() both ask here, so they agree on which keys
    // belong to the view.
    for (const auto& k : kKeys) {
        if (event->matches(k.move))
            return KeyAction{k.where, false};
        if (event->matches(k.select))
            return KeyAction{k.where, true};
    }
    return std::nullopt;
}

int HexView::target(Move move, int column) const
{
    const std::size_t total = bytes_.size();
    const hex_dump::Spot caret = hex_dump::spotAt(caret_, total);
    // A line shorter than the wanted column gives its end: column 70 on a line of 30 characters
    // becomes 30. INT_MAX therefore asks for the end of any line.
    const auto at = [total](std::size_t row, int wanted) {
        return hex_dump::lineStart(total, row) + std::min(wanted, hex_dump::lineLength(total, row));
    };
    const auto lastRow = static_cast<std::size_t>(rows() - 1);
    const auto page = static_cast<std::size_t>(visibleRows());
    switch (move) {
    case Move::NextChar:
        // At a line's end the caret skips both characters of the break. One step further would lie
        // inside the break and be put back at the line's end, so the caret would never get past
        // it.
        return caret.column < hex_dump::lineLength(total, caret.line) ? caret_ + 1
                                                                      : at(std::min(caret.line + 1, lastRow), 0);
    case Move::PreviousChar:
        // The same skip backwards; at the very start the caret stays at 0.
        return caret.column > 0 || caret.line == 0 ? std::max(0, caret_ - 1) : at(caret.line - 1, INT_MAX);
    case Move::NextLine:
        return at(std::min(caret.line + 1, lastRow), column);
    case Move::PreviousLine:
        return at(caret.line > 0 ? caret.line - 1 : 0, column);
    case Move::NextPage:
        return at(std::min(caret.line + page, lastRow), column);
    case Move::PreviousPage:
        return at(caret.line > page ? caret.line - page : 0, column);
    case Move::StartOfLine:
        return at(caret.line, 0);
    case Move::EndOfLine:
        return at(caret.line, INT_MAX);
    case Move::StartOfText:
        return 0;
    case Move::EndOfText:
        return hex_dump::textLength(total);
    }
    return caret_;
}

void HexView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const std::optional<KeyAction> action = keyAction(event);
    if (!action) {
        event->ignore(); // Tab, Escape and the window's keys go on
        return;
    }
    const Move move = action->move;
    const hex_dump::Spot caret = hex_dump::spotAt(caret_, bytes_.size());
    // Up and down keep to the column they started from, as in the text boxes.
    const bool vertical =
        move == Move::NextLine || move == Move::PreviousLine || move == Move::NextPage || move == Move::PreviousPage;
    // wantedColumn_ is -1 unless the last move was vertical. Going down from column 70 over a line
    // of 10 characters to a long one gives the columns 70, 10 and 70 again.
    const int column = vertical && wantedColumn_ >= 0 ? wantedColumn_ : caret.column;
    int to = target(move, column);
    // Selecting up from the first line or down from the last goes on to the
    // text's start or end, and the column starts from there.
    const bool atEdge = (move == Move::PreviousLine && caret.line == 0) ||
                        (move == Move::NextLine && caret.line + 1 == static_cast<std::size_t>(rows()));
    if (action->select && atEdge) {
        const int edge = move == Move::PreviousLine ? 0 : hex_dump::textLength(bytes_.size());
        // select() sets wantedColumn_ to -1, and returning here leaves it so.
        select(anchor_, edge);
        return;
    }
    // Left or right on a selection: to its start or end.
    if (!action->select && anchor_ != caret_ && (move == Move::NextChar || move == Move::PreviousChar))
        to = move == Move::NextChar ? selStart() + selLength() : selStart();
    // A page key turns the page as well: the caret keeps its place in sight.
    if (move == Move::NextPage)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleRows());
    else if (move == Move::PreviousPage)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleRows());
    // The page has been turned before this, so the caret is normally in sight already and select()
    // need not scroll; turning it afterwards could scroll twice. Without selecting, both ends are
    // the same place, which drops the selection.
    select(action->select ? anchor_ : to, to);
    if (vertical)
        wantedColumn_ = column;
}

void HexView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons leave the selection alone, so the context menu can still copy it.
    if (event->button() != Qt::LeftButton)
        return;
    const int position = positionAt(event->position().toPoint());
    // With Shift the anchor stays and the selection reaches to the click.
    select((event->modifiers() & Qt::ShiftModifier) != 0 ? anchor_ : position, position);
}

void HexView::mouseMoveEvent(QMouseEvent* event)
{
    // The press has set the anchor, so a drag moves only the caret.
    if ((event->buttons() & Qt::LeftButton) != 0)
        select(anchor_, positionAt(event->position().toPoint()));
}

void HexView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer: a hex pair, an offset, the characters.
    const int position = positionAt(event->position().toPoint());
    const hex_dump::Spot spot = hex_dump::spotAt(position, bytes_.size());
    const QString text = line(static_cast<int>(spot.line));
    int first = spot.column;
    int last = spot.column;
    // Both ends grow until a blank or the line's end: in "48 65", a click between 4 and 8 selects
    // "48". With blanks on both sides neither loop moves and nothing is selected.
    while (first > 0 && text.at(first - 1) != QLatin1Char(' '))
        --first;
    while (last < text.size() && text.at(last) != QLatin1Char(' '))
        ++last;
    const int start = position - spot.column;
    select(start + first, start + last);
}

void HexView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyItem = menu.addAction(QStringLiteral("&Copy"), this, &HexView::copy);
    copyItem->setEnabled(anchor_ != caret_);
    menu.addAction(QStringLiteral("Select &all"), this, &HexView::selectAll);
    // Returns only once the menu has closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

void HexView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(); // the caret
}

void HexView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

std::string HexView::textBetween(int from, int to) const
{
    const std::size_t total = bytes_.size();
    const hex_dump::Spot first = hex_dump::spotAt(from, total);
    const hex_dump::Spot last = hex_dump::spotAt(to, total);
    std::string out;
    // The end may lie in the empty row after the last break, which has no bytes to make a line
    // from. The second condition stops there, with the last CR LF already added.
    for (std::size_t row = first.line; row <= last.line && row < hex_dump::lineCount(total); ++row) {
        const std::string text = hex_dump::lineText(bytes_, row);
        const auto begin = static_cast<std::size_t>(row == first.line ? first.column : 0);
        if (row == last.line) {
            // Needs from to be no greater than to: within one row the count is an unsigned
            // difference, columns 10 to 14 giving 4 characters, and would wrap if the ends were
            // swapped.
            out.append(text, begin, static_cast<std::size_t>(last.column) - begin);
            break;
        }
        out.append(text, begin);
        out += "\r\n";
    }
    return out;
}
