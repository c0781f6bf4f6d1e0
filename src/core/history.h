#pragma once

#include <string>
#include <vector>

// Puts text at the top of a history list, newest first: an equal entry (exact,
// byte for byte) moves to the top, otherwise the text is inserted there; the
// list is then cut to limit entries.
void addToHistory(std::vector<std::string>& items, const std::string& text, int limit);
