#pragma once

#include <string>

// The texts that Open request and Save request as show.
namespace request_messages {

inline constexpr const char* kOpenRequestTitle = "Open request:";
inline constexpr const char* kSaveRequestTitle = "Save request as:";

// A request file that could not be read; reason: the system's.
inline std::string cannotOpenRequest(const std::string& path, const std::string& reason)
{
    return "Cannot read the request from " + path + ": " + reason + ". The request is unchanged.";
}

} // namespace request_messages
