/*
 * Builds a window with two panes under a row of buttons and fills it from one comparison of two
 * byte strings. New texts and the Bytes box both lead to compare(), which makes the result at once
 * or hands the work to a job; compared() then installs it and showDifference() moves both panes to
 * the first difference. A job works on shared pointers to the texts and not on the window's
 * members, and a generation number tells the newest result from one that was overtaken.
 */
#include "ui/compare_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "core/utf8.h"

namespace {

// Bodies the text comparison would show badly: not UTF-8, or with NUL bytes.
bool binary(std::string_view bytes)
{
    // NUL needs its own search: it is valid UTF-8, so the encoding check alone would let it pass
    // as text.
    return bytes.find('\0') != std::string_view::npos || !isUtf8(bytes);
}

std::size_t widest(const std::vector<std::string>& lines)
{
    std::size_t width = 0;
    for (const std::string& line : lines)
        width = std::max(width, shownWidth(line));
    return width;
}

// Each scroll bar follows the other; setting the value it already has emits
// nothing, so the pair does not loop.
void follow(QScrollBar* a, QScrollBar* b)
{
    QObject::connect(a, &QScrollBar::valueChanged, b, &QScrollBar::setValue);
    QObject::connect(b, &QScrollBar::valueChanged, a, &QScrollBar::setValue);
}

// Texts smaller than this together are compared on the window's thread.
constexpr std::size_t kCompareHereBelow = 256 * 1024;

// The width travels with the comparison so that measuring each line also happens on the job's
// thread, not on the window's.
struct Made {
    Comparison comparison;
    std::size_t columns = 0; // the widest line of both sides
};

// Uses nothing but its arguments, which is what lets compare() run it on either thread.
Made make(const std::string& left, const std::string& right, bool bytes)
{
    Made m;
    m.comparison = bytes ? compareBytes(left, right) : compareTexts(left, right);
    m.columns = std::max(widest(m.comparison.leftLines), widest(m.comparison.rightLines));
    return m;
}

} // namespace

// Both texts start as empty strings, not null pointers, because compare() dereferences them at the
// end of this constructor. The function given to jobs_ queues each call on this window's event
// loop, so a finished job touches the panes on the window's thread only.
CompareWindow::CompareWindow(QWidget* parent)
    : QDialog(parent), left_(std::make_shared<const std::string>()), right_(std::make_shared<const std::string>()),
      jobs_([this](JobThread::Call call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); })
{
    setObjectName(QStringLiteral("compareWindow"));
    setWindowTitle(tr("Compare"));
    setModal(false);
    // Closing deletes the window, so it has to be created with new, and a pointer to it must not
    // be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    resize(1000, 640);

    leftTitle_ = new QLabel(this);
    leftTitle_->setObjectName(QStringLiteral("compareLeftTitle"));
    rightTitle_ = new QLabel(this);
    rightTitle_->setObjectName(QStringLiteral("compareRightTitle"));
    // Titles are names of requests or files: never read as markup, and a long
    // one does not widen the window.
    for (QLabel* title : {leftTitle_, rightTitle_}) {
        title->setTextFormat(Qt::PlainText);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    leftPane_ = new ComparePane(ComparePane::Side::Left, this);
    leftPane_->setObjectName(QStringLiteral("compareLeft"));
    rightPane_ = new ComparePane(ComparePane::Side::Right, this);
    rightPane_->setObjectName(QStringLiteral("compareRight"));
    follow(leftPane_->verticalScrollBar(), rightPane_->verticalScrollBar());
    follow(leftPane_->horizontalScrollBar(), rightPane_->horizontalScrollBar());

    previous_ = new QPushButton(tr("Previous difference"), this);
    previous_->setObjectName(QStringLiteral("previousDifference"));
    next_ = new QPushButton(tr("Next difference"), this);
    next_->setObjectName(QStringLiteral("nextDifference"));
    position_ = new QLabel(this);
    position_->setObjectName(QStringLiteral("differencePosition"));
    bytes_ = new QCheckBox(tr("Bytes"), this);
    bytes_->setObjectName(QStringLiteral("compareBytes"));
    next_->setShortcut(QKeySequence(Qt::Key_F8));
    next_->setToolTip(tr("F8"));
    previous_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    previous_->setToolTip(tr("Shift+F8"));
    connect(next_, &QPushButton::clicked, this, &CompareWindow::nextDifference);
    connect(previous_, &QPushButton::clicked, this, &CompareWindow::previousDifference);
    connect(bytes_, &QCheckBox::toggled, this, &CompareWindow::compare);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previous_);
    buttons->addWidget(next_);
    // The label takes all the spare width, which keeps the Bytes box at the right edge.
    buttons->addWidget(position_, 1);
    buttons->addWidget(bytes_);
    // Equal columns: both panes keep the same width, so they scroll alike.
    auto* panes = new QGridLayout;
    panes->addWidget(leftTitle_, 0, 0);
    panes->addWidget(rightTitle_, 0, 1);
    panes->addWidget(leftPane_, 1, 0);
    panes->addWidget(rightPane_, 1, 1);
    panes->setColumnStretch(0, 1);
    panes->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(panes, 1);
    // Compares the two empty texts, so the label, the buttons and the panes have a definite state
    // before setTexts() is called.
    compare();
}

