#pragma once

#include <memory>
#include <string>
#include <vector>

// The client side's TLS choices, in types that need no OpenSSL: the program
// holds them without loading the TLS layer, which makes and reads them.

// The files of a client certificate as the user chose them.
struct ClientCertificateFiles {
    std::string certificate; // PEM certificate (with its chain after it), or a PKCS#12 file (.p12/.pfx)
    std::string key;         // PEM private key; empty when `certificate` is PKCS#12
};

// A loaded certificate and key, ready for any number of handshakes (opaque;
// made by the TLS layer). Never changed once made, so any thread may use it.
class ClientIdentity {
public:
    virtual ~ClientIdentity() = default;
    // The certificate's subject, "CN=client,O=Example" (as the TLS button's hint names it).
    virtual std::string subject() const = 0;
};

// What loading the files gave.
struct ClientIdentityLoad {
    std::shared_ptr<const ClientIdentity> identity; // set on success
    bool passphraseWanted = false;                  // the key or file is encrypted and no passphrase was given
    std::string error;                              // otherwise: a clear sentence for the user, ending in "."
};

// All TLS connect options in one struct, so later additions (e.g. ALPN
// choices) don't change the signature again. Every member has an initializer,
// so a designated initializer may name only the ones it sets.
struct TlsConnectOptions {
    std::string serverText{};                               // the server box's text: SNI and the name checked
    int timeoutMs = 10000;                                  // the whole handshake; negative: no limit
    std::shared_ptr<const ClientIdentity> clientIdentity{}; // null: none offered
    // The protocols offered in ALPN, most wanted first; the server picks one
    // (StreamStep::alpn) or none.
    std::vector<std::string> alpn{"http/1.1"};
};
