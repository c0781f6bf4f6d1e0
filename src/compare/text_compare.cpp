/*
 * Turns the edit script of a diff into the rows of a side-by-side view: lines for texts, hex dump
 * lines for other bodies. Both comparisons pass the script through walk(), which hands over equal
 * runs and runs of changes separately, and collect rows whose line numbers index the result's own
 * line lists. Texts are diffed twice, first by line ids and then byte by byte within each changed
 * pair, on one shared budget. The list of differences is built last, as it is read off the
 * finished rows.
 */
#include "compare/text_compare.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "compare/sequence_diff.h"
#include "response/hex_dump.h"

namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// A line with its line end: what lines are compared by. `text` is its shown
// part (no CR LF or LF).
struct RawLine {
    std::string_view whole;
    std::size_t textLength;
};

// The views point into text, so they hold only while its bytes live. "a\r\nb" gives "a\r\n" with
// text length 1 and "b" with text length 1; a CR at the very end without an LF stays in the line's
// text.
std::vector<RawLine> splitLines(std::string_view text)
{
    std::vector<RawLine> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        std::size_t textEnd = lf == std::string_view::npos ? text.size() : lf;
        // For a text that opens with LF, textEnd is 0 and textEnd - 1 would wrap, so textEnd > at
        // is tested before the byte is read.
        if (lf != std::string_view::npos && textEnd > at && text[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back({text.substr(at, end - at), textEnd - at});
        at = end;
    }
    return lines;
}

void markDifferences(Comparison& c)
{
    // A Changed row followed by OnlyLeft rows is one stop: a run opens at the first row or right
    // after a Same row.
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        if (c.rows[i].kind != CompareRow::Kind::Same && (i == 0 || c.rows[i - 1].kind == CompareRow::Kind::Same))
            c.differences.push_back(i);
}

// Appends a range clipped to a line's shown text; what falls in the line end
// alone becomes an empty range at the text's end.
void addClipped(Ranges& ranges, std::size_t start, std::size_t count, std::size_t textLength)
{
    if (count == 0)
        return;
    // In "a\r\n" (text length 1) the CR is start 1, count 1: from and to are both 1, an empty
    // range. In "ab\r\n", start 1, count 2 is cut to (1, 1).
    const std::size_t from = std::min(start, textLength);
    const std::size_t to = std::min(start + count, textLength);
    // Several pieces inside one line end would all give this same empty range; it is kept once.
    if (!ranges.empty() && ranges.back().first == from && ranges.back().second == 0 && to == from)
        return;
    ranges.emplace_back(from, to - from);
}

void characterChanges(const RawLine& left, const RawLine& right, CompareRow& row, DiffBudget& budget)
{
    for (const DiffOp& op : diffBytes(left.whole, right.whole, budget)) {
        if (op.kind == DiffOp::Kind::Removed)
            addClipped(row.leftChanges, op.leftStart, op.leftCount, left.textLength);
        else if (op.kind == DiffOp::Kind::Added)
            addClipped(row.rightChanges, op.rightStart, op.rightCount, right.textLength);
    }
}

// Rows for one run of changes: pairs first, then the lines left over.
template <class OnPair>
void changeRows(Comparison& c, std::size_t leftStart, std::size_t leftCount, std::size_t rightStart,
                std::size_t rightCount, OnPair onPair)
{
    // 3 removed lines and 1 added line give one Changed row, then two OnlyLeft rows; at most one
    // of the two later loops adds anything.
    const std::size_t paired = std::min(leftCount, rightCount);
    for (std::size_t i = 0; i < paired; ++i) {
        CompareRow row{CompareRow::Kind::Changed, leftStart + i, rightStart + i, {}, {}};
        onPair(row);
        c.rows.push_back(std::move(row));
    }
    for (std::size_t i = paired; i < leftCount; ++i)
        c.rows.push_back({CompareRow::Kind::OnlyLeft, leftStart + i, std::nullopt, {}, {}});
    for (std::size_t i = paired; i < rightCount; ++i)
        c.rows.push_back({CompareRow::Kind::OnlyRight, std::nullopt, rightStart + i, {}, {}});
}

// Walks the ops, calling same(op) for equal runs and change(removed, added)
// for each run of changes (either may be empty: count 0).
template <class Same, class Change> void walk(const std::vector<DiffOp>& ops, Same same, Change change)
{
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const DiffOp& op = ops[i];
        if (op.kind == DiffOp::Kind::Same) {
            same(op);
        } else if (op.kind == DiffOp::Kind::Removed) {
            // Relies on the script putting Removed before Added. The ++i below consumes the Added
            // piece, or the next turn would report it again; op stays bound to the Removed piece.
            const bool withAdded = i + 1 < ops.size() && ops[i + 1].kind == DiffOp::Kind::Added;
            change(op, withAdded ? ops[++i]
                                 : DiffOp{DiffOp::Kind::Added, op.leftStart + op.leftCount, 0, op.rightStart, 0});
        } else {
            change(DiffOp{DiffOp::Kind::Removed, op.leftStart, 0, op.rightStart, 0}, op);
        }
    }
}

