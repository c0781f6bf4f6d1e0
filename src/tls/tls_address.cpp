#include "tls/tls_address.h"

#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

std::optional<std::string> tlsIpLiteral(const std::string& serverText)
{
    std::string text = serverText.substr(0, serverText.find('\0')); // as a zero-terminated name would be
    const bool bracketed = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    if (bracketed)
        text = text.substr(1, text.size() - 2);
    // A zone names the interface, not the address; it may name one this machine lacks.
    if (text.find(':') != std::string::npos)
        text = text.substr(0, text.find('%'));
    if (text.empty())
        return std::nullopt;

    addrinfo hints{};
    hints.ai_family = bracketed ? AF_INET6 : AF_UNSPEC;
    // Keeps getaddrinfo from asking the network: a host name fails here at once.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    char canonical[INET6_ADDRSTRLEN] = "";
    const char* ok = nullptr;
    if (found->ai_family == AF_INET)
        ok = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, canonical,
                       sizeof canonical);
    else if (found->ai_family == AF_INET6)
        ok = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr, canonical,
                       sizeof canonical);
    ::freeaddrinfo(found);
    // ok points into canonical, not into the list just freed, so it can still be tested.
    if (ok == nullptr)
        return std::nullopt;
    return std::string(canonical);
}
