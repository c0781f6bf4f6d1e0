#include "ui/memo.h"

#include <algorithm>

#include <QMetaMethod>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "core/text.h"
#include "ui/hex_view.h"
#include "ui/latin1.h"

namespace {

// Qt keeps paragraphs; each break of ours (CR LF, or a lone CR or LF, which
// setText makes CR LF) is one paragraph break there.
QString toDocumentText(std::string_view text)
{
    // Written in place: a received chunk is up to 100 KB and shown at once.
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* o = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            *o++ = QChar(u'\n');
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            *o++ = QChar(static_cast<unsigned char>(c));
        }
    }
    out.truncate(o - out.constData());
    return out;
}

bool isBreak(char16_t u)
{
    return u == 0x2029 || u == 0x2028 || u == u'\n';
}

} // namespace

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
    connect(this, &QPlainTextEdit::textChanged, this, &Memo::onTextChanged);
}

std::string Memo::text() const
{
    if (dumping_)
        return hex_->text();
    // toRawText keeps every character (toPlainText would turn 0xA0 into a space);
    // paragraph and line separators are our line breaks.
    const QString raw = document()->toRawText();
    // Room for every character as a break; cut to size after.
    std::string out(static_cast<std::size_t>(raw.size()) * 2, '\0');
    char* o = out.data();
    for (const QChar ch : raw) {
        const char16_t u = ch.unicode();
        if (isBreak(u)) {
            *o++ = '\r';
            *o++ = '\n';
        } else {
            *o++ = u < 256 ? static_cast<char>(u) : '?';
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

void Memo::setText(std::string_view text)
{
    putDocumentText(toDocumentText(text));
}

void Memo::setHexDump(std::string_view bytes)
{
    if (hex_ == nullptr) {
        hex_ = new HexView(this);
        // Its place in the order of the keys: the box's own.
        QWidget::setTabOrder(this, hex_);
        connect(hex_, &HexView::selectionChanged, this, &Memo::selectionChanged);
    }
    hex_->setBytes(bytes);
    if (!dumping_) {
        dumping_ = true;
        const bool focused = hasFocus();
        hex_->setAccessibleName(accessibleName());
        hex_->setGeometry(rect());
        hex_->show();
        hex_->raise();
        setFocusProxy(hex_);
        if (focused)
            hex_->setFocus();
        document()->setPlainText(QString()); // hidden: not kept
    }
    reportChange();
}

void Memo::putDocumentText(const QString& text)
{
    const bool leftDump = dumping_;
    if (dumping_) {
        dumping_ = false;
        const bool focused = hex_->hasFocus();
        setFocusProxy(nullptr);
        hex_->hide();
        hex_->setBytes({});
        if (focused)
            setFocus();
    }
    // The document's own setPlainText: QPlainTextEdit's then gives the whole
    // text the caret's character format again, a millisecond for 500 KB.
    document()->setPlainText(text);
    // What QPlainTextEdit's does besides: the caret at the start, the view at the top.
    setTextCursor(QTextCursor(document()));
    if (leftDump)
        reportChange(); // the empty document may not have changed
}

void Memo::addLine(std::string_view line)
{
    std::string all = text();
    all.append(line);
    all += "\r\n";
    setText(all);
}

std::vector<std::string> Memo::lines() const
{
    return splitLines(text());
}

int Memo::lineCount() const
{
    return static_cast<int>(lines().size());
}

void Memo::onTextChanged()
{
    reportChange();
}

void Memo::reportChange()
{
    // Building the text of 100 KB costs a millisecond: done only while
    // someone listens (the response box has no listener).
    if (!isSignalConnected(QMetaMethod::fromSignal(&Memo::changed)))
        return;
    std::string now = text();
    if (now == known_)
        return;
    known_ = std::move(now);
    emit changed();
}

void Memo::connectNotify(const QMetaMethod& signal)
{
    QPlainTextEdit::connectNotify(signal);
    // The text a new listener's changes are measured against.
    if (signal == QMetaMethod::fromSignal(&Memo::changed))
        known_ = text();
}

int Memo::toQt(int position) const
{
    // Every LF of a CR LF pair before the position is a character that Qt does
    // not have. Counted over the document's own text, without building ours.
    const QString raw = document()->toRawText();
    const int end = std::max(position, 0);
    int ours = 0; // our position of the character at i
    int extra = 0;
    for (qsizetype i = 0; i < raw.size() && ours < end; ++i) {
        if (isBreak(raw.at(i).unicode())) {
            if (ours + 1 < end)
                ++extra;
            ours += 2;
        } else {
            ours += 1;
        }
    }
    return std::min(end, ours) - extra;
}

int Memo::fromQt(int position) const
{
    const QString raw = document()->toRawText();
    const int end = std::clamp(position, 0, static_cast<int>(raw.size()));
    int breaks = 0;
    for (int i = 0; i < end; ++i) {
        if (isBreak(raw.at(i).unicode()))
            ++breaks;
    }
    return end + breaks;
}

int Memo::selStart() const
{
    if (dumping_)
        return hex_->selStart();
    return fromQt(textCursor().selectionStart());
}

int Memo::selLength() const
{
    if (dumping_)
        return hex_->selLength();
    const QTextCursor c = textCursor();
    // Asked at every change of the caret: no selection needs no count of breaks.
    if (!c.hasSelection())
        return 0;
    return fromQt(c.selectionEnd()) - fromQt(c.selectionStart());
}

void Memo::setSelStart(int position)
{
    if (dumping_) {
        hex_->setSelStart(position);
        return;
    }
    QTextCursor c = textCursor();
    c.setPosition(toQt(position));
    setTextCursor(c);
}

void Memo::setSelLength(int length)
{
    if (dumping_) {
        hex_->setSelLength(length);
        return;
    }
    const int start = selStart();
    QTextCursor c = textCursor();
    c.setPosition(toQt(start));
    c.setPosition(toQt(start + std::max(0, length)), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void Memo::setLineEndMarks(bool on)
{
    if (marks_ == on)
        return;
    marks_ = on;
    viewport()->update();
}

void Memo::setLineEnds(std::vector<LineEnd> ends)
{
    ends_ = std::move(ends);
    if (marks_)
        viewport()->update();
}

void Memo::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    if (hex_ != nullptr)
        hex_->setGeometry(rect());
}

void Memo::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!marks_)
        return;
    QPainter painter(viewport());
    QFont small = font();
    small.setPointSizeF(std::max(4.0, font().pointSizeF() * 0.6));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    const QColor tag = palette().color(QPalette::Highlight);
    const QPointF offset = contentOffset();
    const int bottom = event->rect().bottom();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && block.next().isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        if (box.top() > bottom)
            break;
        const QTextLayout* layout = block.layout();
        if (layout == nullptr || layout->lineCount() == 0)
            continue;
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        const auto n = static_cast<std::size_t>(block.blockNumber());
        const LineEnd end = n < ends_.size() ? ends_[n] : LineEnd::CrLf;
        const QString label = end == LineEnd::CrLf ? QStringLiteral("CR LF")
                              : end == LineEnd::Cr ? QStringLiteral("CR")
                                                   : QStringLiteral("LF");
        const qreal x = box.left() + last.cursorToX(block.length() - 1) + 2;
        const QRectF where(x, box.top() + last.y() + (last.height() - metrics.height()) / 2,
                           metrics.horizontalAdvance(label) + 4, metrics.height());
        painter.fillRect(where, tag.lighter(170));
        painter.setPen(tag.darker(120));
        painter.drawText(where, Qt::AlignCenter, label);
    }
}
