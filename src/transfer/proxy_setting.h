#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

// The proxy that Connect goes through, as the settings keep it on one line:
//     http://host:port            an HTTP proxy (CONNECT for tunnels)
//     socks5://host:port          SOCKS5, server names looked up on this machine
//     socks5h://host:port         SOCKS5, server names looked up by the proxy
// with "user@" before the host when a user is named (percent-encoded where a
// byte would break the line: %, @, :, /, blanks and control bytes), and an IPv6
// host in brackets: "http://[::1]:3128". A password is never part of it: the
// user is asked for it once per run.
struct ProxySetting {
    enum class Kind { None, Http, Socks5 };
    Kind kind = Kind::None;
    std::string host;        // name or address, IPv6 without brackets
    std::uint16_t port = 0;  // 1..65535 unless None
    std::string user;        // empty: no user
    bool remoteNames = true; // SOCKS5 only: names resolved by the proxy (socks5h)

    bool operator==(const ProxySetting&) const = default;
};

// The setting of a settings line. "" gives Kind::None; the scheme's case does
// not matter; a lone "/" after the port is allowed. Anything else that does not
// fit (unknown scheme, no host, no or a bad port, a path, unbalanced brackets,
// a password) is an Error whose message names the text (a password in it
// hidden) and says what is wrong.
Result<ProxySetting> parseProxySetting(std::string_view text);

// The settings line's text of a setting: "" for None; the scheme in lower case,
// the user encoded, an IPv6 host in brackets. parseProxySetting gives it back.
std::string proxySettingText(const ProxySetting& p);
