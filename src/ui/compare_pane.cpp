/*
 * Draws one side of a comparison as rows of equal height, with marks behind changed characters
 * and, if asked for, a gutter of line numbers. setComparison() stores a pointer, not a copy, so
 * the comparison must stay alive until another replaces it. Each paint reads the scroll bars and
 * has row() build the text of just the rows in sight; none is kept between paints. The vertical
 * bar counts rows and the horizontal one pixels. updateScrollBars() has to run after a change of
 * comparison, font or size, since both ranges depend on them.
 */
#include "ui/compare_pane.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kMargin = 4;
// A longer line is laid out only round the columns in sight: laying out a
// line of a megabyte at every paint would stall the scrolling.
constexpr int kWholeLine = 1024;

const QColor kChangedRow(0xff, 0xf3, 0xc4);
const QColor kChangedChars(0xff, 0xb9, 0x4a);
const QColor kOnlyLeftRow(0xff, 0xd9, 0xd9);
const QColor kOnlyRightRow(0xd5, 0xf2, 0xd5);
const QColor kPlaceholder(0xe6, 0xe6, 0xe6);
const QColor kCurrentRule(0x30, 0x60, 0xc0);

} // namespace

ComparePane::ComparePane(Side side, QWidget* parent) : QAbstractScrollArea(parent), side_(side)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    updateScrollBars();
}

void ComparePane::setComparison(const Comparison* comparison, std::size_t columns, bool numbered)
{
    comparison_ = comparison;
    columns_ = columns;
    numbered_ = numbered;
    // No row has the index -1, so no rule is painted until setCurrentRow() names one.
    currentRow_ = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void ComparePane::setCurrentRow(int row)
{
    currentRow_ = row;
    viewport()->update();
}

std::optional<std::size_t> ComparePane::lineOf(const CompareRow& row) const
{
    return side_ == Side::Left ? row.leftLine : row.rightLine;
}

const std::vector<std::pair<std::size_t, std::size_t>>& ComparePane::changesOf(const CompareRow& row) const
{
    return side_ == Side::Left ? row.leftChanges : row.rightChanges;
}

ComparePane::Row ComparePane::row(std::size_t index) const
{
    Row shown;
    if (!comparison_ || index >= comparison_->rows.size())
        return shown;
    const CompareRow& row = comparison_->rows[index];
    shown.kind = row.kind;
    const std::optional<std::size_t> line = lineOf(row);
    // This side has no line in the row. The placeholder still takes up a row, so an index means
    // the same row in both panes.
    if (!line) {
        shown.placeholder = true;
        return shown;
    }
    const std::vector<std::string>& lines = side_ == Side::Left ? comparison_->leftLines : comparison_->rightLines;
    shown.line = shownLine(lines[*line], changesOf(row));
    return shown;
}

QColor ComparePane::background(const Row& row)
{
    if (row.placeholder)
        return kPlaceholder;
    switch (row.kind) {
    case CompareRow::Kind::Same:
        // An invalid colour, which paintEvent() replaces with the palette's base colour.
        return {};
    case CompareRow::Kind::Changed:
        return kChangedRow;
    case CompareRow::Kind::OnlyLeft:
        return kOnlyLeftRow;
    case CompareRow::Kind::OnlyRight:
        return kOnlyRightRow;
    }
    return {};
}

QColor ComparePane::changedCharacters()
{
    return kChangedChars;
}

int ComparePane::rowCount() const
{
    // Capped because the scroll bars and the paint loop count rows in int.
    return comparison_ ? static_cast<int>(std::min<std::size_t>(comparison_->rows.size(), INT_MAX)) : 0;
}

int ComparePane::topRow() const
{
    return verticalScrollBar()->value();
}

int ComparePane::gutterWidth() const
{
    if (!numbered_ || !comparison_)
        return 0;
    // Digits for the longer side, so both gutters are as wide.
    std::size_t lines = std::max(comparison_->leftLines.size(), comparison_->rightLines.size());
    // With 120 lines on one side and 95 on the other, 120 goes to 12 and then to 1, which makes 3
    // digits.
    int digits = 1;
    for (; lines >= 10; lines /= 10)
        ++digits;
    return static_cast<int>(std::ceil(digits * QFontMetricsF(font()).averageCharWidth())) + 2 * kMargin;
}

int ComparePane::textLeft() const
{
    return gutterWidth() + kMargin;
}

int ComparePane::lineHeight() const
{
    // At least 1, because visibleRows() divides by it.
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int ComparePane::visibleRows() const
{
    // Counts whole rows only; paintEvent() adds the one that is cut off at the lower edge.
    return std::max(1, viewport()->height() / lineHeight());
}

void ComparePane::updateScrollBars()
{
    const int rows = rowCount();
    // The highest value puts the last row at the bottom: 100 rows with 30 in sight scroll from 0
    // to 70.
    verticalScrollBar()->setRange(0, std::max(0, rows - visibleRows()));
    verticalScrollBar()->setPageStep(visibleRows());
    verticalScrollBar()->setSingleStep(1);

    const qreal charWidth = QFontMetricsF(font()).averageCharWidth();
    const double width = std::ceil(static_cast<double>(columns_) * charWidth) + 2 * kMargin;
    // Capped while still a double, since converting a value that does not fit an int is undefined.
    const int contentWidth = static_cast<int>(std::min<double>(width, INT_MAX / 2));
    const int textWidth = std::max(1, viewport()->width() - gutterWidth());
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - textWidth));
    horizontalScrollBar()->setPageStep(textWidth);
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(charWidth)));
}

