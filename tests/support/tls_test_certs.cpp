#include "tls_test_certs.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    X509_EXTENSION_free(ext);
}

struct CertPlan {
    std::string commonName;
    const char* altNames = nullptr; // none for a CA
    bool ca = false;
    long validFrom = -3600; // seconds from now
    long validUntil = 86400;
};

// A certificate for key, signed by issuerKey as issuer (itself when issuer is null).
Cert makeCert(const CertPlan& plan, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    static long serial = 1;
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509* c = cert.get();
    check(X509_set_version(c, 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(c), serial++) == 1, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(c), plan.validFrom) != nullptr, "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(c), plan.validUntil) != nullptr, "not after");
    check(X509_set_pubkey(c, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c);
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Brackenfold test"), -1, -1, 0) == 1,
          "O");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(plan.commonName.c_str()), -1, -1, 0) == 1,
          "CN");
    X509* signer = issuer != nullptr ? issuer : c;
    check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");
    addExtension(c, signer, NID_basic_constraints, plan.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(c, signer, NID_key_usage, plan.ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(c, signer, NID_subject_key_identifier, "hash");
    if (issuer != nullptr)
        addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    if (!plan.ca) {
        addExtension(c, signer, NID_ext_key_usage, "serverAuth");
        addExtension(c, signer, NID_subject_alt_name, plan.altNames);
    }
    check(X509_sign(c, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

std::string pemOfCert(X509* cert)
{
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    check(out && PEM_write_bio_X509(out.get(), cert) == 1, "PEM of a certificate");
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pemOfKey(EVP_PKEY* key)
{
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    check(out && PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM of a key");
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

} // namespace

std::string TlsTestCerts::baseName(Kind kind)
{
    switch (kind) {
    case Kind::Valid:
        return "valid";
    case Kind::NameMismatch:
        return "name-mismatch";
    case Kind::SelfSigned:
        return "self-signed";
    case Kind::Expired:
        return "expired";
    case Kind::UntrustedCa:
        return "untrusted-ca";
    }
    return "unknown";
}

TlsTestCerts::TlsTestCerts()
{
    const Key caKey = newKey();
    const Cert ca = makeCert({"Brackenfold test CA", nullptr, true, -3600, 30 * 86400}, caKey.get(), nullptr, nullptr);
    const Key otherCaKey = newKey();
    const Cert otherCa =
        makeCert({"Brackenfold untrusted CA", nullptr, true, -3600, 30 * 86400}, otherCaKey.get(), nullptr, nullptr);
    caPem_ = pemOfCert(ca.get());
    TempDir::write(caFile(), caPem_);

    const auto write = [this](Kind kind, const std::string& chain, EVP_PKEY* key) {
        TempDir::write(certFile(kind), chain);
        TempDir::write(keyFile(kind), pemOfKey(key));
    };
    const Key valid = newKey();
    write(Kind::Valid,
          pemOfCert(makeCert({"localhost", kLocalNames}, valid.get(), ca.get(), caKey.get()).get()) + caPem_,
          valid.get());
    const Key mismatch = newKey();
    write(Kind::NameMismatch,
          pemOfCert(makeCert({"wrong.example", "DNS:wrong.example"}, mismatch.get(), ca.get(), caKey.get()).get()) +
              caPem_,
          mismatch.get());
    const Key self = newKey();
    write(Kind::SelfSigned, pemOfCert(makeCert({"localhost", kLocalNames}, self.get(), nullptr, nullptr).get()),
          self.get());
    const Key expired = newKey();
    write(
        Kind::Expired,
        pemOfCert(makeCert({"localhost", kLocalNames, false, -2 * 86400, -86400}, expired.get(), ca.get(), caKey.get())
                      .get()) +
            caPem_,
        expired.get());
    const Key untrusted = newKey();
    write(Kind::UntrustedCa,
          pemOfCert(makeCert({"localhost", kLocalNames}, untrusted.get(), otherCa.get(), otherCaKey.get()).get()) +
              pemOfCert(otherCa.get()),
          untrusted.get());
}

const TlsTestCerts& TlsTestCerts::shared()
{
    static const TlsTestCerts certs;
    static const bool trusted = (certs.trust(), true);
    static_cast<void>(trusted);
    return certs;
}

void TlsTestCerts::trust() const
{
    check(::setenv("SSL_CERT_FILE", caFile().c_str(), 1) == 0, "setenv SSL_CERT_FILE");
    check(::unsetenv("SSL_CERT_DIR") == 0, "unsetenv SSL_CERT_DIR");
}
