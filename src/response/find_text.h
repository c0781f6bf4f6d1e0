#pragma once

#include <optional>
#include <string>
#include <string_view>

// Upper-casing of one Latin-1 character: a-z and the small letters 0xE0 to 0xFE
// (but 0xF7, the division sign) become their capitals; 0xFF and 0xB5, which
// have no Latin-1 capital, and every other byte stay as they are.
char latin1Upper(char c);
std::string latin1Upper(std::string_view text);

// The next match of needle in whole, searched from one character after the
// selection start selStart; its 0-based position in whole, or none. Without
// caseSensitive both texts are compared upper-cased. An empty needle is never found.
std::optional<int> findNext(std::string_view whole, std::string_view needle, int selStart, bool caseSensitive);
