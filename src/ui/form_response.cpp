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
    bindClick(toNewButton, &TForm1::bsnewClick);
    bindClick(appendButton, &TForm1::appndClick);
    bindClick(wholeButton, &TForm1::wholeClick);
    bindClick(saveTextButton, &TForm1::Button14Click);
    bindClick(findButton, &TForm1::Button11Click);
    showLater_ = new QTimer(this);
    showLater_->setSingleShot(true);
    connect(showLater_, &QTimer::timeout, this, [this] { showSkippedText(); });
    connect(responseBox, &QPlainTextEdit::selectionChanged, this, [this] { updateReceivedHint(); });
}

void TForm1::bsnewClick()
{
    session_->toNewClicked(fsPath(fileBox->currentText()));
}

void TForm1::appndClick()
{
    session_->appendClicked();
}

void TForm1::wholeClick()
{
    session_->wholeClicked(fsPath(fileBox->currentText()));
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
        responseGroup->setUpdatesEnabled(false);
        if (!showLater_->isActive())
            showLater_->start(kShowInterval);
        return;
    }
    showLater_->stop();
    hasUnshown_ = false;
    putResponseText(text);
    lastShown_ = now;
    if (!responseGroup->updatesEnabled())
        responseGroup->setUpdatesEnabled(true);
}

void TForm1::showSkippedText()
{
    showLater_->stop();
    const bool held = !responseGroup->updatesEnabled();
    if (hasUnshown_) {
        hasUnshown_ = false;
        putResponseText(unshown_);
        lastShown_ = std::chrono::steady_clock::now();
    }
    if (held) {
        responseGroup->setUpdatesEnabled(true);
        // Painted now: the next chunk may hold the painting again before a
        // posted update would run.
        responseGroup->repaint();
    }
}

void TForm1::putResponseText(std::string_view text)
{
    if (hexView_) {
        responseBox->setHexDump(text);
        responseBox->setLineEnds({});
    } else {
        responseBox->setText(text);
        textViewText_.assign(text);
        responseBox->setLineEnds(lineEndsOf(text));
    }
}

// Save text: the response box's exact bytes into a file; in the hex view, the
// text the text view shows (the view changes how the bytes look, not them).
void TForm1::Button14Click()
{
    session_->saveTextClicked(hexView_ ? normalizeBreaks(textViewText_) : responseBox->text());
}

// Find: the next match after the selection start.
void TForm1::Button11Click()
{
    if (!session_->mayFind())
        return;
    const std::string needle = bytes(findBox->currentText());
    if (hexView_) {
        findInHex(needle);
        return;
    }
    const std::string text = responseBox->text();
    const int selStart = responseBox->selStart();
    const std::optional<int> at = findNext(text, needle, selStart, caseSensitiveBox->isChecked());
    addToHistory(findBox, kHistoryLimit);
    if (at) {
        responseBox->setSelStart(*at);
        responseBox->setSelLength(static_cast<int>(needle.size()));
        responseBox->setFocus();
    } else {
        notify(msg::kNotFound, 0);
    }
}
