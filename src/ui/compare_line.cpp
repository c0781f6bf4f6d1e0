/*
 * Turns a line's raw bytes into text that can be painted, and byte ranges into ranges of that
 * text. shownLine() walks the bytes once, a character or a bad byte at a time, and notes for each
 * byte where its character's text starts and ends; the changes are then looked up in these notes.
 * A line without changes skips the notes. shownWidth() gives a bound from the bytes alone, without
 * building the text.
 */
#include "ui/compare_line.h"

#include <algorithm>

#include "core/utf8.h"

namespace {

constexpr int kTabStop = 8;

// Characters that would paint nothing, or move the text around them.
bool hidden(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Surrogate ||
           category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f;
}

} // namespace

ShownLine shownLine(std::string_view bytes, const std::vector<std::pair<std::size_t, std::size_t>>& changes)
{
    ShownLine shown;
    QString& text = shown.text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    const bool marks = !changes.empty();
    // Where each byte's character starts in the text and where it ends.
    std::vector<int> from(marks ? bytes.size() + 1 : 0), to(marks ? bytes.size() : 0);
    // To be called after the character's text was appended: the end is the text's size at that
    // moment, while start is the size from before.
    auto place = [&](std::size_t at, std::size_t count, int start) {
        if (!marks)
            return;
        for (std::size_t k = at; k < at + count; ++k) {
            from[k] = start;
            to[k] = static_cast<int>(text.size());
        }
    };

    std::size_t i = 0;
    while (i < bytes.size()) {
        const int start = static_cast<int>(text.size());
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            // After 3 columns a tab gives 8 - 3 % 8 = 5 spaces, and at column 8 it gives a full 8.
            if (byte == '\t')
                text.append(QString(kTabStop - start % kTabStop, QLatin1Char(' ')));
            else if (byte < 0x20)
                text.append(QChar(0x2400 + byte));
            else if (byte == 0x7f)
                text.append(QChar(0x2421));
            else
                text.append(QLatin1Char(static_cast<char>(byte)));
            place(i, 1, start);
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(bytes.substr(i));
        if (length == 0) {
            text.append(QChar(QChar::ReplacementCharacter));
            place(i, 1, start);
            ++i;
            continue;
        }
        const QString character = QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length));
        // A character above U+FFFF is a surrogate pair in the QString and has to be joined before
        // its category can be looked up.
        const char32_t code =
            character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1]) : character[0].unicode();
        text.append(hidden(code) ? QString(QChar(QChar::ReplacementCharacter)) : character);
        place(i, length, start);
        i += length;
    }
    if (!marks)
        return shown;
    // One place past the last byte, for a change that starts at the line's end.
    from[bytes.size()] = static_cast<int>(text.size());

    for (const auto& [start, length] : changes) {
        const std::size_t first = std::min(start, bytes.size());
        const std::size_t end = std::min(start + length, bytes.size());
        if (end <= first) {
            shown.marked.emplace_back(from[first], 0);
            continue;
        }
        // In "aéb" the é is bytes 1 and 2. A change of byte 2 alone gives from 1 and to 2, so the
        // mark is (1, 1), the whole é.
        shown.marked.emplace_back(from[first], to[end - 1] - from[first]);
    }
    return shown;
}

std::size_t shownWidth(std::string_view bytes)
{
    // A byte takes one column but a tab up to 8, and a 4-byte character 2.
    const auto tabs = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\t'));
    // Two tabs and three letters are 5 bytes, which gives 5 + 7 * 2 = 19 columns at most.
    return bytes.size() + (kTabStop - 1) * tabs;
}
