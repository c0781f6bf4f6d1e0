#pragma once

#include <QPlainTextEdit>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

class HexView;

// A multi-line box over QPlainTextEdit that speaks in bytes with CR LF breaks.
// Positions count a line break as two characters, as the rest of the program does.
class Memo final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);

    // The exact text, line breaks as CR LF.
    std::string text() const;
    // Replaces the text; every lone CR or LF becomes CR LF.
    void setText(std::string_view text);
    // Shows the bytes as their hex dump (hexDumpText's lines) in a view over
    // the box that makes and paints only the lines in sight. Until the next
    // setText, text(), the positions and the selection are the dump's, its
    // lines ending in CR LF.
    void setHexDump(std::string_view bytes);
    // Appends the line and CR LF at the end of the text.
    void addLine(std::string_view line);
    // The lines between CR LF breaks, an empty last piece not counted.
    std::vector<std::string> lines() const;
    int lineCount() const;

    int selStart() const;
    int selLength() const;
    // Moves the caret to the position and drops the selection.
    void setSelStart(int position);
    // Selects this many characters from the selection start.
    void setSelLength(int length);

    // Marks each line break where its line ends ("CR LF", "CR" or "LF" in a
    // small tag), drawn over the box: the text itself does not change.
    void setLineEndMarks(bool on);
    bool lineEndMarks() const { return marks_; }
    // What each break stands for, in order (breaks beyond the list: CR LF).
    void setLineEnds(std::vector<LineEnd> ends);
    const std::vector<LineEnd>& lineEnds() const { return ends_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;

signals:
    // The text changed; setting the same text again is no change.
    void changed();

private:
    void onTextChanged();
    // Emits changed when the text differs from the one last reported.
    void reportChange();
    void putDocumentText(const QString& text);
    int toQt(int position) const;
    int fromQt(int position) const;
    std::string known_; // the text as last reported, to drop no-op changes
    bool marks_ = false;
    std::vector<LineEnd> ends_;
    HexView* hex_ = nullptr; // made at the first dump
    bool dumping_ = false;   // the dump is shown, over the document
};
