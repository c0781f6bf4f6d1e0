// The View menu's ways of looking at the response: the hex view and the marks
// of line ends. Neither changes a byte of what is sent, saved or found.
#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include "core/text.h"
#include "exchange/exchange_session.h"
#include "response/find_text.h"
#include "response/hex_dump.h"
#include "response/response_messages.h"
#include "response/shown_chunk.h"
#include "ui/latin1.h"
#include "ui/memo.h"
#include "ui/tform1.h"

namespace msg = response_messages;

namespace {

std::string hexLower(std::size_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return out;
}

} // namespace

void TForm1::setHexView(bool on)
{
    if (hexView_ == on)
        return;
    // A chunk held back by the pace is shown first, in the view it was made for.
    showSkippedText();
    hexView_ = on;
    if (on) {
        if (responseCleared_)
            hexBytes_.clear();
        else
            hexBytes_.assign(session_->lastChunk());
        putResponseText(hexBytes_);
        responseBox->setLineEndMarks(false);
    } else {
        putResponseText(textViewText_);
        responseBox->setLineEndMarks(lineEndsAction_ != nullptr && lineEndsAction_->isChecked());
        hexBytes_.clear();
    }
    if (hexAction_ != nullptr && hexAction_->isChecked() != on)
        hexAction_->setChecked(on);
    updateReceivedHint();
}

void TForm1::setLineEndMarks(bool on)
{
    requestBox->setLineEndMarks(on);
    responseBox->setLineEndMarks(on && !hexView_);
    if (lineEndsAction_ != nullptr && lineEndsAction_->isChecked() != on)
        lineEndsAction_->setChecked(on);
}

void TForm1::findInHex(const std::string& needle)
{
    // From one byte after the one the selection starts on, as Find in the text.
    const int from =
        hexBytes_.empty() ? 0 : static_cast<int>(hex_dump::byteAt(responseBox->selStart(), hexBytes_.size()));
    const std::optional<int> at = findNext(hexBytes_, needle, from, caseSensitiveBox->isChecked());
    if (!at) {
        notify(msg::kNotFound, 0);
        return;
    }
    const auto first = static_cast<std::size_t>(*at);
    const int start = hex_dump::hexPosition(first);
    responseBox->setSelStart(start);
    responseBox->setSelLength(hex_dump::hexPosition(first + needle.size() - 1) + 2 - start);
    responseBox->setFocus();
}

void TForm1::updateReceivedHint()
{
    std::string hint = session_->timingsHint();
    const int length = responseBox->selLength();
    if (length > 0) {
        const std::size_t count = hexView_
                                      ? hex_dump::selectedBytes(responseBox->selStart(), length, hexBytes_.size()).count
                                      : static_cast<std::size_t>(length);
        hint += (hint.empty() ? "" : "\n") + std::string("Selected: ") + decimal(static_cast<std::int64_t>(count)) +
                " bytes (0x" + hexLower(count) + ")";
    }
    receivedLabel->setToolTip(qs(hint));
}
