#pragma once

#include <memory>
#include <optional>
#include <string>

#include "protocol/frame_log.h"
#include "protocol/http_protocol.h"
#include "transfer/client_identity.h"
#include "transfer/connection.h"
#include "transfer/proxy_setting.h"

// How Connect reaches the server, and what one connection went through.
// The session owns one. Its secrets (the proxy's password, the key's
// passphrase) are kept for this run only and never written anywhere.
class ConnectRoute {
public:
    // The proxy; a change of proxy or user forgets the password kept for it.
    void setProxy(const ProxySetting& p);
    const ProxySetting& proxy() const { return proxy_; }
    void setProxyPassword(std::string password) { proxyPassword_ = std::move(password); }
    void forgetProxyPassword() { proxyPassword_.reset(); }
    bool proxyPasswordKnown() const { return proxyPassword_.has_value(); }
    const std::optional<std::string>& proxyPassword() const { return proxyPassword_; }

    // The client certificate; a change of files forgets the loaded identity
    // and the passphrase.
    void setClientFiles(const ClientCertificateFiles& files);
    const ClientCertificateFiles& clientFiles() const { return clientFiles_; }
    bool clientCertificateChosen() const { return !clientFiles_.certificate.empty(); }
    const std::optional<std::string>& keyPassphrase() const { return keyPassphrase_; }
    void setKeyPassphrase(std::optional<std::string> passphrase) { keyPassphrase_ = std::move(passphrase); }
    const std::shared_ptr<const ClientIdentity>& clientIdentity() const { return identity_; }
    void setClientIdentity(std::shared_ptr<const ClientIdentity> identity) { identity_ = std::move(identity); }

    // Which HTTP the next connections speak.
    void setProtocol(HttpProtocol p) { protocol_ = p; }
    HttpProtocol protocol() const { return protocol_; }

    // The connect request for the server box's text and port: straight to
    // the server or its Unix socket, or to the proxy with the tunnel that
    // leads on (CONNECT for an HTTP proxy with TLS, the SOCKS5 handshake);
    // TLS over whatever that gives, for the server's name; then HTTP/2 when
    // the protocol choice and the server agree on it, its frames logged in
    // `frames`.
    ConnectRequest request(const std::string& server, std::int32_t port, bool tls, const Resolver& resolve,
                           std::shared_ptr<FrameLog> frames = nullptr) const;

    // Requests go to an HTTP proxy as they are, in plain HTTP/1.1 (absolute
    // targets): an HTTP proxy without TLS, unless HTTP/2 with prior knowledge
    // is spoken, which needs a tunnel (CONNECT) as TLS does.
    bool forwardedByProxy(const std::string& server, bool tls) const;

    // What a connection made by request() went through, kept with it.
    struct InUse {
        bool proxied = false;        // through the proxy
        bool plainHttpProxy = false; // requests go to an HTTP proxy as they are
        std::string proxyText;       // "http://user@host:3128"
        std::string destination;     // "example.com:443", "unix:/run/x.sock"
        std::string user;            // plainHttpProxy: the credential added to each request
        std::optional<std::string> password;
    };
    InUse inUse(const std::string& server, std::int32_t port, bool tls) const;

private:
    ProxySetting proxy_;
    std::optional<std::string> proxyPassword_;
    ClientCertificateFiles clientFiles_;
    std::optional<std::string> keyPassphrase_;
    std::shared_ptr<const ClientIdentity> identity_;
    HttpProtocol protocol_ = HttpProtocol::Http11;
};
