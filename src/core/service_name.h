#pragma once

#include <cstdint>
#include <string>

// The usual service of a TCP port, shown as the port box's hint: "FTP",
// "Telnet", "SMTP", "HTTP", "POP3", or "---" for any other number.
std::string serviceName(std::int32_t port);
