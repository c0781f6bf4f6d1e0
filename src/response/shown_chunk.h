#pragma once

#include <string>
#include <string_view>

// The text the response box shows for a received chunk: its bytes up to the
// first zero byte; a chunk that holds a zero byte gets the binary-data mark as
// a line of its own after that text (also after text that ends inside a line).
std::string shownChunkText(std::string_view chunk);
