/*
 * Finds the next occurrence of a text after the selection start; a search that ignores case folds
 * both sides to Latin-1 capitals byte for byte, so a match position needs no mapping back.
 */
#include "response/find_text.h"

char latin1Upper(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
        return static_cast<char>(u - 0x20);
    return c;
}

std::string latin1Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = latin1Upper(c);
    return out;
}

std::optional<int> findNext(std::string_view whole, std::string_view needle, int selStart, bool caseSensitive)
{
    if (needle.empty() || selStart < 0)
        return std::nullopt;
    // Starting one past selStart lets a repeated search move on, even into an overlap: "aa" in
    // "aaa" with selStart 0 is found at 1.
    const std::size_t from = static_cast<std::size_t>(selStart) + 1;
    if (from >= whole.size())
        return std::nullopt;
    std::string_view haystack = whole.substr(from);
    std::size_t at;
    if (caseSensitive) {
        at = haystack.find(needle);
    } else {
        const std::string upperHay = latin1Upper(haystack);
        at = upperHay.find(latin1Upper(needle));
    }
    if (at == std::string_view::npos)
        return std::nullopt;
    return static_cast<int>(from + at);
}
