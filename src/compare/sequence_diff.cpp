#include "compare/sequence_diff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Myers' divide and conquer over the ranges left [aLo, aHi) and right
// [bLo, bHi). `Eq` answers whether left i equals right j.
template <class Eq> class Differ {
public:
    Differ(Eq equal, std::size_t& workLeft) : equal_(std::move(equal)), workLeft_(workLeft) {}

    std::vector<DiffOp> run(std::size_t leftSize, std::size_t rightSize)
    {
        // Each step d of a search costs at least d, so within the work left
        // no search goes past about its square root: the arrays of furthest
        // points are that long, not as long as the sequences.
        const auto most = static_cast<std::int64_t>((leftSize + rightSize + 1) / 2);
        dCap_ = std::min(most, static_cast<std::int64_t>(std::sqrt(static_cast<double>(workLeft_))) + 2);
        offset_ = dCap_ + 1;
        length_ = static_cast<std::size_t>(2 * dCap_ + 3);
        compare(0, leftSize, 0, rightSize);
        return normalized(leftSize, rightSize);
    }

private:
    // Marks of what each element became, in order: equal pairs as Same,
    // the rest one element at a time is too much, so ranges are kept.
    struct Piece {
        DiffOp::Kind kind;
        std::size_t a, aCount, b, bCount;
    };

    void compare(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi)
    {
        // The common start and end cost nothing to find and shrink the search.
        std::size_t start = 0;
        while (aLo + start < aHi && bLo + start < bHi && equal_(aLo + start, bLo + start))
            ++start;
        if (start > 0)
            pieces_.push_back({DiffOp::Kind::Same, aLo, start, bLo, start});
        aLo += start;
        bLo += start;
        std::size_t end = 0;
        while (aHi - end > aLo && bHi - end > bLo && equal_(aHi - end - 1, bHi - end - 1))
            ++end;
        aHi -= end;
        bHi -= end;

        if (aLo < aHi || bLo < bHi) {
            std::size_t x = 0, y = 0;
            if (aLo == aHi || bLo == bHi || !middle(aLo, aHi, bLo, bHi, x, y)) {
                block(aLo, aHi, bLo, bHi);
            } else {
                compare(aLo, aLo + x, bLo, bLo + y);
                compare(aLo + x, aHi, bLo + y, bHi);
            }
        }
        if (end > 0)
            pieces_.push_back({DiffOp::Kind::Same, aHi, end, bHi, end});
    }

    void block(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi)
    {
        if (aLo < aHi)
            pieces_.push_back({DiffOp::Kind::Removed, aLo, aHi - aLo, bLo, 0});
        if (bLo < bHi)
            pieces_.push_back({DiffOp::Kind::Added, aHi, 0, bLo, bHi - bLo});
    }

    // Finds a point (x, y), relative to the ranges' starts, that lies on a
    // shortest path and splits it near its middle: the end of the forward
    // search's snake where it meets the backward search on one diagonal.
    // False when the work limit ran out first. Both ranges are non-empty and
    // differ at their first and last elements.
    // A part whose searches would go past dCap_ is reported as one block too.
    bool middle(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi, std::size_t& outX,
                std::size_t& outY)
    {
        // Furthest x reached on each diagonal k = x - y at offset_ + k: forward
        // from the start, and backward from the end (x counted from the end
        // there). -1: not reached. Made once; each search puts back the -1s of
        // the diagonals it reached.
        if (forward_.empty()) {
            forward_.assign(length_, -1);
            backward_.assign(length_, -1);
        }
        std::int64_t reached = 0;
        const bool found = search(aLo, aHi, bLo, bHi, outX, outY, reached);
        const auto from = static_cast<std::size_t>(std::max<std::int64_t>(0, offset_ - reached - 2));
        const auto to = std::min(length_, static_cast<std::size_t>(offset_ + reached + 3));
        std::fill(forward_.begin() + static_cast<std::ptrdiff_t>(from),
                  forward_.begin() + static_cast<std::ptrdiff_t>(to), -1);
        std::fill(backward_.begin() + static_cast<std::ptrdiff_t>(from),
                  backward_.begin() + static_cast<std::ptrdiff_t>(to), -1);
        return found;
    }

    bool search(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi, std::size_t& outX,
                std::size_t& outY, std::int64_t& reached)
    {
        const auto n = static_cast<std::int64_t>(aHi - aLo);
        const auto m = static_cast<std::int64_t>(bHi - bLo);
        const std::int64_t maxD = std::min((n + m + 1) / 2, dCap_);
        const std::int64_t offset = offset_;
        const std::size_t length = length_;
        forward_[static_cast<std::size_t>(offset + 1)] = 0;
        backward_[static_cast<std::size_t>(offset + 1)] = 0;
        const std::int64_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        // Diagonals that left the grid are skipped from then on.
        std::int64_t k1Start = 0, k1End = 0, k2Start = 0, k2End = 0;
        auto at = [](std::vector<std::int64_t>& v, std::int64_t i) -> std::int64_t& {
            return v[static_cast<std::size_t>(i)];
        };
        for (std::int64_t d = 0; d <= maxD; ++d) {
            reached = d;
            for (std::int64_t k = -d + k1Start; k <= d - k1End; k += 2) {
                if (!spend(1))
                    return false;
                const std::int64_t i = offset + k;
                std::int64_t x = (k == -d || (k != d && at(forward_, i - 1) < at(forward_, i + 1)))
                                     ? at(forward_, i + 1)
                                     : at(forward_, i - 1) + 1;
                std::int64_t y = x - k;
                const std::int64_t x0 = x;
                while (x < n && y < m && equal_(aLo + static_cast<std::size_t>(x), bLo + static_cast<std::size_t>(y)))
                    ++x, ++y;
                if (!spend(static_cast<std::size_t>(x - x0)))
                    return false;
                at(forward_, i) = x;
                if (x > n) {
                    k1End += 2;
                } else if (y > m) {
                    k1Start += 2;
                } else if (odd) {
                    const std::int64_t j = offset + delta - k;
                    if (j >= 0 && j < static_cast<std::int64_t>(length) && at(backward_, j) != -1 &&
                        x >= n - at(backward_, j)) {
                        outX = static_cast<std::size_t>(x);
                        outY = static_cast<std::size_t>(y);
                        return true;
                    }
                }
            }
            for (std::int64_t k = -d + k2Start; k <= d - k2End; k += 2) {
                if (!spend(1))
                    return false;
                const std::int64_t i = offset + k;
                std::int64_t x = (k == -d || (k != d && at(backward_, i - 1) < at(backward_, i + 1)))
                                     ? at(backward_, i + 1)
                                     : at(backward_, i - 1) + 1;
                std::int64_t y = x - k;
                const std::int64_t x0 = x;
                while (x < n && y < m &&
                       equal_(aLo + static_cast<std::size_t>(n - x - 1), bLo + static_cast<std::size_t>(m - y - 1)))
                    ++x, ++y;
                if (!spend(static_cast<std::size_t>(x - x0)))
                    return false;
                at(backward_, i) = x;
                if (x > n) {
                    k2End += 2;
                } else if (y > m) {
                    k2Start += 2;
                } else if (!odd) {
                    const std::int64_t j = offset + delta - k;
                    if (j >= 0 && j < static_cast<std::int64_t>(length) && at(forward_, j) != -1) {
                        const std::int64_t fx = at(forward_, j);
                        const std::int64_t fy = fx - (j - offset);
                        if (fx >= n - x) {
                            outX = static_cast<std::size_t>(fx);
                            outY = static_cast<std::size_t>(fy);
                            return true;
                        }
                    }
                }
            }
        }
        return false; // past dCap_: the two searches meet by (n + m + 1) / 2 otherwise
    }

    bool spend(std::size_t work)
    {
        if (work > workLeft_) {
            workLeft_ = 0;
            return false;
        }
        workLeft_ -= work;
        return true;
    }

    // The pieces merged: neighbours of one kind joined, and the changes
    // between two Same pieces gathered into one Removed and one Added piece.
    std::vector<DiffOp> normalized(std::size_t leftSize, std::size_t rightSize) const
    {
        std::vector<DiffOp> ops;
        std::size_t a = 0, b = 0; // where the next piece starts on each side
        auto flushChange = [&](std::size_t aEnd, std::size_t bEnd) {
            if (aEnd > a)
                ops.push_back({DiffOp::Kind::Removed, a, aEnd - a, b, 0});
            if (bEnd > b)
                ops.push_back({DiffOp::Kind::Added, aEnd, 0, b, bEnd - b});
            a = aEnd;
            b = bEnd;
        };
        for (const Piece& p : pieces_) {
            if (p.kind != DiffOp::Kind::Same || p.aCount == 0)
                continue;
            flushChange(p.a, p.b);
            if (!ops.empty() && ops.back().kind == DiffOp::Kind::Same)
                ops.back().leftCount += p.aCount, ops.back().rightCount += p.bCount;
            else
                ops.push_back({DiffOp::Kind::Same, p.a, p.aCount, p.b, p.bCount});
            a = p.a + p.aCount;
            b = p.b + p.bCount;
        }
        flushChange(leftSize, rightSize);
        return ops;
    }

    Eq equal_;
    std::size_t& workLeft_;
    std::vector<Piece> pieces_;
    std::vector<std::int64_t> forward_, backward_;
    std::int64_t dCap_ = 0;   // the furthest step d any search may take
    std::int64_t offset_ = 0; // where diagonal 0 stands in forward_ and backward_
    std::size_t length_ = 0;
};