// Hex dump line of `count` bytes at `start`, its offset the bytes' own.
std::string hexLine(std::string_view bytes, std::size_t start, std::size_t count)
{
    std::string line = hex_dump::lineText(bytes.substr(start, count), 0);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i)
        line[static_cast<std::size_t>(i)] = kDigits[(start >> (28 - 4 * i)) & 0xf];
    return line;
}

// The hex pairs and the characters of a line's `count` bytes.
Ranges byteColumns(std::size_t count)
{
    constexpr std::size_t kPairsColumn = 10, kCharsColumn = 61;
    // Three columns a pair, less the space after the last, plus one once there are more than 8
    // bytes: 8 bytes give 23 columns, 16 give 48, which ends before column 61. count must be at
    // least 1, or 3 * count - 1 wraps.
    return {{kPairsColumn, 3 * count - 1 + (count > 8 ? 1 : 0)}, {kCharsColumn, count}};
}

// Cuts [start, start + count) where the offset is a multiple of 16.
std::vector<std::pair<std::size_t, std::size_t>> cutAtLines(std::size_t start, std::size_t count)
{
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    const std::size_t end = start + count;
    const std::size_t perLine = hex_dump::kBytesPerLine;
    while (start < end) {
        // The next multiple above start, or the end if that is nearer: start 10, count 10 gives
        // (10, 6) and (16, 4). next lies past start, so no piece is empty and the loop ends.
        const std::size_t next = std::min(end, (start / perLine + 1) * perLine);
        pieces.emplace_back(start, next - start);
        start = next;
    }
    return pieces;
}

} // namespace

Comparison compareTexts(std::string_view left, std::string_view right)
{
    const std::vector<RawLine> leftRaw = splitLines(left);
    const std::vector<RawLine> rightRaw = splitLines(right);

    // Lines become the ids of their whole bytes, so the diff compares numbers.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    // One map serves both sides, so equal lines get equal ids: left a, b, a becomes 0, 1, 0 and
    // right b, c becomes 1, 2. emplace keeps the id of a line already known; a new line takes the
    // map's size before it is added.
    auto idsOf = [&ids](const std::vector<RawLine>& lines) {
        std::vector<std::uint32_t> out;
        out.reserve(lines.size());
        for (const RawLine& line : lines)
            out.push_back(ids.emplace(line.whole, static_cast<std::uint32_t>(ids.size())).first->second);
        return out;
    };
    const std::vector<std::uint32_t> leftIds = idsOf(leftRaw);
    const std::vector<std::uint32_t> rightIds = idsOf(rightRaw);

    Comparison c;
    c.leftLines.reserve(leftRaw.size());
    for (const RawLine& line : leftRaw)
        c.leftLines.emplace_back(line.whole.substr(0, line.textLength));
    c.rightLines.reserve(rightRaw.size());
    for (const RawLine& line : rightRaw)
        c.rightLines.emplace_back(line.whole.substr(0, line.textLength));

    // One budget for the characters of all changed lines: when it is spent, a
    // changed line's middle is marked whole (its common start and end kept).
    DiffBudget characterBudget;
    walk(
        diffSequences(leftIds, rightIds),
        [&c](const DiffOp& op) {
            for (std::size_t i = 0; i < op.leftCount; ++i)
                c.rows.push_back({CompareRow::Kind::Same, op.leftStart + i, op.rightStart + i, {}, {}});
        },
        [&](const DiffOp& removed, const DiffOp& added) {
            changeRows(c, removed.leftStart, removed.leftCount, added.rightStart, added.rightCount,
                       [&](CompareRow& row) {
                           // Both line numbers hold a value here, since changeRows() calls back
                           // for paired lines alone.
                           characterChanges(leftRaw[*row.leftLine], rightRaw[*row.rightLine], row, characterBudget);
                       });
        });
    markDifferences(c);
    return c;
}

