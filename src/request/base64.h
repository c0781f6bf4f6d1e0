#pragma once

#include <string>
#include <string_view>

// Base64 with the standard alphabet and '=' padding, as the Basic login of
// HTTP carries it. Every byte value goes in as it is.
std::string base64(std::string_view bytes);
