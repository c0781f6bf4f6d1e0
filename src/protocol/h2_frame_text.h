#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nghttp2/nghttp2.h>

#include "protocol/h2_request.h"

// The frame log's entries (see FrameLog) for the frames nghttp2 hands the
// session's callbacks. Kept out of the session's header, so that only the
// protocol layer sees nghttp2's types.

enum class FrameDirection { Sent, Received };

// The first line of an entry: time, direction, type, stream, flags, length;
// remark (when not empty) after a semicolon.
std::string frameHeadLine(std::int64_t ms, FrameDirection direction, const nghttp2_frame_hd& hd,
                          std::string_view remark = {});

// A whole entry. Received HEADERS and PUSH_PROMISE carry no fields in
// nghttp2's frame: `fields` gives the ones decoded for it (sent ones are
// read from the frame itself).
std::string frameEntry(std::int64_t ms, FrameDirection direction, const nghttp2_frame& frame,
                       const std::vector<H2Field>& fields = {}, std::string_view remark = {});