void ComparePane::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ComparePane::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Row height, gutter and column width all come from the font, so the old ranges no longer fit.
    if (event->type() == QEvent::FontChange)
        updateScrollBars();
}

void ComparePane::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setClipRect(event->rect());
    if (!comparison_)
        return;
    const QFontMetricsF metrics(font());
    const qreal charWidth = metrics.averageCharWidth();
    const int height = lineHeight();
    const int scrollX = horizontalScrollBar()->value();
    const int width = viewport()->width();
    const int first = topRow();
    // One past the last row to paint: from row 5 with 10 whole rows in sight it is 16, so row 15,
    // partly in sight, is painted too.
    const int last = std::min(rowCount(), first + visibleRows() + 1);
    const QColor base = palette().color(QPalette::Base);
    const QColor textColour = palette().color(QPalette::Text);
    const int gutter = gutterWidth();
    // Setting a clip replaces the one before it, so the part to repaint has to be worked into this
    // one.
    const QRect textArea = QRect(gutter, 0, width - gutter, viewport()->height()).intersected(event->rect());

    for (int index = first; index < last; ++index) {
        const int y = (index - first) * height;
        const QRect band(0, y, width, height);
        if (!band.intersects(event->rect()))
            continue;
        const Row shown = row(static_cast<std::size_t>(index));
        const QColor colour = background(shown);
        painter.fillRect(band, colour.isValid() ? colour : base);
        if (index == currentRow_)
            painter.fillRect(QRect(0, y, width, 1), kCurrentRule);
        if (shown.placeholder)
            continue;
        const CompareRow& compared = comparison_->rows[static_cast<std::size_t>(index)];
        if (gutter > 0) {
            painter.setClipRect(event->rect());
            painter.setPen(palette().color(QPalette::PlaceholderText));
            // lineOf() has a value here, because rows without a line were skipped above. Lines are
            // held from 0 and shown from 1.
            painter.drawText(QRect(0, y, gutter - kMargin, height), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(*lineOf(compared) + 1));
        }
        // The text scrolls under the gutter, never over it.
        painter.setClipRect(textArea);

        const QString& text = shown.line.text;
        // The columns laid out: the whole of a short line, the part in sight
        // of a long one (placed as if each column were one character wide).
        int from = 0, count = static_cast<int>(text.size());
        if (text.size() > kWholeLine) {
            // Leaves 8 columns to spare at each end. With characters 8 pixels wide, scrollX 4000
            // and a viewport of 800, from is 500 - 8 = 492 and count is at most 100 + 16 = 116,
            // which reaches column 608.
            from = std::max(0, static_cast<int>(scrollX / charWidth) - 8);
            // Nothing when the line ends left of the part in sight.
            count = std::clamp(count - from, 0, static_cast<int>(width / charWidth) + 16);
        }
        // Where column from is painted; for a short line from is 0, and this is the text's start
        // less the scrolling.
        const qreal left = textLeft() - scrollX + from * charWidth;
        // Measures the real width of the text up to the column, so the marks fit characters that
        // are not of average width. Columns outside the laid-out part fall on its ends: with from
        // 492 and count 116, column 100 gives left and column 700 the part's right end.
        auto xOf = [&](int column) {
            const int inPart = std::clamp(column - from, 0, count);
            return left + metrics.horizontalAdvance(text.mid(from, inPart));
        };
        // The marks are filled before the text is drawn, or they would cover it.
        for (const auto& [start, length] : shown.line.marked) {
            const qreal x0 = xOf(start);
            // A change of the line end alone: a block after the text.
            const qreal x1 = length == 0 ? x0 + charWidth : xOf(start + length);
            painter.fillRect(QRectF(x0, y, x1 - x0, height), kChangedChars);
        }
        painter.setPen(textColour);
        // The point given to drawText() lies on the baseline, so the ascent is added to the row's
        // top.
        painter.drawText(QPointF(left, y + metrics.ascent()), text.mid(from, count));
        // Widens the clip again, or the next row's band would not be filled under the gutter.
        painter.setClipRect(event->rect());
    }
}
