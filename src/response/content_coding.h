#pragma once

#include <string>
#include <vector>

#include "core/result.h"

// The content codings the body can be decoded from while it is saved.
enum class Coding { Identity, Gzip, Deflate, Brotli, Zstd };

// The coding's name as a server sends it: "identity", "gzip", "deflate", "br",
// "zstd".
std::string codingName(Coding c);

// The codings of a response, in the order the server applied them, from the
// values of every Content-Encoding field in the order they came (several
// fields form one list). Tokens are case-insensitive, blanks around them are
// ignored, empty list elements ("gzip, , br", a field with an empty value) are
// ignored; "x-gzip" is gzip. A token it cannot decode ("compress", anything
// unknown) gives an Error whose message is the token as sent (e.g. "compress").
// "identity" stays in the list: decoding passes it through.
Result<std::vector<Coding>> parseContentEncoding(const std::vector<std::string>& fieldValues);

// The list as the user reads it: "gzip, br" (names joined by ", ").
std::string codingListText(const std::vector<Coding>& codings);
