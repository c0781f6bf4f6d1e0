#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string_view>

#include "core/file_io.h"
#include "core/text.h"
#include "response/append_plan.h"
#include "response/body_file.h"
#include "response/body_kind.h"
#include "response/body_start.h"
#include "response/find_text.h"
#include "response/header_scan.h"
#include "response/response_messages.h"
#include "response/save_text.h"
#include "ui/fs_path.h"
#include "ui/gauge.h"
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
    connect(tt, &QTimer::timeout, this, [this] { guarded([this] { ttTimer(); }); });
    wholePause_ = new QTimer(this);
    wholePause_->setSingleShot(true);
    connect(wholePause_, &QTimer::timeout, this, [this] { guarded([this] { wholePauseEnd(); }); });
    showLater_ = new QTimer(this);
    showLater_->setSingleShot(true);
    connect(showLater_, &QTimer::timeout, this, [this] { showSkippedText(); });
}

// To new: the body of the chunk in rcvBuffer goes into a new file.
void TForm1::bsnewClick()
{
    ProgramState& st = *state_;
    if (st.receiving != 0 || tt->isActive() || transferBusy())
        return;
    auto refuse = [&](const std::string& text) {
        notify(text, 1);
        st.wholeMode = 0;
    };
    // The box still shows the chunk before the failed receive; its bytes are gone.
    if (st.rcvLength < 0)
        return refuse(msg::kNoChunkToSave);

    const std::vector<std::string> lines = resp->lines();
    const HeaderScan scan = scanHeader(lines);
    if (!scan.complete)
        return refuse(msg::kHeaderError);
    const std::optional<BodyFraming> framing = bodyFraming(scan);
    if (!framing)
        return refuse(msg::kNoContentLength);
    const std::string_view received(st.rcvBuffer.data(), static_cast<std::size_t>(st.rcvLength));
    const BodyStart start = findBodyStart(received, lines, scan.headerEnd);
    if (start.status == BodyStartStatus::LfNotArrived)
        return refuse(msg::kBodyStartNotArrived);
    if (start.status != BodyStartStatus::Found)
        return refuse(msg::kBodyStartUnclear);

    saver2.title = msg::kSaveDataTitle;
    saver2.fileName = proposedFileName(fsPath(file->currentText()));
    if (!dialogs_.save(saver2)) {
        st.wholeMode = 0;
        return;
    }
    // The file is made anew (created or emptied) by the first write below.
    const std::string chosen = saver2.fileName;

    if (framing->kind != BodyKind::ContentLength) {
        openBody_ = OpenBody(framing->kind);
        prog->setUnknownTotal();
        // A first part that could not be written leaves nothing to continue.
        if (!appendOpenBody(chosen, received.substr(static_cast<std::size_t>(start.position)), false,
                            BodyOpen::Truncate))
            openBody_ = OpenBody();
        saver2.initialDir = folderOf(chosen);
        saver2.fileName.clear();
        return;
    }
    openBody_ = OpenBody();
    const std::int32_t contentLength = framing->contentLength;
    const ToNewPlan plan = planToNew(st.rcvLength, start.position, contentLength);
    const char* body = st.rcvBuffer.data() + start.position;
    prog->setMaxValue(contentLength);
    if (!writeBody(chosen, body, plan.write, contentLength, BodyOpen::Truncate)) {
        // Nothing counted changes; the folder is still the one last used.
    } else if (!plan.complete()) {
        prog->setProgress(plan.received);
        if (st.wholeMode == 0)
            notify(msg::moreBytes(plan.remaining), 0);
        st.appendFileName = nameOf(chosen);
        st.bytesToAppend = plan.remaining;
        retr->setFocus();
    } else {
        prog->setProgress(contentLength);
        notify(plan.surplus > 0 ? msg::surplus(plan.surplus) : std::string(msg::kDone), 1);
        st.wholeMode = 0;
        st.appendFileName.clear();
        st.bytesToAppend = 0;
    }
    saver2.initialDir = folderOf(chosen);
    saver2.fileName.clear();
}

