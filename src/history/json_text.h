#pragma once

#include <string>
#include <string_view>

// Pieces of JSON text, appended to a string being built.

// The bytes as a JSON string, quotes included. '"' and '\' are escaped, LF,
// CR and tab by their short forms, every other byte below 0x20 as \u00XX.
// Well-formed UTF-8 goes in as it is; each byte that is not part of a
// well-formed sequence becomes U+FFFD, so the text is always valid UTF-8.
void appendJsonString(std::string& out, std::string_view bytes);

// A number in plain decimal notation with at most three decimals (trailing
// zeros dropped); a value that is not finite is written as -1.
void appendJsonNumber(std::string& out, double value);
