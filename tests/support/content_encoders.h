#pragma once

#include <string>
#include <string_view>

// Encoded bodies for tests, made by the same libraries the program decodes
// with. Each gives "" when the library fails.

// windowBits as deflateInit2 takes them: 16 + 15 gzip, 15 zlib, -15 raw deflate.
std::string zlibEncode(std::string_view data, int windowBits, int level = 6);
std::string gzipEncode(std::string_view data);
std::string brotliEncode(std::string_view data, int quality = 5, int windowLog = 22);
std::string zstdEncode(std::string_view data, int level = 3);