// Append: the chunk in rcvBuffer, or as much of it as the body still lacks,
// goes to the end of the body file.
void TForm1::appndClick()
{
    ProgramState& st = *state_;
    if (st.receiving != 0 || tt->isActive() || transferBusy())
        return;
    if (st.rcvLength < 0) {
        notify(msg::kNoChunkToAppend, 1);
        st.wholeMode = 0;
        return;
    }
    // A chunked or close-delimited body has no count to ask for.
    const bool open = openBody_.active();
    std::string countText = decimal(st.bytesToAppend);
    if (st.wholeMode == 0 && !open) {
        std::optional<std::string> answer = dialogs_.prompt(msg::kPromptCaption, msg::kAppendPrompt, countText);
        if (!answer)
            return;
        countText = *answer;
    }
    if (const std::optional<std::int32_t> count = open ? std::nullopt : parseWholeNumber(countText)) {
        if (*count < 0) {
            notify(msg::kNegativeCount, 1);
            st.wholeMode = 0;
            return;
        }
        st.bytesToAppend = *count;
    }

    finder.initialDir = saver2.initialDir;
    finder.fileName = st.appendFileName;
    finder.title = msg::kAppendTitle;
    std::string chosen;
    if (st.wholeMode == 0) {
        if (!dialogs_.open(finder))
            return;
        chosen = finder.fileName;
    } else {
        chosen = finder.initialDir + st.appendFileName;
    }
    if (open) {
        appendOpenBody(chosen, std::string_view(st.rcvBuffer.data(), static_cast<std::size_t>(st.rcvLength)),
                       st.rcvLength == 0);
        finder.fileName.clear();
        return;
    }

    const AppendPlan plan = planAppend(st.bytesToAppend, st.rcvLength);
    if (!writeBody(chosen, st.rcvBuffer.data(), plan.write, st.bytesToAppend))
        return;
    if (!plan.complete()) {
        prog->addProgress(st.rcvLength);
        if (st.wholeMode == 0)
            notify(msg::moreBytes(plan.d), 0);
        st.appendFileName = nameOf(chosen);
        st.bytesToAppend = plan.d;
        // In the loop nobody presses keys between chunks, and moving the focus
        // to and fro with Retrieve costs a repaint of both buttons per chunk.
        if (st.wholeMode == 0)
            retr->setFocus();
    } else {
        prog->addProgress(plan.write);
        notify(plan.surplus > 0 ? msg::surplus(plan.surplus) : std::string(msg::kDone), 1);
        st.wholeMode = 0;
        st.appendFileName.clear();
        st.bytesToAppend = 0;
    }
    finder.fileName.clear();
}

