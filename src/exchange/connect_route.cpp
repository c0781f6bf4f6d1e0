/*
 * Builds the request for one connection from the route's settings, as steps laid over each other:
 * the address to dial, a tunnel through the proxy, TLS, then HTTP/2. request() and inUse() both
 * ask forwardedByProxy(), so the tunnel is left out in the same cases in which the connection is
 * marked as carrying requests to the proxy as they are. The steps hold copies of the settings, so
 * a setter called later changes the next request and not one already built.
 */
#include "exchange/connect_route.h"

#include <variant>

#include "protocol/h2_connect_step.h"
#include "transfer/http_tunnel.h"
#include "transfer/socks5_tunnel.h"
#include "transfer/tls_entry.h"
#include "transfer/transfer_messages.h"

namespace {

TunnelOutcome outcomeOf(const TunnelResult& t)
{
    TunnelOutcome o;
    o.ms = t.milliseconds;
    o.error = t.message;
    switch (t.status) {
    case TunnelResult::Status::Open:
        o.status = TunnelOutcome::Status::Open;
        break;
    case TunnelResult::Status::Refused:
        o.status = TunnelOutcome::Status::Refused;
        break;
    case TunnelResult::Status::PasswordWanted:
        o.status = TunnelOutcome::Status::PasswordWanted;
        break;
    case TunnelResult::Status::Woken:
        o.status = TunnelOutcome::Status::Woken;
        break;
    // Any status not named above counts as a failure.
    default:
        o.status = TunnelOutcome::Status::Failed;
        break;
    }
    return o;
}

// The destination as the proxy is to reach it: the server box's name (an
// IPv6 literal without brackets), the port's low 16 bits.
std::string destinationName(const std::string& server)
{
    return lookUpName(server);
}

} // namespace

void ConnectRoute::setProxy(const ProxySetting& p)
{
    // Compared before proxy_ is overwritten. A change of remoteNames alone keeps the password,
    // since proxy and user are still the same.
    if (p.kind != proxy_.kind || p.host != proxy_.host || p.port != proxy_.port || p.user != proxy_.user)
        proxyPassword_.reset();
    proxy_ = p;
}

void ConnectRoute::setClientFiles(const ClientCertificateFiles& files)
{
    // Setting the same files again keeps the loaded identity, so the passphrase need not be asked
    // for another time.
    if (files.certificate == clientFiles_.certificate && files.key == clientFiles_.key)
        return;
    clientFiles_ = files;
    keyPassphrase_.reset();
    identity_.reset();
}

ConnectRequest ConnectRoute::request(const std::string& server, std::int32_t port, bool tls, const Resolver& resolve,
                                     std::shared_ptr<FrameLog> frames) const
{
    ConnectRequest r;
    r.server = server;
    r.port = port;
    r.resolve = resolve;
    // A Unix socket is dialled directly, whatever proxy is set.
    const bool unix = unixSocketPath(server).has_value();
    if (!unix && proxy_.kind != ProxySetting::Kind::None) {
        r.server = proxy_.host;
        r.port = proxy_.port;
        // The password may still be unknown here; a tunnel that ends with PasswordWanted lets the
        // session ask for it and build a new request.
        ProxyCredentials credentials{proxy_.user, proxyPassword_};
        const std::string name = destinationName(server);
        // Port 65979 becomes 443 (65979 - 65536).
        const std::uint16_t destinationPort = portBits(port);
        // Only the span is copied: each tunnel adds it to the time it starts, so the time spent on
        // reaching the proxy does not count.
        const auto limit = r.perAddress;
        if (proxy_.kind == ProxySetting::Kind::Http && !forwardedByProxy(server, tls)) {
            r.tunnel = [=](int fd, int wakeFd) {
                return outcomeOf(
                    httpConnectTunnel(fd, name, destinationPort, credentials, wakeFd, SteadyClock::now() + limit));
            };
        } else if (proxy_.kind == ProxySetting::Kind::Socks5) {
            const bool remote = proxy_.remoteNames;
            r.tunnel = [=](int fd, int wakeFd) {
                std::variant<std::string, SocketAddress> destination = name;
                const SocketAddress literal = numericAddress(name, destinationPort);
                // An address typed as such goes to the proxy as an address, even when names are
                // left to the proxy; length 0 means the text is a name.
                if (literal.length != 0) {
                    destination = literal;
                } else if (!remote) {
                    // Names resolved here: the first address the look-up gives.
                    const std::vector<SocketAddress> found =
                        resolve ? resolve(server, destinationPort) : resolveServer(server, destinationPort);
                    if (found.empty()) {
                        TunnelOutcome o;
                        o.error = transfer_messages::kServerNotFound;
                        return o;
                    }
                    destination = found.front();
                }
                return outcomeOf(
                    socks5Tunnel(fd, destination, destinationPort, credentials, wakeFd, SteadyClock::now() + limit));
            };
        }
    }
    if (tls) {
        // TLS is checked against the destination and not r.server, which may be the proxy by now.
        TlsConnectOptions options;
        // Through a Unix socket the server is this machine.
        options.serverText = unix ? std::string("localhost") : server;
        // Null when no certificate is loaded; the session loads a chosen one before it calls
        // request().
        options.clientIdentity = identity_;
        options.alpn = alpnOffer(protocol_);
        r.wrap = tlsConnectStep(options);
    }
    // HTTP/2 only where it may be spoken: over TLS when offered, or with
    // prior knowledge.
    if (protocol_ == HttpProtocol::H2Only || (tls && protocol_ == HttpProtocol::H2WhenOffered)) {
        const H2Target target{tls, unix ? std::string("localhost") : server, portBits(port)};
        // This must follow the TLS step, which it takes over as its inner one; with prior
        // knowledge and no TLS, there is none to take.
        r.wrap = h2ConnectStep(std::move(r.wrap), protocol_, target, std::move(frames));
    }
    return r;
}

bool ConnectRoute::forwardedByProxy(const std::string& server, bool tls) const
{
    // H2WhenOffered without TLS is forwarded too, because request() adds no HTTP/2 step for it.
    // With H2Only the same server gets a CONNECT tunnel instead.
    return proxy_.kind == ProxySetting::Kind::Http && !tls && protocol_ != HttpProtocol::H2Only &&
           !unixSocketPath(server);
}

ConnectRoute::InUse ConnectRoute::inUse(const std::string& server, std::int32_t port, bool tls) const
{
    InUse u;
    if (unixSocketPath(server)) {
        u.destination = server;
        return u;
    }
    u.destination = hostHeaderValue(lookUpName(server)) + ":" + std::to_string(portBits(port));
    if (proxy_.kind == ProxySetting::Kind::None)
        return u;
    u.proxied = true;
    u.proxyText = proxySettingText(proxy_);
    // Only forwarded requests carry the proxy's credential themselves. In a tunnel it was used up
    // by the handshake and has no place in what the server reads.
    if (forwardedByProxy(server, tls)) {
        u.plainHttpProxy = true;
        u.user = proxy_.user;
        u.password = proxyPassword_;
    }
    return u;
}
