#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <string_view>

#include "core/file_io.h"
#include "core/text.h"
#include "exchange/exchange_session.h"
#include "response/find_text.h"
#include "response/response_messages.h"
#include "ui/fs_path.h"
#include "ui/history_combo.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace msg = response_messages;

void TForm1::bindResponse()
{
    bindClick(bsnew, &TForm1::bsnewClick);
    bindClick(appnd, &TForm1::appndClick);
    bindClick(whole, &TForm1::wholeClick);
    bindClick(Button14, &TForm1::Button14Click);
    bindClick(Button11, &TForm1::Button11Click);
    showLater_ = new QTimer(this);
    showLater_->setSingleShot(true);
    connect(showLater_, &QTimer::timeout, this, [this] { showSkippedText(); });
}

void TForm1::bsnewClick()
{
    session_->toNewClicked(fsPath(file->currentText()));
}

void TForm1::appndClick()
{
    session_->appendClicked();
}

void TForm1::wholeClick()
{
    session_->wholeClicked(fsPath(file->currentText()));
}

// At pause 0 chunks come faster than the eye and each showing of 100 KB costs
// milliseconds: the box then shows the latest chunk about 30 times a second.
// The label, the Retrieve caption and the gauge change with every chunk too,
// and painting them each time cost more than the rest of a chunk's work: the
// Response group is painted with the box, at the same pace.
void TForm1::showResponseText(std::string_view text)
{
    constexpr auto kShowInterval = std::chrono::milliseconds(33);
    const auto now = std::chrono::steady_clock::now();
    const bool paced = session_->pacedShowing();
    if (paced && now - lastShown_ < kShowInterval) {
        unshown_.assign(text);
        hasUnshown_ = true;
        GroupBox6->setUpdatesEnabled(false);
        if (!showLater_->isActive())
            showLater_->start(kShowInterval);
        return;
    }
    showLater_->stop();
    hasUnshown_ = false;
    resp->setText(text);
    lastShown_ = now;
    if (!GroupBox6->updatesEnabled())
        GroupBox6->setUpdatesEnabled(true);
}

void TForm1::showSkippedText()
{
    showLater_->stop();
    const bool held = !GroupBox6->updatesEnabled();
    if (hasUnshown_) {
        hasUnshown_ = false;
        resp->setText(unshown_);
        lastShown_ = std::chrono::steady_clock::now();
    }
    if (held) {
        GroupBox6->setUpdatesEnabled(true);
        // Painted now: the next chunk may hold the painting again before a
        // posted update would run.
        GroupBox6->repaint();
    }
}

// Save text: the response box's exact bytes into a file.
void TForm1::Button14Click()
{
    session_->saveTextClicked(resp->text());
}

// Find: the next match after the selection start.
void TForm1::Button11Click()
{
    if (!session_->mayFind())
        return;
    const std::string needle = bytes(find->currentText());
    const std::string text = resp->text();
    const int selStart = resp->selStart();
    const std::optional<int> at = findNext(text, needle, selStart, cs->isChecked());
    addToHistory(find, kHistoryLimit);
    if (at) {
        resp->setSelStart(*at);
        resp->setSelLength(static_cast<int>(needle.size()));
        resp->setFocus();
    } else {
        notify(msg::kNotFound, 0);
    }
}
