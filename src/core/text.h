#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Helpers over 8-bit texts: one byte is one character, line breaks are CR LF.

// A whole number in decimal: an optional sign, then one or more digits, nothing
// else (no blanks), within the signed 32-bit range. Empty when the text is not one.
std::optional<std::int32_t> parseWholeNumber(std::string_view text);

// Decimal form of a number, with a minus sign when negative.
std::string decimal(std::int64_t value);

// The lines of a text with CR LF breaks: the pieces between breaks, an empty
// last piece not counted ("abc" and "abc\r\n" both have one line, "" none).
std::vector<std::string> splitLines(std::string_view text);

// Every lone CR and lone LF made CR LF; CR LF stays as it is.
std::string normalizeBreaks(std::string_view text);

// What each break of normalizeBreaks(text) was in text, in order.
enum class LineEnd : unsigned char { CrLf, Cr, Lf };
std::vector<LineEnd> lineEndsOf(std::string_view text);

// A field value without the blanks (spaces and tabs) at its ends.
std::string_view trimBlanks(std::string_view s);

// Equal when ASCII letters are taken without their case; other bytes as they are.
bool equalsNoCase(std::string_view a, std::string_view b);
