#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// HTTP/2 frames written by hand, for a scripted server, and the client's
// frames read back from the bytes the server received.
namespace h2frames {

enum Type : std::uint8_t {
    kData = 0x0,
    kHeaders = 0x1,
    kPriority = 0x2,
    kRstStream = 0x3,
    kSettings = 0x4,
    kPushPromise = 0x5,
    kPing = 0x6,
    kGoaway = 0x7,
    kWindowUpdate = 0x8,
    kContinuation = 0x9,
};
enum Flag : std::uint8_t { kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4 };

inline std::string be32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload)
{
    const std::size_t n = payload.size();
    std::string out{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n),
                    static_cast<char>(type), static_cast<char>(flags)};
    return out + be32(stream) + payload;
}

inline std::string settings(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries = {})
{
    std::string payload;
    for (const auto& [id, value] : entries)
        payload += std::string{static_cast<char>(id >> 8), static_cast<char>(id)} + be32(value);
    return frame(kSettings, 0, 0, payload);
}

inline std::string settingsAck()
{
    return frame(kSettings, kAck, 0, "");
}

// An HPACK integer with an n-bit prefix, the prefix's other bits in `first`.
inline std::string hpackInteger(std::size_t value, int prefixBits, std::uint8_t first)
{
    const std::size_t max = (1u << prefixBits) - 1;
    if (value < max)
        return std::string(1, static_cast<char>(first | value));
    std::string out(1, static_cast<char>(first | max));
    value -= max;
    while (value >= 128) {
        out += static_cast<char>((value % 128) + 128);
        value /= 128;
    }
    out += static_cast<char>(value);
    return out;
}

// A literal field without indexing and with a new name.
inline std::string literal(const std::string& name, const std::string& value)
{
    return std::string(1, '\0') + hpackInteger(name.size(), 7, 0) + name + hpackInteger(value.size(), 7, 0) + value;
}

// A literal field that enters the dynamic table.
inline std::string literalIndexed(const std::string& name, const std::string& value)
{
    return std::string(1, '\x40') + hpackInteger(name.size(), 7, 0) + name + hpackInteger(value.size(), 7, 0) + value;
}

// A field of the static or dynamic table by its index.
inline std::string indexed(std::size_t index)
{
    return hpackInteger(index, 7, 0x80);
}

inline const std::string kStatus200 = indexed(8);
inline const std::string kStatus204 = indexed(9);

inline std::string headers(std::uint32_t stream, const std::string& block, bool endStream = false)
{
    return frame(kHeaders, static_cast<std::uint8_t>(kEndHeaders | (endStream ? kEndStream : 0)), stream, block);
}

inline std::string data(std::uint32_t stream, const std::string& bytes, bool endStream = false)
{
    return frame(kData, endStream ? kEndStream : 0, stream, bytes);
}

inline std::string rstStream(std::uint32_t stream, std::uint32_t code)
{
    return frame(kRstStream, 0, stream, be32(code));
}

inline std::string goaway(std::uint32_t lastStream, std::uint32_t code, const std::string& debug = "")
{
    return frame(kGoaway, 0, 0, be32(lastStream) + be32(code) + debug);
}

inline std::string windowUpdate(std::uint32_t stream, std::uint32_t increment)
{
    return frame(kWindowUpdate, 0, stream, be32(increment));
}

inline std::string ping(const std::string& opaque8, bool ack = false)
{
    return frame(kPing, ack ? kAck : 0, 0, opaque8);
}

// A frame as the client sent it.
struct Frame {
    std::uint8_t type;
    std::uint8_t flags;
    std::uint32_t stream;
    std::string payload;

    std::uint32_t word(std::size_t at) const
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(payload.at(at + i));
        return v;
    }
};

inline const std::string kClientMagic = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// The client's frames after its magic; a frame cut short at the end is left out.
inline std::vector<Frame> clientFrames(const std::string& received)
{
    std::vector<Frame> frames;
    if (received.compare(0, kClientMagic.size(), kClientMagic) != 0)
        return frames;
    std::size_t pos = kClientMagic.size();
    while (pos + 9 <= received.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(received[pos + i]); };
        const std::size_t length = (std::size_t{byte(0)} << 16) | (std::size_t{byte(1)} << 8) | byte(2);
        if (pos + 9 + length > received.size())
            break;
        Frame f{byte(3), byte(4), 0, received.substr(pos + 9, length)};
        f.stream = ((std::uint32_t{byte(5)} << 24) | (std::uint32_t{byte(6)} << 16) | (std::uint32_t{byte(7)} << 8) |
                    byte(8)) &
                   0x7fffffffu;
        frames.push_back(std::move(f));
        pos += 9 + length;
    }
    return frames;
}

// The first frame of that type (and stream, when given), or nothing.
inline const Frame* find(const std::vector<Frame>& frames, std::uint8_t type, std::int64_t stream = -1)
{
    for (const Frame& f : frames)
        if (f.type == type && (stream < 0 || f.stream == static_cast<std::uint32_t>(stream)))
            return &f;
    return nullptr;
}

} // namespace h2frames
