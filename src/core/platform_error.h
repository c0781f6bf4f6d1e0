#pragma once

#include <stdexcept>
#include <string>

// A failure of the platform that the operation does not handle itself (a file
// that cannot be written). It ends the handler and any chain of handlers that
// performed it; the window shows its message in the error box.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
};
