/*
 * Turns the numbers in HTTP/2 frames into readable names: error codes, frame types, flags and
 * settings. Tables are indexed directly by the number on the wire, so the order of their entries
 * carries the meaning. A number without a name comes out as hex, which keeps it visible in the
 * text.
 */
#include "protocol/h2_codes.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

// At least two digits, more when needed: 11 gives "0x0b" and 0x1234 gives "0x1234". The longest
// result, ten characters and the terminator, fits the buffer.
std::string hex(std::uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%02x", static_cast<unsigned>(value));
    return buffer;
}

// Frame types as numbered on the wire.
enum : std::uint8_t {
    // Just the types for which h2FlagsText has flag names; the others fall to its default case.
    kData = 0x0,
    kHeaders = 0x1,
    kSettings = 0x4,
    kPushPromise = 0x5,
    kPing = 0x6,
    kContinuation = 0x9,
};

} // namespace

std::string h2ErrorCodeName(std::uint32_t code)
{
    // The position is the code: 8 gives CANCEL, and 14, the first past the end, gives "0x0e".
    static constexpr std::array<std::string_view, 14> kNames{"NO_ERROR",
                                                             "PROTOCOL_ERROR",
                                                             "INTERNAL_ERROR",
                                                             "FLOW_CONTROL_ERROR",
                                                             "SETTINGS_TIMEOUT",
                                                             "STREAM_CLOSED",
                                                             "FRAME_SIZE_ERROR",
                                                             "REFUSED_STREAM",
                                                             "CANCEL",
                                                             "COMPRESSION_ERROR",
                                                             "CONNECT_ERROR",
                                                             "ENHANCE_YOUR_CALM",
                                                             "INADEQUATE_SECURITY",
                                                             "HTTP_1_1_REQUIRED"};
    return code < kNames.size() ? std::string(kNames[code]) : hex(code);
}

std::string h2FrameTypeName(std::uint8_t type)
{
    static constexpr std::array<std::string_view, 10> kNames{"DATA",          "HEADERS",      "PRIORITY", "RST_STREAM",
                                                             "SETTINGS",      "PUSH_PROMISE", "PING",     "GOAWAY",
                                                             "WINDOW_UPDATE", "CONTINUATION"};
    if (type < kNames.size())
        return std::string(kNames[type]);
    // Types past the table are sparse, so they are matched one by one; 0xb, for instance, has no
    // name here and gives "0x0b".
    switch (type) {
    case 0xa:
        return "ALTSVC";
    case 0xc:
        return "ORIGIN";
    case 0x10:
        return "PRIORITY_UPDATE";
    default:
        return hex(type);
    }
}

std::string h2FlagsText(std::uint8_t type, std::uint8_t flags)
{
    struct Flag {
        std::uint8_t bit;
        const char* name;
    };
    // Room for the largest set, the four of HEADERS. count says how many slots are filled; the
    // unused ones have a null name and must not be read.
    std::array<Flag, 4> named{};
    std::size_t count = 0;
    // The same bit means different things by type: 0x1 is END_STREAM on DATA and HEADERS but ACK
    // on SETTINGS and PING.
    switch (type) {
    case kData:
        named = {{{0x1, "END_STREAM"}, {0x8, "PADDED"}}};
        count = 2;
        break;
    case kHeaders:
        named = {{{0x1, "END_STREAM"}, {0x4, "END_HEADERS"}, {0x8, "PADDED"}, {0x20, "PRIORITY"}}};
        count = 4;
        break;
    case kSettings:
    case kPing:
        named = {{{0x1, "ACK"}}};
        count = 1;
        break;
    case kPushPromise:
        named = {{{0x4, "END_HEADERS"}, {0x8, "PADDED"}}};
        count = 2;
        break;
    case kContinuation:
        named = {{{0x4, "END_HEADERS"}}};
        count = 1;
        break;
    default:
        break;
    }
    std::string text;
    // Starts with all the flags and loses each bit that gets a name, so what is left has none for
    // this type. HEADERS with 0x25 gives "END_STREAM|END_HEADERS|PRIORITY" and leaves 0; SETTINGS
    // with 0x03 gives "ACK|0x02".
    std::uint8_t rest = flags;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(flags & named[i].bit))
            continue;
        text += text.empty() ? "" : "|";
        text += named[i].name;
        rest = static_cast<std::uint8_t>(rest & ~named[i].bit);
    }
    if (rest != 0) {
        text += text.empty() ? "" : "|";
        text += hex(rest);
    }
    // No flags at all shows as "-", so the field is not blank.
    return text.empty() ? "-" : text;
}

std::string h2SettingName(std::int32_t id)
{
    // Ids 0 and 7 have empty entries that keep the later names at their own index; the lookup
    // treats them as unknown, so 7 gives "0x07".
    static constexpr std::array<std::string_view, 9> kNames{"",
                                                            "HEADER_TABLE_SIZE",
                                                            "ENABLE_PUSH",
                                                            "MAX_CONCURRENT_STREAMS",
                                                            "INITIAL_WINDOW_SIZE",
                                                            "MAX_FRAME_SIZE",
                                                            "MAX_HEADER_LIST_SIZE",
                                                            "",
                                                            "ENABLE_CONNECT_PROTOCOL"};
    if (id > 0 && static_cast<std::size_t>(id) < kNames.size() && !kNames[static_cast<std::size_t>(id)].empty())
        return std::string(kNames[static_cast<std::size_t>(id)]);
    // A negative id is shown as its unsigned 32-bit pattern: -1 gives "0xffffffff".
    return hex(static_cast<std::uint32_t>(id));
}
