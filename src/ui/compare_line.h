#pragma once

#include <QString>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

// A compared line as the Compare window shows it: its text and the columns of
// its changed bytes.
struct ShownLine {
    QString text;
    // (start, length) in the text's UTF-16 units. A length of 0 stands at the
    // line's end: only the line ends differ.
    std::vector<std::pair<int, int>> marked;
};

// The line's bytes made safe to paint, one column or more per byte:
// well-formed UTF-8 as it is; a byte that is not part of one as U+FFFD (one
// per byte, so a run of bad bytes keeps its length); control bytes as their
// Control Pictures (U+2400 + byte, DEL as U+2421) and other control,
// line-breaking or reordering characters as U+FFFD; a tab as spaces to the next column of 8.
// `changes` are byte ranges of the line (as CompareRow holds them); each is
// widened to the whole characters it touches.
ShownLine shownLine(std::string_view bytes, const std::vector<std::pair<std::size_t, std::size_t>>& changes);

// The columns the line's text takes, at most: what a pane scrolls across.
std::size_t shownWidth(std::string_view bytes);
