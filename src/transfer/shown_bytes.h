#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes from the network or a setting, made safe to put into a message: a
// printable ASCII byte stays as it is, every other byte (control bytes, bytes
// of 0x80 and above) is written \xNN. Only the first `limit` bytes are shown,
// followed by "..." when there are more.
std::string shownBytes(std::string_view bytes, std::size_t limit);

// A byte as a message names it: "0x05".
std::string byteText(unsigned char byte);