template <class Eq>
std::vector<DiffOp> runDiff(std::size_t leftSize, std::size_t rightSize, Eq equal, std::size_t& workLeft)
{
    return Differ<Eq>(std::move(equal), workLeft).run(leftSize, rightSize);
}

} // namespace

std::vector<DiffOp> diffSequences(std::size_t leftSize, std::size_t rightSize,
                                  const std::function<bool(std::size_t, std::size_t)>& equal, std::size_t workLimit)
{
    return runDiff(
        leftSize, rightSize, [&equal](std::size_t i, std::size_t j) { return equal(i, j); }, workLimit);
}

std::vector<DiffOp> diffSequences(std::span<const std::uint32_t> left, std::span<const std::uint32_t> right,
                                  std::size_t workLimit)
{
    return runDiff(
        left.size(), right.size(), [left, right](std::size_t i, std::size_t j) { return left[i] == right[j]; },
        workLimit);
}

std::vector<DiffOp> diffBytes(std::string_view left, std::string_view right, std::size_t workLimit)
{
    DiffBudget budget{workLimit};
    return diffBytes(left, right, budget);
}

std::vector<DiffOp> diffBytes(std::string_view left, std::string_view right, DiffBudget& budget)
{
    return runDiff(
        left.size(), right.size(), [left, right](std::size_t i, std::size_t j) { return left[i] == right[j]; },
        budget.workLeft);
}
