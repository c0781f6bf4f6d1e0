#pragma once

#include <QPlainTextEdit>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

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
    // The same as setText, for long text the program made with LF breaks and
    // no CR (a hex dump): it reaches the document in one conversion.
    void setLfText(std::string_view text);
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
    void connectNotify(const QMetaMethod& signal) override;

signals:
    // The text changed; setting the same text again is no change.
    void changed();

private:
    void onTextChanged();
    void putDocumentText(const QString& text);
    int toQt(int position) const;
    int fromQt(int position) const;
    std::string known_; // the text as last reported, to drop no-op changes
    bool marks_ = false;
    std::vector<LineEnd> ends_;
};
