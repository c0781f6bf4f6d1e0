#pragma once

#include <cstdint>
#include <string>

// One header line of the request being composed.
struct Hee {
    std::string Name;
    std::string Value;
    std::int32_t Include = 0; // 0: kept but not sent; any other value: sent
};