void CompareWindow::setTexts(const QString& leftTitle, std::string_view leftBytes, const QString& rightTitle,
                             std::string_view rightBytes)
{
    leftTitle_->setText(leftTitle);
    rightTitle_->setText(rightTitle);
    // New strings replace the old ones instead of changing them: a job still at work holds its own
    // pointers to the former texts and reads them undisturbed.
    left_ = std::make_shared<const std::string>(leftBytes);
    right_ = std::make_shared<const std::string>(rightBytes);
    {
        // Without the blocker a change of the box would emit toggled and start a comparison of its
        // own besides the one below.
        const QSignalBlocker quiet(bytes_);
        bytes_->setChecked(binary(*left_) || binary(*right_));
    }
    compare();
}

bool CompareWindow::byBytes() const
{
    return bytes_->isChecked();
}

ComparePane* CompareWindow::pane(ComparePane::Side side) const
{
    return side == ComparePane::Side::Left ? leftPane_ : rightPane_;
}

void CompareWindow::compare()
{
    const bool bytes = byBytes();
    // Counted up for small texts too, so that a large job still running is dropped when it ends.
    // If that job carries 5 and the box is toggled, generation_ becomes 6 and the result for 5 is
    // ignored.
    const std::uint64_t generation = ++generation_;
    // Small texts are compared at once; large ones on the thread, the panes
    // keeping what they show until the new comparison is there.
    auto compareHere = [this, bytes] {
        Made m = make(*left_, *right_, bytes);
        compared(std::move(m.comparison), m.columns, bytes);
    };
    // The sizes are added: 262,143 bytes together are compared here, 262,144 go to the thread.
    if (left_->size() + right_->size() < kCompareHereBelow) {
        compareHere();
        return;
    }
    comparing_ = true;
    position_->setText(tr("Comparing…"));
    previous_->setEnabled(false);
    next_->setEnabled(false);
    // The first function runs off the window's thread, so it captures the shared pointers and not
    // `this`; the copies keep the texts alive even if setTexts() replaces them meanwhile. The
    // second one is the part that may touch the window.
    const bool started = jobs_.run<Made>([left = left_, right = right_, bytes] { return make(*left, *right, bytes); },
                                         [this, generation, bytes](Made m) {
                                             if (generation == generation_) // else a newer one is on its way
                                                 compared(std::move(m.comparison), m.columns, bytes);
                                         });
    // compared() also ends the waiting state set above, so this way out needs no clean-up of its
    // own.
    if (!started) // no thread: here after all
        compareHere();
}

void CompareWindow::compared(Comparison comparison, std::size_t columns, bool bytes)
{
    comparing_ = false;
    // The panes point at the comparison: let go of it before it changes.
    leftPane_->setComparison(nullptr, 0, false);
    rightPane_->setComparison(nullptr, 0, false);
    comparison_ = std::move(comparison);
    // The panes get the address of the member, not of the argument, which is gone when this method
    // returns. Line numbers are off for bytes, where the dump carries offsets.
    leftPane_->setComparison(&comparison_, columns, !bytes);
    rightPane_->setComparison(&comparison_, columns, !bytes);
    showDifference(comparison_.differences.empty() ? -1 : 0);
}

void CompareWindow::showDifference(int index)
{
    current_ = index;
    const int count = static_cast<int>(comparison_.differences.size());
    // The list of differences holds row numbers. With rows 3, 8 and 20, index 1 gives row 8, the
    // label "Difference 2 of 3" and both buttons enabled; index -1 gives row -1, which removes the
    // mark.
    const int row = index < 0 ? -1 : static_cast<int>(comparison_.differences[static_cast<std::size_t>(index)]);
    leftPane_->setCurrentRow(row);
    rightPane_->setCurrentRow(row);
    // Setting the left bar is enough, as follow() passes the value to the right one. A row beyond
    // the bar's maximum is clamped to it, so a difference near the end may not stand at the top.
    if (row >= 0)
        leftPane_->verticalScrollBar()->setValue(row);
    position_->setText(count == 0 ? tr("No differences") : tr("Difference %1 of %2").arg(index + 1).arg(count));
    previous_->setEnabled(index > 0);
    next_->setEnabled(index >= 0 && index + 1 < count);
}

void CompareWindow::nextDifference()
{
    if (current_ >= 0 && current_ + 1 < static_cast<int>(comparison_.differences.size()))
        showDifference(current_ + 1);
}

void CompareWindow::previousDifference()
{
    if (current_ > 0)
        showDifference(current_ - 1);
}
