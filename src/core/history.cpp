/*
 * Reorders the list in place, so a repeated text adds no entry.
 */
#include "core/history.h"

#include <algorithm>

void addToHistory(std::vector<std::string>& items, const std::string& text, int limit)
{
    const auto found = std::find(items.begin(), items.end(), text);
    // With a, b, c and text c, the rotation gives c, a, b.
    if (found != items.end())
        std::rotate(items.begin(), found, found + 1);
    else
        items.insert(items.begin(), text);
    // A negative limit counts as 0 and empties the list.
    const auto keep = static_cast<std::size_t>(std::max(0, limit));
    if (items.size() > keep)
        items.resize(keep);
}
