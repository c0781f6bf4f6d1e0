#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

// A recorded response's body decoded from its Content-Encoding, for showing:
// empty optional when it has no coding (or only identity); an error when the
// coding is unknown or the data is broken. At most `limit` decoded bytes (a
// body that expands without end stops there, and the error says so).
Result<std::optional<std::string>> decodedBodyText(std::string_view response, std::size_t limit = 64u << 20);