// Writes body bytes and tells the user when that fails. A failed write ends the
// Whole loop and changes nothing else: the chunk stays in rcvBuffer and the
// counters keep their values, so Append can write the same chunk again.
std::optional<std::int64_t> TForm1::writeBody(const std::string& path, const char* bytes, std::int32_t count,
                                              std::int64_t missing, BodyOpen mode)
{
    const std::string_view data(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
    const Result<BodyWritten> w = writeBodyBytes(path, data, mode, missing);
    if (w)
        return w->fileSize;
    notify(w.error().message, 1);
    state_->wholeMode = 0;
    return std::nullopt;
}

// The next part of a chunked or close-delimited body: its data goes to the
// file, then the end of the body, if it came, is told. closed: the receive gave
// 0 bytes. False when the write failed.
bool TForm1::appendOpenBody(const std::string& path, std::string_view received, bool closed, BodyOpen mode)
{
    ProgramState& st = *state_;
    const OpenBody::Step step = openBody_.next(received, closed);
    const std::optional<std::int64_t> held =
        writeBody(path, step.data.data(), static_cast<std::int32_t>(step.data.size()), -1, mode);
    if (!held)
        return false;
    openBody_.commit(step);
    prog->setProgress(openBody_.written());
    st.appendFileName = nameOf(path);
    st.bytesToAppend = 0;
    switch (step.end) {
    case OpenBody::End::Open:
        if (st.wholeMode == 0) {
            notify(msg::kMoreContent, 0);
            retr->setFocus();
        }
        return true;
    case OpenBody::End::Complete:
        notify(step.surplus > 0 ? msg::surplus(static_cast<std::int64_t>(step.surplus)) : std::string(msg::kDone), 1);
        st.appendFileName.clear();
        break;
    case OpenBody::End::Closed:
        notify(msg::doneAtClose(*held), 1);
        st.appendFileName.clear();
        break;
    case OpenBody::End::Cut:
        notify(msg::chunkedCut(step.brokenAt, *held), 1);
        break;
    case OpenBody::End::Broken:
        notify(msg::chunkedBroken(step.brokenAt, step.reason, *held), 1);
        break;
    }
    st.wholeMode = 0;
    return true;
}

// Whole: To new, then Retrieve and Append chunk after chunk, driven by tt.
void TForm1::wholeClick()
{
    ProgramState& st = *state_;
    if (st.receiving != 0 || tt->isActive() || transferBusy())
        return;
    const std::optional<std::string> answer =
        dialogs_.prompt(msg::kPromptCaption, msg::kPausePrompt, decimal(st.autoWait));
    if (!answer)
        return;
    if (const std::optional<std::int32_t> pause = parseWholeNumber(*answer))
        st.autoWait = *pause;
    st.wholeMode = 1;
    bsnewClick();
    if (st.wholeMode != 1)
        return;
    retrClick();
    whole->hide();
    tt->start();
}

// The loop's step: runs when a chunk has been shown (wholeChunkShown) and on
// every tick of tt, which also ends a loop that Retrieve or a failed receive stopped.
void TForm1::ttTimer()
{
    ProgramState& st = *state_;
    if (st.wholeMode == 0) {
        endWholeLoop();
        st.bytesToAppend = 0;
        return;
    }
    if (st.receiving != 0 || wholePause_->isActive())
        return;
    tt->stop();
    appndClick();
    if (st.wholeMode == 0) {
        endWholeLoop();
        return;
    }
    // A closed connection answers every Retrieve with 0 bytes at once; the body
    // can never be completed, so the loop ends instead of spinning.
    if (st.rcvLength == 0 && st.bytesToAppend > 0) {
        st.wholeMode = 0;
        notify(msg::connectionClosed(st.bytesToAppend), 1);
        st.bytesToAppend = 0;
        endWholeLoop();
        return;
    }
    // tt stays on through the pause: To new, Append, Whole, Send and Find keep
    // ignoring clicks, and Retrieve ends the loop.
    tt->start();
    wholePause_->start(std::max<std::int32_t>(0, st.autoWait));
}

void TForm1::wholePauseEnd()
{
    if (!tt->isActive())
        return;
    if (state_->wholeMode == 0) {
        ttTimer();
        return;
    }
    // Retrieve of the loop itself: with tt on it would read as the user's Stop.
    tt->stop();
    retrClick();
    tt->start();
}

void TForm1::wholeChunkShown()
{
    if (tt->isActive() && !wholePause_->isActive() && state_->receiving == 0)
        guarded([this] { ttTimer(); });
}

void TForm1::endWholeLoop()
{
    tt->stop();
    wholePause_->stop();
    whole->show();
    showSkippedText();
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
    const ProgramState& st = *state_;
    const bool paced = tt->isActive() && st.wholeMode == 1 && st.autoWait <= 0;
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
    if (state_->receiving != 0)
        return;
    saver2.title = msg::kSaveTextTitle;
    if (!dialogs_.save(saver2))
        return;
    const std::string path = saver2.fileName;
    if (const Result<void> saved = saveText(path, resp->text()); !saved) {
        dialogs_.error(saved.error().message + ".");
        return;
    }
    saver2.initialDir = folderOf(path);
    saver2.fileName.clear();
}

// Find: the next match after the selection start.
void TForm1::Button11Click()
{
    if (state_->receiving != 0 || tt->isActive())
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
