#pragma once

#include <optional>
#include <string>

// The server box's text when it is an IP address literal, in the form OpenSSL
// compares with a certificate's IP names: "127.0.0.1", "::1". It takes IPv4
// (also the short forms the look-up takes, such as "127.1") and IPv6 with or
// without brackets and with or without a zone ("[fe80::1%eth0]"). Empty for
// a host name: then the name is the SNI and is checked as a DNS name.
std::optional<std::string> tlsIpLiteral(const std::string& serverText);
