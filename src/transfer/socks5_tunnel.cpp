/*
 * Opens a tunnel through a SOCKS5 proxy by a fixed series of messages: greeting, login if the
 * proxy picks it, then the CONNECT request. Everything that has to fit a length byte is checked
 * before the first byte goes out, so bad input ends without traffic. Each exchange sends a whole
 * message through one TunnelSocket and takes an exact count of reply bytes; the first step that
 * does not succeed returns its result at once. Failed stands for unusable input or an unexpected
 * reply, Refused for a proxy that says no.
 */
#include "transfer/socks5_tunnel.h"

#include <cstring>

#include <netinet/in.h>

#include "transfer/proxy_messages.h"
#include "transfer/shown_bytes.h"
#include "transfer/tunnel_socket.h"

namespace {

using Status = TunnelResult::Status;
using Io = TunnelSocket::Io;

constexpr char kVersion = 0x05;
constexpr char kLoginVersion = 0x01; // of the user name and password exchange
constexpr unsigned char kNoLogin = 0x00;
constexpr unsigned char kPasswordLogin = 0x02;
constexpr unsigned char kNoneAcceptable = 0xFF;
constexpr char kConnect = 0x01;
constexpr unsigned char kIPv4 = 0x01;
constexpr unsigned char kName = 0x03;
constexpr unsigned char kIPv6 = 0x04;
constexpr std::size_t kMaxField = 255; // a length byte's reach

// High byte first, as the protocol sends it: port 8080 (0x1F90) gives 1F 90.
std::string portBytes(std::uint16_t port)
{
    return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

// The address part of the CONNECT request (type byte and address), or an
// empty text with the reason in `why`.
std::string destinationBytes(const Socks5Destination& destination, std::string& why)
{
    // A name goes out as type, length, then the text without a terminating zero: "example.org"
    // gives 03 0B and its 11 bytes. The length has a single byte, so a longer name cannot be
    // expressed.
    if (const auto* name = std::get_if<std::string>(&destination)) {
        if (name->empty())
            why = proxy_messages::kEmptyServerName;
        else if (name->size() > kMaxField)
            why = proxy_messages::longerThan255("The server name");
        else
            return std::string{static_cast<char>(kName), static_cast<char>(name->size())} + *name;
        return {};
    }
    const SocketAddress& address = std::get<SocketAddress>(destination);
    if (address.family() == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
        std::string bytes(1 + 4, static_cast<char>(kIPv4));
        std::memcpy(bytes.data() + 1, &v4->sin_addr, 4);
        return bytes;
    }
    if (address.family() == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
        std::string bytes(1 + 16, static_cast<char>(kIPv6));
        std::memcpy(bytes.data() + 1, &v6->sin6_addr, 16);
        return bytes;
    }
    // Reached for a family other than IPv4 and IPv6, such as a Unix socket's address or one left
    // empty.
    why = proxy_messages::kAddressNotForSocks5;
    return {};
}

// Replies are held as char, which may be signed; without this cast 0xFF could compare as -1 and
// never match kNoneAcceptable.
unsigned char byteAt(const std::string& bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

} // namespace

std::string socks5ReplyName(unsigned char code)
{
    switch (code) {
    case 1:
        return "general failure";
    case 2:
        return "connection not allowed by the proxy's rules";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused by the destination";
    case 6:
        return "TTL expired";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return "reply code " + byteText(code);
    }
}

TunnelResult socks5Tunnel(int fd, const Socks5Destination& destination, std::uint16_t port,
                          const ProxyCredentials& credentials, int wakeFd, SteadyClock::time_point deadline)
{
    const auto start = SteadyClock::now();
    // What cannot be sent is known before anything is.
    std::string why;
    const std::string address = destinationBytes(destination, why);
    // An empty text can only mean an error, since a usable destination has at least its type byte.
    if (address.empty())
        return tunnelResult(Status::Failed, why, start);
    // Without a user name the password is ignored, and its length is not checked either.
    const bool withUser = !credentials.user.empty();
    if (withUser && credentials.user.size() > kMaxField)
        return tunnelResult(Status::Failed, proxy_messages::longerThan255("The user name"), start);
    if (withUser && credentials.password && credentials.password->size() > kMaxField)
        return tunnelResult(Status::Failed, proxy_messages::longerThan255("The password"), start);

    TunnelSocket socket(fd, wakeFd, deadline);
    // Version, number of methods, then the methods: 05 02 00 02 with a user, 05 01 00 without. The
    // braces build the text from single characters, so the zero bytes stay in it.
    const std::string greeting =
        withUser ? std::string{kVersion, 2, static_cast<char>(kNoLogin), static_cast<char>(kPasswordLogin)}
                 : std::string{kVersion, 1, static_cast<char>(kNoLogin)};
    if (const Io io = socket.sendAll(greeting); io != Io::Done)
        return socket.end(io, start);
    std::string reply;
    if (const Io io = socket.take(2, reply); io != Io::Done)
        return socket.end(io, start);
    if (reply[0] != kVersion)
        return tunnelResult(Status::Failed, proxy_messages::notSocks5(byteAt(reply, 0)), start);
    const unsigned char method = byteAt(reply, 1);
    if (method == kNoneAcceptable)
        return tunnelResult(Status::Refused, proxy_messages::kNoLoginAccepted, start);
    // The withUser test sends a proxy that picks the password login without having been offered it
    // to the methodNotOffered branch below.
    if (method == kPasswordLogin && withUser) {
        if (!credentials.password)
            return tunnelResult(Status::PasswordWanted, proxy_messages::passwordWanted(credentials.user), start);
        const std::string& password = *credentials.password;
        // Each field follows its length byte: user "bob" with password "pw" gives 01 03, "bob",
        // 02, "pw". An empty password is sent with length 0, unlike a missing one, which ended
        // above.
        const std::string login = std::string{kLoginVersion, static_cast<char>(credentials.user.size())} +
                                  credentials.user + static_cast<char>(password.size()) + password;
        if (const Io io = socket.sendAll(login); io != Io::Done)
            return socket.end(io, start);
        // take() adds to the text it is given, so the earlier reply must go first or the indexes
        // below would read old bytes.
        reply.clear();
        if (const Io io = socket.take(2, reply); io != Io::Done)
            return socket.end(io, start);
        if (reply[0] != kLoginVersion)
            return tunnelResult(Status::Failed, proxy_messages::wrongLoginVersion(byteAt(reply, 0)), start);
        if (reply[1] != 0)
            return tunnelResult(Status::Refused, proxy_messages::kWrongLogin, start);
    } else if (method != kNoLogin) {
        return tunnelResult(Status::Failed, proxy_messages::methodNotOffered(method), start);
    }

    // The 0 is the protocol's reserved byte. The address brings its own type byte along, and the
    // port closes the message.
    const std::string request = std::string{kVersion, kConnect, 0} + address + portBytes(port);
    if (const Io io = socket.sendAll(request); io != Io::Done)
        return socket.end(io, start);
    // VER REP RSV ATYP, then the bound address and port, whose length the type tells.
    reply.clear();
    if (const Io io = socket.take(4, reply); io != Io::Done)
        return socket.end(io, start);
    if (reply[0] != kVersion)
        return tunnelResult(Status::Failed, proxy_messages::notSocks5(byteAt(reply, 0)), start);
    // Tested before the address type, so a refusal is reported by its code whatever the rest of
    // the reply holds.
    if (reply[1] != 0)
        return tunnelResult(Status::Refused, proxy_messages::refused(socks5ReplyName(byteAt(reply, 1))), start);
    // Bytes still to be taken: the bound address and two for the port. Too few would leave proxy
    // bytes in front of the server's first answer; too many would swallow part of it.
    std::size_t rest = 0;
    switch (byteAt(reply, 3)) {
    case kIPv4:
        rest = 4 + 2;
        break;
    case kIPv6:
        rest = 16 + 2;
        break;
    case kName:
        // A name's length comes first and lands at index 4, behind the four bytes already held. A
        // length of 11 leaves 11 + 2 = 13 bytes to take.
        if (const Io io = socket.take(1, reply); io != Io::Done)
            return socket.end(io, start);
        rest = byteAt(reply, 4) + 2u;
        break;
    default:
        return tunnelResult(Status::Failed, proxy_messages::unknownAddressType(byteAt(reply, 3)), start);
    }
    if (const Io io = socket.take(rest, reply); io != Io::Done)
        return socket.end(io, start);
    return tunnelResult(Status::Open, "", start);
}
