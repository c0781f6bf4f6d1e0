#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "compare/text_compare.h"
#include "ui/compare_line.h"

// One side of the Compare window: a row for each row of the comparison, this
// side's line or an empty placeholder where only the other side has one, so
// the two panes stay row for row. Rows are made from the lines and painted
// only while in sight, so showing 20,000 lines costs no more than showing a
// page (a text document would build a block and its formats for each).
// Read-only.
class ComparePane final : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Side { Left, Right };

    ComparePane(Side side, QWidget* parent = nullptr);

    // Shows the comparison, which must outlive the pane or the next call;
    // `columns`: the widest line of both sides, so both panes scroll across
    // the same width. `numbered`: a gutter with each line's number (hex dump
    // lines carry their offsets instead).
    void setComparison(const Comparison* comparison, std::size_t columns, bool numbered);
    // The row of the current difference, marked by a rule above it; none
    // for -1.
    void setCurrentRow(int row);

    // What a row shows: nothing for a placeholder.
    struct Row {
        CompareRow::Kind kind = CompareRow::Kind::Same;
        bool placeholder = false;
        ShownLine line;
    };
    Row row(std::size_t index) const;
    int rowCount() const;
    int topRow() const;
    int visibleRows() const;
    // The gutter's width (0 without numbers) and where a line's first column
    // starts, scrolled to the left edge: the same in both panes.
    int gutterWidth() const;
    int textLeft() const;

    // The colours of a row's background (null: the pane's own) and of its
    // changed characters.
    static QColor background(const Row& row);
    static QColor changedCharacters();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<std::size_t> lineOf(const CompareRow& row) const;
    const std::vector<std::pair<std::size_t, std::size_t>>& changesOf(const CompareRow& row) const;
    int lineHeight() const;
    void updateScrollBars();

    Side side_;
    const Comparison* comparison_ = nullptr;
    std::size_t columns_ = 0;
    bool numbered_ = false;
    int currentRow_ = -1;
};
