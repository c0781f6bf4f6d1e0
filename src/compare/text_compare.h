#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One row of the side-by-side view: a left line, a right line or both.
// Same: equal lines. Changed: a removed line beside the added line that took
// its place. OnlyLeft, OnlyRight: a line without a partner.
struct CompareRow {
    enum class Kind { Same, Changed, OnlyLeft, OnlyRight };
    Kind kind = Kind::Same;
    std::optional<std::size_t> leftLine, rightLine;
    // For Changed rows: the (start, length) byte ranges within each line's
    // text that differ. A range of length 0 at the line's end: only the line
    // ends differ (CR LF against LF, or a line end against none).
    std::vector<std::pair<std::size_t, std::size_t>> leftChanges, rightChanges;
    bool operator==(const CompareRow&) const = default;
};

struct Comparison {
    std::vector<std::string> leftLines, rightLines;
    std::vector<CompareRow> rows;
    // The row where each run of rows that are not Same starts, in order: the
    // stops of next and previous difference.
    std::vector<std::size_t> differences;
};

// Compares two texts line by line. Lines end at LF; a CR before the LF is
// left out of the line's text, yet a line ending CR LF differs from one
// ending LF (and the last line without a line end from one with it). A text
// ending with a line end has no empty line after it. Within each run of
// changes, removed and added lines are paired in order as Changed rows; the
// lines left over are OnlyLeft or OnlyRight rows after them.
Comparison compareTexts(std::string_view left, std::string_view right);

// Compares two bodies that are not text, byte by byte, shown as hex dump
// lines: the diff is of the bytes themselves, so a byte inserted on one side
// leaves the lines after it Same. Each row holds at most 16 bytes of a side,
// in the dump's layout with the bytes' own offsets; runs of equal bytes are
// cut where the left side's offset is a multiple of 16, so unchanged stretches
// read as the usual dump. A Changed row's ranges are the hex pairs and the
// characters of its bytes.
Comparison compareBytes(std::string_view left, std::string_view right);
