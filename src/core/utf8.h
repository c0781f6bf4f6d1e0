#pragma once

#include <string>
#include <string_view>

// UTF-8 checks for names of files, which the system holds in UTF-8 while the
// HTTP texts of the program are 8-bit.

// The length of the well-formed UTF-8 sequence the bytes start with; 0 when
// they start with none (or are empty).
std::size_t utf8SequenceLength(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values beyond U+10FFFF). Plain ASCII is.
bool isUtf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 and hold at least one character
// beyond ASCII.
bool isMultiByteUtf8(std::string_view bytes);

// Each byte taken as a Latin-1 character, written in UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

// A name as a settings file holds it: UTF-8 as written now; a value that is
// not UTF-8 comes from an older file that stored single 8-bit characters and
// is read as Latin-1, as that file meant it.
std::string storedNameToUtf8(std::string_view stored);
