#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

// One piece of the edit script that turns a left sequence into a right one.
// A Removed piece has rightCount 0 and rightStart where it would stand on the
// right; an Added piece has leftCount 0 and leftStart likewise.
struct DiffOp {
    enum class Kind { Same, Removed, Added };
    Kind kind = Kind::Same;
    std::size_t leftStart = 0, leftCount = 0, rightStart = 0, rightCount = 0;
    bool operator==(const DiffOp&) const = default;
};

// How much work a diff may do (each diagonal tried and each element compared
// counts one) before it stops looking for the shortest script. Enough for two
// responses of a few MB with a few thousand changed lines; two texts with
// nothing in common would need far more. The limit keeps the worst case to a
// few hundred milliseconds.
inline constexpr std::size_t kDiffWorkLimit = std::size_t{1} << 24;

// The shortest edit script between two sequences, by Myers' O(ND) algorithm in
// its linear-space form (the middle snake, divide and conquer), after the
// common start and end are taken off. Pieces come in order, covering both
// sequences; between two Same pieces there is at most one Removed piece and
// then one Added piece, never two pieces of a kind in a row.
//
// Cost cap: once the work done passes workLimit, each part still to be
// compared is reported as one block (its common start and end kept as Same,
// the rest Removed then Added). The script is then correct but no longer the
// shortest; time stays bounded by the limit plus the sequences' length. A
// part whose shortest script is longer than about twice the square root of
// the limit (8,000 changes by default) is reported as one block as well, so
// memory stays a few arrays of that length whatever the sequences' size.
std::vector<DiffOp> diffSequences(std::size_t leftSize, std::size_t rightSize,
                                  const std::function<bool(std::size_t, std::size_t)>& equal,
                                  std::size_t workLimit = kDiffWorkLimit);

// The same over numbers (lines replaced by the ids of their texts) and over
// bytes, without a call per comparison.
std::vector<DiffOp> diffSequences(std::span<const std::uint32_t> left, std::span<const std::uint32_t> right,
                                  std::size_t workLimit = kDiffWorkLimit);
std::vector<DiffOp> diffBytes(std::string_view left, std::string_view right, std::size_t workLimit = kDiffWorkLimit);

// Work left for several diffs together (the characters of many changed lines),
// so their sum stays bounded too; each diff takes its work from it.
struct DiffBudget {
    std::size_t workLeft = kDiffWorkLimit;
};
std::vector<DiffOp> diffBytes(std::string_view left, std::string_view right, DiffBudget& budget);
