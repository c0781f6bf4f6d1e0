#include "tls/client_identity_reader.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "core/file_io.h"
#include "tls/client_identity_messages.h"
#include "tls/tls_client_identity.h"
#include "tls/tls_error.h"

namespace msg = client_identity_messages;

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ChainFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct Pkcs12Free {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using ChainPtr = std::unique_ptr<STACK_OF(X509), ChainFree>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Free>;

// The certificate to send, its key and the chain after it.
struct Material {
    X509Ptr certificate;
    KeyPtr key;
    ChainPtr chain;
};

// Each reading step gives its part, nothing while a passphrase is wanted, or
// an error whose message is the sentence for the user.
template <class T> using Step = Result<std::optional<T>>;

// Wipes a buffer of file bytes when the scope ends: they may hold a private key.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& bytes) : bytes_(bytes) {}
    ~WipeOnExit() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& bytes_;
};

Error failure(std::string sentence)
{
    return Error{std::move(sentence), {}};
}

std::string queuedReason()
{
    return tlsFailureReason(nullptr, SSL_ERROR_SSL); // also empties the queue
}

Result<std::string> readNonEmpty(const char* what, const std::string& path)
{
    Result<std::string> bytes = readWholeFile(path);
    if (!bytes)
        return failure(msg::cannotRead(what, path, bytes.error().reason));
    if (bytes->empty())
        return failure(msg::emptyFile(what, path));
    if (bytes->size() > INT_MAX) // OpenSSL's memory readers take an int
        return failure(msg::cannotRead(what, path, Error::reasonOf(EFBIG)));
    return bytes;
}

BioPtr memoryReader(const std::string& bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()))); // no copy
}

// Answers OpenSSL's question for a passphrase, and notes that it was asked.
struct PassphraseAsk {
    const std::optional<std::string>& passphrase;
    bool asked = false;
};

int answerPassphrase(char* buffer, int size, int, void* data)
{
    auto* ask = static_cast<PassphraseAsk*>(data);
    ask->asked = true;
    if (!ask->passphrase || ask->passphrase->size() > static_cast<std::size_t>(size))
        return -1; // none, or one longer than OpenSSL takes (cut short it would open nothing)
    std::memcpy(buffer, ask->passphrase->data(), ask->passphrase->size()); // OpenSSL wipes its buffer
    return static_cast<int>(ask->passphrase->size());
}

// The PEM private key in bytes (the key file's, or the certificate file's
// when they are one). noKey is the sentence for bytes without one.
Step<KeyPtr> readPemKey(const std::string& bytes, const std::string& path, const std::optional<std::string>& passphrase,
                        const std::string& noKey)
{
    const BioPtr in = memoryReader(bytes);
    if (!in)
        return failure(msg::cannotRead(msg::kKeyFile, path, queuedReason()));
    PassphraseAsk ask{passphrase};
    KeyPtr key(PEM_read_bio_PrivateKey(in.get(), nullptr, &answerPassphrase, &ask));
    tlsClearErrors();
    if (key)
        return std::optional<KeyPtr>(std::move(key));
    if (ask.asked && !passphrase)
        return std::optional<KeyPtr>();
    if (ask.asked)
        return failure(msg::wrongPassphrase(path));
    return failure(noKey);
}

std::vector<X509Ptr> readPemCertificates(const std::string& bytes)
{
    std::vector<X509Ptr> certificates;
    const BioPtr in = memoryReader(bytes);
    if (!in)
        return certificates;
    // Blocks of other kinds (a key beside the certificates) are passed over.
    while (X509* c = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(c);
    tlsClearErrors(); // the end of the text shows as an error
    return certificates;
}

// The certificates' one that matches the key goes first (a file may list the
// chain before it); the rest are its chain, in the file's order.
Result<Material> withChain(std::vector<X509Ptr> certificates, KeyPtr key)
{
    std::size_t leaf = 0;
    while (leaf < certificates.size() && X509_check_private_key(certificates[leaf].get(), key.get()) != 1)
        ++leaf;
    tlsClearErrors();
    if (leaf == certificates.size())
        return failure(msg::keyMismatch());
    ChainPtr chain(sk_X509_new_null());
    if (!chain)
        return failure(msg::chainFailed(queuedReason()));
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        if (i == leaf)
            continue;
        if (sk_X509_push(chain.get(), certificates[i].get()) == 0)
            return failure(msg::chainFailed(queuedReason()));
        certificates[i].release(); // the chain holds it now
    }
    return Material{std::move(certificates[leaf]), std::move(key), std::move(chain)};
}

