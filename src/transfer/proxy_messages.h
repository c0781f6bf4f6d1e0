#pragma once

#include <string>

#include "transfer/shown_bytes.h"

// The texts of the proxy setting and the proxy handshakes.
namespace proxy_messages {

// A settings line that cannot be used: text is shown with its password hidden.
inline std::string badSetting(const std::string& shownText, const std::string& why)
{
    return "The proxy setting \"" + shownText + "\" cannot be used: " + why + ".";
}

inline constexpr const char* kNoAnswerInTime = "The proxy did not answer in time.";
inline constexpr const char* kClosedInHandshake = "The proxy closed the connection during its handshake.";
inline constexpr const char* kHeaderTooLong = "The proxy's answer has a header longer than 64 KiB.";
inline constexpr const char* kNoLoginAccepted = "Proxy refused: it accepts none of the offered ways to log in.";
inline constexpr const char* kWrongLogin = "Proxy refused: wrong user name or password.";

// The socket failed while the handshake ran; reason: the system's.
inline std::string connectionFailed(const std::string& reason)
{
    return "The connection to the proxy failed: " + reason + ".";
}

inline std::string passwordWanted(const std::string& user)
{
    return "The proxy asks for the password of \"" + shownBytes(user, 64) + "\".";
}

// The proxy said no; what: its status ("407 Proxy Authentication Required") or
// the name of its reply code.
inline std::string refused(const std::string& what)
{
    return "Proxy refused: " + what + ".";
}

inline std::string notHttp(const std::string& firstBytes)
{
    return "The proxy's answer is not HTTP: " + shownBytes(firstBytes, 40) + ".";
}

inline std::string notSocks5(unsigned char version)
{
    return "The proxy's answer is not SOCKS5: its version byte is " + byteText(version) + ".";
}

inline std::string wrongLoginVersion(unsigned char version)
{
    return "The proxy's answer to the user name and password has the version byte " + byteText(version) +
           " instead of 0x01.";
}

inline std::string methodNotOffered(unsigned char method)
{
    return "The proxy chose a way to log in that was not offered (" + byteText(method) + ").";
}

inline std::string unknownAddressType(unsigned char type)
{
    return "The proxy's answer has an unknown address type " + byteText(type) + ".";
}

// A text that a SOCKS5 message carries with a length byte; what: "The server
// name", "The user name", "The password".
inline std::string longerThan255(const std::string& what)
{
    return what + " is longer than 255 bytes, which a SOCKS5 proxy cannot take.";
}

inline constexpr const char* kEmptyServerName = "The server name is empty, so the proxy cannot be asked for it.";
inline constexpr const char* kAddressNotForSocks5 = "The server address cannot be given to a SOCKS5 proxy.";

// A server name that would break the CONNECT request's line.
inline std::string serverNameNotForHttpProxy(const std::string& name)
{
    return "The server name \"" + shownBytes(name, 64) + "\" cannot be given to an HTTP proxy.";
}

inline constexpr const char* kColonInHttpUser =
    "A user name with \":\" cannot log in to an HTTP proxy (Basic login separates it from the password with \":\").";

} // namespace proxy_messages
