/*
 * Turns nghttp2's frame structures into the text of log entries. frameHeadLine writes the one line
 * that fits any frame from its header alone; frameEntry starts with that line and adds indented
 * detail lines for the types whose payload has something to show. Nothing is kept between calls,
 * so the caller supplies the time and the fields decoded for received header blocks.
 */
#include "protocol/h2_frame_text.h"

#include <cstdio>

#include "protocol/h2_codes.h"
#include "transfer/shown_bytes.h"

namespace {

// A value in the log keeps its first bytes; the full one went to the response text.
constexpr std::size_t kShownValue = 1024;

void addField(std::string& out, std::string_view name, std::string_view value)
{
    out += "\n    ";
    out += shownBytes(name, kShownValue);
    out += ": ";
    out += shownBytes(value, kShownValue);
}

std::string streamText(std::int32_t id)
{
    return std::to_string(id);
}

} // namespace

std::string frameHeadLine(std::int64_t ms, FrameDirection direction, const nghttp2_frame_hd& hd,
                          std::string_view remark)
{
    // The widest 64-bit number takes 20 characters, so with " ms " and the terminator at most 25
    // of the 32 bytes are used. Shorter times are padded to six places: 42 gives "    42 ms ".
    char time[32];
    std::snprintf(time, sizeof time, "%6lld ms ", static_cast<long long>(ms));
    std::string line = time;
    line += direction == FrameDirection::Sent ? "> " : "< ";
    line += h2FrameTypeName(hd.type);
    line += " stream " + streamText(hd.stream_id);
    line += " flags " + h2FlagsText(hd.type, hd.flags);
    line += " length " + std::to_string(hd.length);
    if (!remark.empty()) {
        line += "; ";
        line += remark;
    }
    return line;
}

std::string frameEntry(std::int64_t ms, FrameDirection direction, const nghttp2_frame& frame,
                       const std::vector<H2Field>& fields, std::string_view remark)
{
    std::string out = frameHeadLine(ms, direction, frame.hd, remark);
    const auto addFields = [&](const nghttp2_nv* nva, std::size_t count) {
        // The name/value array is read for sent frames only. A sent frame without an array falls
        // back to `fields`, which is empty by default and then adds no lines.
        if (direction == FrameDirection::Received || nva == nullptr) {
            for (const H2Field& f : fields)
                addField(out, f.name, f.value);
            return;
        }
        // nghttp2 gives names and values as pointer and length, so each view is built from both
        // and never relies on a terminator.
        for (std::size_t i = 0; i < count; ++i)
            addField(out, {reinterpret_cast<const char*>(nva[i].name), nva[i].namelen},
                     {reinterpret_cast<const char*>(nva[i].value), nva[i].valuelen});
    };
    switch (frame.hd.type) {
    case NGHTTP2_HEADERS:
        addFields(frame.headers.nva, frame.headers.nvlen);
        break;
    case NGHTTP2_PUSH_PROMISE:
        out += "\n    promised stream " + streamText(frame.push_promise.promised_stream_id);
        addFields(frame.push_promise.nva, frame.push_promise.nvlen);
        break;
    case NGHTTP2_PRIORITY:
        out += "\n    depends on stream " + streamText(frame.priority.pri_spec.stream_id) + ", weight " +
               std::to_string(frame.priority.pri_spec.weight) +
               (frame.priority.pri_spec.exclusive ? ", exclusive" : "");
        break;
    case NGHTTP2_RST_STREAM:
        out += "\n    error " + h2ErrorCodeName(frame.rst_stream.error_code);
        break;
    case NGHTTP2_SETTINGS:
        for (std::size_t i = 0; i < frame.settings.niv; ++i)
            out += "\n    " + h2SettingName(frame.settings.iv[i].settings_id) + " = " +
                   std::to_string(frame.settings.iv[i].value);
        break;
    case NGHTTP2_PING: {
        out += "\n    opaque data ";
        // Two hex digits and the terminator snprintf writes; the byte 0x0a becomes "0a".
        char byte[3];
        for (const std::uint8_t b : frame.ping.opaque_data) {
            std::snprintf(byte, sizeof byte, "%02x", b);
            out += byte;
        }
        break;
    }
    case NGHTTP2_GOAWAY:
        out += "\n    error " + h2ErrorCodeName(frame.goaway.error_code) + ", last stream " +
               streamText(frame.goaway.last_stream_id);
        // Debug data is optional and may hold arbitrary bytes, so it goes through shownBytes, with
        // the same limit as field values.
        if (frame.goaway.opaque_data_len > 0)
            out += ", debug data \"" +
                   shownBytes({reinterpret_cast<const char*>(frame.goaway.opaque_data), frame.goaway.opaque_data_len},
                              kShownValue) +
                   "\"";
        break;
    case NGHTTP2_WINDOW_UPDATE:
        out += "\n    increment " + std::to_string(frame.window_update.window_size_increment);
        break;
    // DATA and any type without a case above keep just their head line.
    default:
        break;
    }
    return out;
}
