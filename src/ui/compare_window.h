#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compare/text_compare.h"
#include "core/job_thread.h"
#include "ui/compare_pane.h"

class QCheckBox;
class QLabel;
class QPushButton;

// Two texts side by side, row for row: equal lines plain, changed lines and
// their changed characters marked, lines of one side only beside an empty
// placeholder. Next and Previous difference move both panes, which scroll
// together. "Bytes" compares the bytes as hex dump lines instead of lines of
// text; it starts on when a side is not UTF-8 or holds NUL bytes.
// The comparison is made on a thread of its own (two large bodies take a
// while); the panes show it when it is done.
// Not modal: `auto* w = new CompareWindow(parent); w->setTexts(...); w->show();`
class CompareWindow final : public QDialog {
    Q_OBJECT
public:
    explicit CompareWindow(QWidget* parent = nullptr);

    // Compares these two bodies and shows the first difference.
    void setTexts(const QString& leftTitle, std::string_view leftBytes, const QString& rightTitle,
                  std::string_view rightBytes);

    // The comparison is being made; comparison() is the last one made.
    bool comparing() const { return comparing_; }
    const Comparison& comparison() const { return comparison_; }
    // The index into comparison().differences shown; -1 when there is none.
    int currentDifference() const { return current_; }
    bool byBytes() const;
    ComparePane* pane(ComparePane::Side side) const;

    // Both panes move to that difference; does nothing past the ends.
    void nextDifference();
    void previousDifference();

private:
    void compare();
    void showDifference(int index);

    void compared(Comparison comparison, std::size_t columns, bool bytes);

    // Shared with the thread that compares them.
    std::shared_ptr<const std::string> left_, right_;
    Comparison comparison_;
    JobThread jobs_;
    std::uint64_t generation_ = 0; // of the comparison asked for last
    bool comparing_ = false;
    int current_ = -1;
    QLabel* leftTitle_ = nullptr;
    QLabel* rightTitle_ = nullptr;
    ComparePane* leftPane_ = nullptr;
    ComparePane* rightPane_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* previous_ = nullptr;
    QLabel* position_ = nullptr;
    QCheckBox* bytes_ = nullptr;
};