// The key for certificates read from the certificate file: from the key file,
// or with none chosen from the certificate file itself.
Step<Material> withKey(const ClientCertificateFiles& files, const std::string& certificateBytes,
                       std::vector<X509Ptr> certificates, const std::optional<std::string>& passphrase)
{
    Step<KeyPtr> key = std::optional<KeyPtr>();
    if (files.key.empty()) {
        if (certificateBytes.find("-----BEGIN ") == std::string::npos)
            return failure(msg::keyFileWanted(files.certificate));
        key = readPemKey(certificateBytes, files.certificate, passphrase, msg::keyFileWanted(files.certificate));
    } else {
        Result<std::string> keyBytes = readNonEmpty(msg::kKeyFile, files.key);
        if (!keyBytes)
            return keyBytes.error();
        const WipeOnExit wipe(*keyBytes);
        key = readPemKey(*keyBytes, files.key, passphrase, msg::noKeyInPem(files.key));
    }
    if (!key)
        return key.error();
    if (!*key)
        return std::optional<Material>();
    Result<Material> material = withChain(std::move(certificates), std::move(**key));
    if (!material)
        return material.error();
    return std::optional<Material>(std::move(*material));
}

Step<Material> readPkcs12(const std::string& path, PKCS12* p12, const std::optional<std::string>& passphrase)
{
    // The MAC tells a wrong passphrase from a damaged file before anything is
    // decrypted. No passphrase and an empty one are different keys in PKCS#12:
    // files made "without a passphrase" use either.
    const bool hasMac = PKCS12_mac_present(p12) == 1;
    const char* pass = passphrase ? passphrase->c_str() : nullptr;
    if (hasMac) {
        if (PKCS12_verify_mac(p12, nullptr, 0) == 1) {
            pass = nullptr;
        } else if (PKCS12_verify_mac(p12, "", 0) == 1) {
            pass = "";
        } else if (!passphrase) {
            tlsClearErrors();
            return std::optional<Material>();
        } else if (passphrase->size() > INT_MAX ||
                   PKCS12_verify_mac(p12, passphrase->data(), static_cast<int>(passphrase->size())) != 1) {
            tlsClearErrors();
            return failure(msg::wrongPassphrase(path));
        }
    }
    tlsClearErrors();
    EVP_PKEY* rawKey = nullptr;
    X509* rawCertificate = nullptr;
    STACK_OF(X509)* rawChain = nullptr;
    const bool parsed = PKCS12_parse(p12, pass, &rawKey, &rawCertificate, &rawChain) == 1;
    Material m{X509Ptr(rawCertificate), KeyPtr(rawKey), ChainPtr(rawChain)};
    if (!parsed) {
        // Without a MAC nothing says beforehand whether a passphrase is needed.
        if (!hasMac && !passphrase) {
            tlsClearErrors();
            return std::optional<Material>();
        }
        return failure(msg::pkcs12Unreadable(path, queuedReason()));
    }
    tlsClearErrors();
    if (!m.certificate)
        return failure(msg::pkcs12Lacks(path, "certificate"));
    if (!m.key)
        return failure(msg::pkcs12Lacks(path, "private key"));
    return std::optional<Material>(std::move(m));
}

Step<Material> readMaterial(const ClientCertificateFiles& files, const std::optional<std::string>& passphrase)
{
    Result<std::string> bytes = readNonEmpty(msg::kCertificateFile, files.certificate);
    if (!bytes)
        return bytes.error();
    const WipeOnExit wipe(*bytes);

    if (bytes->find("-----BEGIN ") != std::string::npos) {
        std::vector<X509Ptr> certificates = readPemCertificates(*bytes);
        if (certificates.empty())
            return failure(msg::noCertificateInPem(files.certificate));
        return withKey(files, *bytes, std::move(certificates), passphrase);
    }

    const auto* der = reinterpret_cast<const unsigned char*>(bytes->data());
    const unsigned char* at = der;
    const Pkcs12Ptr p12(d2i_PKCS12(nullptr, &at, static_cast<long>(bytes->size())));
    tlsClearErrors();
    if (p12) {
        if (!files.key.empty())
            return failure(msg::keyWithPkcs12(files.certificate));
        return readPkcs12(files.certificate, p12.get(), passphrase);
    }
    at = der;
    X509Ptr certificate(d2i_X509(nullptr, &at, static_cast<long>(bytes->size())));
    tlsClearErrors();
    if (!certificate)
        return failure(msg::notCertificate(files.certificate));
    std::vector<X509Ptr> one;
    one.push_back(std::move(certificate));
    return withKey(files, *bytes, std::move(one), passphrase);
}

} // namespace

ClientIdentityLoad readClientIdentity(const ClientCertificateFiles& files, const std::optional<std::string>& passphrase)
{
    ClientIdentityLoad load;
    tlsClearErrors();
    Step<Material> material = readMaterial(files, passphrase);
    tlsClearErrors();
    if (!material) {
        load.error = material.error().message;
        return load;
    }
    if (!*material) {
        load.passphraseWanted = true;
        return load;
    }
    Material& m = **material;
    const auto identity = TlsClientIdentity::make(m.certificate.release(), m.key.release(), m.chain.release());
    if (!identity) {
        load.error = identity.error().message;
        return load;
    }
    load.identity = *identity;
    return load;
}
