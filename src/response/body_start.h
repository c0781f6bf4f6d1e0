#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the body begins among the raw bytes of a chunk whose header the
// response box shows in `lines`, ending with the empty line `headerEnd`.
enum class BodyStartStatus {
    Found,
    // The raw header bytes do not end their lines with CR (or CR LF) as the box
    // shows them: too few CR bytes, or CR bytes that belong to the body.
    LineBreaksUnclear,
    // The header's lines end with CR LF but the chunk stops right after the
    // empty line's CR: its LF has not arrived yet.
    LfNotArrived,
};

struct BodyStart {
    BodyStartStatus status = BodyStartStatus::LineBreaksUnclear;
    std::int32_t position = 0; // within 0 to the received count when Found
};

// Passes headerEnd + 1 CR bytes, then one LF when the box's first line ends
// with CR LF in the raw bytes. Looks at the received bytes only. The bytes
// passed must be exactly the header lines with their breaks, or no position
// is given: a body file must never receive header bytes.
BodyStart findBodyStart(std::string_view received, const std::vector<std::string>& lines, int headerEnd);
