#pragma once

#include <cstdint>
#include <string>

// The names HTTP/2 gives its numbers, for messages and the frame log. A number
// without a name is written in hexadecimal ("0x1f").

// NO_ERROR, PROTOCOL_ERROR, ... HTTP_1_1_REQUIRED.
std::string h2ErrorCodeName(std::uint32_t code);

// DATA, HEADERS, ... CONTINUATION, and the extensions ALTSVC, ORIGIN,
// PRIORITY_UPDATE.
std::string h2FrameTypeName(std::uint8_t type);

// The flags a frame of this type may carry, by name, joined with "|"; bits
// that mean nothing for the type in hexadecimal; "-" for none.
std::string h2FlagsText(std::uint8_t type, std::uint8_t flags);

// HEADER_TABLE_SIZE, ENABLE_PUSH, ... ENABLE_CONNECT_PROTOCOL.
std::string h2SettingName(std::int32_t id);
