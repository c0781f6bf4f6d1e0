#pragma once

#include <QAbstractScrollArea>
#include <optional>
#include <string>
#include <string_view>

// The hex dump of a chunk (hexDumpText's lines), read-only. A line is made
// from the bytes and painted only while it is in sight, so showing 100 KB
// costs no more than showing 1 KB; a text document of the 6,250 lines took
// longer to build than the chunk took to arrive.
// Selection by mouse and keys as in the text boxes, Copy and Select all.
// Positions count each line break as two characters (CR LF), as the response
// box does.
class HexView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HexView(QWidget* parent = nullptr);

    // Shows the dump of these bytes from its top, the caret at the start.
    void setBytes(std::string_view bytes);
    // The whole dump, its lines ending in CR LF (made when asked).
    std::string text() const;

    int selStart() const;
    int selLength() const;
    // Moves the caret to the position and drops the selection; a position in a
    // break stands at the end of its line. The caret comes into sight.
    void setSelStart(int position);
    // Selects this many characters from the selection start, to the end at most.
    void setSelLength(int length);
    void selectAll();
    // The selected text into the clipboard, its lines ending in LF as the
    // text boxes copy theirs.
    void copy() const;

signals:
    void selectionChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The text's lines with the empty one after the last break.
    int rows() const;
    int visibleRows() const;
    qreal lineHeight() const;
    QString line(int row) const;
    // Where a column of a row's line starts, from the line's left edge.
    qreal columnX(const QString& text, int column) const;
    int positionAt(const QPoint& point) const;
    // Selects from anchor to caret (the same for none), each in its place in
    // the text; the caret comes into sight.
    void select(int anchor, int caret);
    // Where a key sends the caret.
    enum class Move {
        NextChar,
        PreviousChar,
        NextLine,
        PreviousLine,
        NextPage,
        PreviousPage,
        StartOfLine,
        EndOfLine,
        StartOfText,
        EndOfText
    };
    struct KeyAction {
        Move move;
        bool select; // the anchor stays: the selection grows or shrinks
    };
    static std::optional<KeyAction> keyAction(const QKeyEvent* event);
    // The caret's place after the move; up and down go to this column.
    int target(Move move, int column) const;
    void ensureCaretVisible();
    void updateScrollBars();
    std::string textBetween(int from, int to) const;

    std::string bytes_;
    int anchor_ = 0; // positions as the response box counts them
    int caret_ = 0;
    int wantedColumn_ = -1; // the column up and down keep to, while they repeat
};