Comparison compareBytes(std::string_view left, std::string_view right)
{
    Comparison c;
    auto addRow = [&c](CompareRow::Kind kind, std::optional<std::string> l, std::optional<std::string> r) {
        CompareRow row{kind, std::nullopt, std::nullopt, {}, {}};
        if (l) {
            row.leftLine = c.leftLines.size();
            c.leftLines.push_back(std::move(*l));
        }
        if (r) {
            row.rightLine = c.rightLines.size();
            c.rightLines.push_back(std::move(*r));
        }
        c.rows.push_back(std::move(row));
        // Points into c.rows, which the next addRow() may reallocate, so it must be used before
        // another row is added.
        return &c.rows.back();
    };

    walk(
        diffBytes(left, right),
        [&](const DiffOp& op) {
            for (const auto& [start, count] : cutAtLines(op.leftStart, op.leftCount)) {
                // The left side sets the cuts and the right follows at the same distance: left 10,
                // right 12, count 10 gives right pieces at 12 and 18.
                const std::size_t rightStart = op.rightStart + (start - op.leftStart);
                addRow(CompareRow::Kind::Same, hexLine(left, start, count), hexLine(right, rightStart, count));
            }
        },
        [&](const DiffOp& removed, const DiffOp& added) {
            // Here each side is cut at its own multiples of 16, so the two may differ in number of
            // pieces and a pair in length.
            const auto leftPieces = cutAtLines(removed.leftStart, removed.leftCount);
            const auto rightPieces = cutAtLines(added.rightStart, added.rightCount);
            const std::size_t paired = std::min(leftPieces.size(), rightPieces.size());
            for (std::size_t i = 0; i < std::max(leftPieces.size(), rightPieces.size()); ++i) {
                if (i < paired) {
                    const auto [ls, lc] = leftPieces[i];
                    const auto [rs, rc] = rightPieces[i];
                    CompareRow* row = addRow(CompareRow::Kind::Changed, hexLine(left, ls, lc), hexLine(right, rs, rc));
                    // The pieces come from Removed and Added runs alone, so their full columns are
                    // marked without a second diff.
                    row->leftChanges = byteColumns(lc);
                    row->rightChanges = byteColumns(rc);
                } else if (i < leftPieces.size()) {
                    const auto [ls, lc] = leftPieces[i];
                    addRow(CompareRow::Kind::OnlyLeft, hexLine(left, ls, lc), std::nullopt);
                } else {
                    const auto [rs, rc] = rightPieces[i];
                    addRow(CompareRow::Kind::OnlyRight, std::nullopt, hexLine(right, rs, rc));
                }
            }
        });

    // The dump's last line: the total length of each side.
    if (!left.empty() || !right.empty()) {
        auto totalLine = [](std::string_view bytes) -> std::optional<std::string> {
            if (bytes.empty())
                return std::nullopt;
            return hex_dump::lineText(bytes, hex_dump::lineCount(bytes.size()) - 1);
        };
        // Equal lengths give a Same row even when bytes differ further up; neither side is empty
        // here.
        if (left.size() == right.size()) {
            addRow(CompareRow::Kind::Same, totalLine(left), totalLine(right));
        } else if (!left.empty() && !right.empty()) {
            CompareRow* row = addRow(CompareRow::Kind::Changed, totalLine(left), totalLine(right));
            row->leftChanges = {{0, 8}};
            row->rightChanges = {{0, 8}};
        } else {
            addRow(left.empty() ? CompareRow::Kind::OnlyRight : CompareRow::Kind::OnlyLeft, totalLine(left),
                   totalLine(right));
        }
    }
    // Must come after the total row, which opens a run of its own when the last bytes are equal
    // but the lengths differ.
    markDifferences(c);
    return c;
}
