/*
 * Shows a connection's frame log as text and keeps it current while the window is visible. A
 * timer, running only between showEvent() and hideEvent(), calls refresh(), which asks log_ for
 * the present log and appends just the entries not shown yet. shownLog_ and shownEntries_ record
 * which log the text holds and how far; without a log, the text comes from instead_.
 */
#include "ui/frames_window.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "protocol/frame_log.h"

FramesWindow::FramesWindow(std::function<std::shared_ptr<const FrameLog>()> log, std::function<std::string()> instead,
                           QWidget* parent)
    : QDialog(parent), log_(std::move(log)), instead_(std::move(instead))
{
    setObjectName(QStringLiteral("framesWindow"));
    setWindowTitle(QStringLiteral("Frames"));
    setModal(false);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("framesText"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    resize(720, 480);
    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
}

void FramesWindow::refresh()
{
    const std::shared_ptr<const FrameLog> log = log_();
    if (!log) {
        const std::string instead = instead_();
        // Replaced only on a change, since setPlainText() on every tick would undo the user's
        // selection and scroll position.
        if (shownLog_ || instead != shownInstead_ || text_->document()->isEmpty()) {
            shownLog_.reset();
            shownEntries_ = 0;
            shownInstead_ = instead;
            text_->setPlainText(QString::fromStdString(instead));
        }
        return;
    }
    // Holding shownLog_ keeps the old log alive, so a new one cannot have the same address and be
    // taken for it.
    if (log != shownLog_) {
        shownLog_ = log;
        shownEntries_ = 0;
        shownInstead_.clear();
        text_->clear();
    }
    const std::vector<std::string> fresh = log->entries(shownEntries_);
    if (fresh.empty())
        return;
    // With 5 entries shown and 3 fresh ones this becomes 8, where the next call starts.
    shownEntries_ += fresh.size();
    std::string added;
    for (const std::string& entry : fresh) {
        added += entry;
        if (!entry.empty() && entry.back() != '\n')
            added += '\n';
    }
    if (!added.empty() && added.back() == '\n')
        added.pop_back(); // appendPlainText starts a line of its own
    // The view follows the end only when it was there: a user reading back
    // keeps the place.
    QScrollBar* bar = text_->verticalScrollBar();
    // Read before the append, which can raise the maximum.
    const bool atEnd = bar->value() == bar->maximum();
    const int keep = bar->value();
    text_->appendPlainText(QString::fromUtf8(added.data(), static_cast<qsizetype>(added.size())));
    bar->setValue(atEnd ? bar->maximum() : keep);
}

void FramesWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Fills the text at once; the timer's first tick comes only after 200 ms.
    refresh();
    timer_->start();
}

void FramesWindow::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QDialog::hideEvent(event);
}
