/*
 * Maps five fixed port numbers to names, without asking the system's service list.
 */
#include "core/service_name.h"

std::string serviceName(std::int32_t port)
{
    switch (port) {
    case 21:
        return "FTP";
    case 23:
        return "Telnet";
    case 25:
        return "SMTP";
    case 80:
        return "HTTP";
    case 110:
        return "POP3";
    default:
        return "---";
    }
}
