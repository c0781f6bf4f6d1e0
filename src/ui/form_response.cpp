#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "core/text.h"
#include "response/append_plan.h"
#include "response/body_file.h"
#include "response/body_start.h"
#include "response/find_text.h"
#include "response/header_scan.h"
#include "response/response_messages.h"
#include "response/save_text.h"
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
    if (scan.contentLength < 0)
        return refuse(msg::kNoContentLength);
    const std::string_view received(st.rcvBuffer.data(), static_cast<std::size_t>(st.rcvLength));
    const BodyStart start = findBodyStart(received, lines, scan.headerEnd);
    if (start.status == BodyStartStatus::LfNotArrived)
        return refuse(msg::kBodyStartNotArrived);
    if (start.status != BodyStartStatus::Found)
        return refuse(msg::kBodyStartUnclear);

    saver2.title = msg::kSaveDataTitle;
    saver2.fileName = proposedFileName(bytes(file->currentText()));
    if (!dialogs_.save(saver2)) {
        st.wholeMode = 0;
        return;
    }
    const std::string chosen = saver2.fileName;
    deleteFile(chosen);

    const ToNewPlan plan = planToNew(st.rcvLength, start.position, scan.contentLength);
    const char* body = st.rcvBuffer.data() + start.position;
    prog->setMaxValue(scan.contentLength);
    if (!writeBody(chosen, body, plan.write, scan.contentLength)) {
        // Nothing counted changes; the folder is still the one last used.
    } else if (!plan.complete()) {
        prog->setProgress(plan.received);
        if (st.wholeMode == 0)
            notify(msg::moreBytes(plan.remaining), 0);
        st.appendFileName = nameOf(chosen);
        st.bytesToAppend = plan.remaining;
        retr->setFocus();
    } else {
        prog->setProgress(scan.contentLength);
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
    std::string countText = decimal(st.bytesToAppend);
    if (st.wholeMode == 0) {
        std::optional<std::string> answer = dialogs_.prompt(msg::kPromptCaption, msg::kAppendPrompt, countText);
        if (!answer)
            return;
        countText = *answer;
    }
    if (const std::optional<std::int32_t> count = parseWholeNumber(countText)) {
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

    const AppendPlan plan = planAppend(st.bytesToAppend, st.rcvLength);
    if (!writeBody(chosen, st.rcvBuffer.data(), plan.write, st.bytesToAppend))
        return;
    if (!plan.complete()) {
        prog->addProgress(st.rcvLength);
        if (st.wholeMode == 0)
            notify(msg::moreBytes(plan.d), 0);
        st.appendFileName = nameOf(chosen);
        st.bytesToAppend = plan.d;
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
bool TForm1::writeBody(const std::string& path, const char* bytes, std::int32_t count, std::int64_t missing)
{
    const BodyWrite w = appendToFile(path, bytes, count);
    if (w.ok())
        return true;
    if (w.status == BodyWrite::Status::NotOpened)
        notify(msg::kCouldNotOpen, 1);
    else
        notify(msg::writeFailed(path, w.reason, w.fileSize, missing < 0 ? -1 : w.fileSize + missing), 1);
    state_->wholeMode = 0;
    return false;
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

void TForm1::ttTimer()
{
    ProgramState& st = *state_;
    if (st.wholeMode == 0) {
        tt->stop();
        whole->show();
        st.bytesToAppend = 0;
        return;
    }
    if (st.receiving != 0)
        return;
    tt->stop();
    appndClick();
    if (st.wholeMode == 0) {
        whole->show();
        return;
    }
    // A closed connection answers every Retrieve with 0 bytes at once; the body
    // can never be completed, so the loop ends instead of spinning.
    if (st.rcvLength == 0 && st.bytesToAppend > 0) {
        st.wholeMode = 0;
        notify(msg::connectionClosed(st.bytesToAppend), 1);
        st.bytesToAppend = 0;
        whole->show();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::int32_t>(0, st.autoWait)));
    retrClick();
    tt->start();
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
    saveText(path, resp->text());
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
