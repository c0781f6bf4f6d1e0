/*
 * Generates keys and certificates with OpenSSL and writes them as files for TLS tests. The
 * constructor makes two CAs, then server certificates that are each good or wrong in one chosen
 * way, then one client identity in many file formats, and last a client of the second CA. Helpers
 * build the objects in memory and turn them into PEM, DER or PKCS#12 bytes; a failed step throws
 * through check(). The shared instance also points OpenSSL's default trust at the first CA, so the
 * second stays unknown.
 */
#include "tls_test_certs.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// These deleters let unique_ptr release OpenSSL objects also when a later check() throws.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct Pkcs12Free {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct CertStackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); } // the certificates stay with their owners
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// OpenSSL reports failure through return values; this turns them into an exception that names the
// step. Callers do the comparison, as success is 1 for some functions and a positive length for
// others.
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

// The context tells OpenSSL where computed values come from: "hash" uses the public key of cert,
// and "keyid:always" the subject key identifier of issuer. Both must be set before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // No configuration database is attached, so value has to be complete in itself and cannot
    // refer to a section.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// Filled by position in the constructor, so the order of the fields matters: {"localhost",
// kLocalNames, false, -2 * 86400, -86400} sets the names, the CA flag and then the two times.
struct CertPlan {
    std::string commonName;
    const char* altNames = nullptr; // none for a CA or a client
    bool ca = false;
    // Starting an hour back keeps a new certificate valid when clocks differ a little.
    long validFrom = -3600; // seconds from now
    long validUntil = 86400;
    // Not used when ca is true.
    const char* extendedUsage = "serverAuth";
};

// A certificate for key, signed by issuerKey as issuer (itself when issuer is null).
Cert makeCert(const CertPlan& plan, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    // Counts on over all calls in the process, so no issuer gives the same serial number twice.
    static long serial = 1;
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509* c = cert.get();
    // The field counts from zero: 2 means version 3, the one that has extensions.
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
    // Without an issuer the certificate is its own signer. Its subject name must be complete by
    // now, because it is copied as the issuer name.
    X509* signer = issuer != nullptr ? issuer : c;
    check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");
    addExtension(c, signer, NID_basic_constraints, plan.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(c, signer, NID_key_usage, plan.ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(c, signer, NID_subject_key_identifier, "hash");
    // A certificate that signs itself gets no authority key identifier; the others point to their
    // issuer's key with it.
    if (issuer != nullptr)
        addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    if (!plan.ca)
        addExtension(c, signer, NID_ext_key_usage, plan.extendedUsage);
    if (plan.altNames != nullptr)
        addExtension(c, signer, NID_subject_alt_name, plan.altNames);
    // Signing comes last, as the signature covers all the fields and extensions above. It returns
    // the signature's length, hence the test for more than 0.
    check(X509_sign(c, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

std::string pemOfCert(X509* cert)
{
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    check(out && PEM_write_bio_X509(out.get(), cert) == 1, "PEM of a certificate");
    char* data = nullptr;
    const long n = BIO_get_mem_data(out.get(), &data);
    // The bytes belong to the BIO and have no closing zero, so they are copied by length before it
    // is freed.
    return std::string(data, static_cast<std::size_t>(n));
}

std::string textOf(BIO* out)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pemOfKey(EVP_PKEY* key)
{
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    // Without a cipher this writes the key as unencrypted PKCS#8.
    check(out && PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM of a key");
    return textOf(out.get());
}

// The key forms a user may hold besides plain PKCS#8: the traditional one
// ("EC PRIVATE KEY"), each encrypted with passphrase when it is given.
std::string pemOfTraditionalKey(EVP_PKEY* key, const char* passphrase)
{
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    // The cast only suits the parameter's type. A null passphrase goes with no cipher and length
    // 0, which gives a plain key.
    auto* pass = reinterpret_cast<unsigned char*>(const_cast<char*>(passphrase));
    const int length = passphrase != nullptr ? static_cast<int>(std::char_traits<char>::length(passphrase)) : 0;
    check(out && PEM_write_bio_PrivateKey_traditional(out.get(), key, passphrase ? EVP_aes_256_cbc() : nullptr, pass,
                                                      length, nullptr, nullptr) == 1,
          "traditional PEM of a key");
    return textOf(out.get());
}

// passphrase must not be null here, as its length is taken without a test.
std::string pemOfEncryptedKey(EVP_PKEY* key, const char* passphrase)
{
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    check(out && PEM_write_bio_PKCS8PrivateKey(out.get(), key, EVP_aes_256_cbc(), passphrase,
                                               static_cast<int>(std::char_traits<char>::length(passphrase)), nullptr,
                                               nullptr) == 1,
          "encrypted PEM of a key");
    return textOf(out.get());
}

std::string derOfCert(X509* cert)
{
    // A null pointer makes i2d_X509 allocate the buffer itself, so it has to be released with
    // OPENSSL_free after the copy.
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    check(n > 0, "DER of a certificate");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return bytes;
}

// A PKCS#12 file of the key, its certificate and the CA. passphrase null: no
// encryption and no MAC; otherwise both with it (the empty one included).
std::string pkcs12Of(EVP_PKEY* key, X509* cert, X509* ca, const char* passphrase)
{
    std::unique_ptr<STACK_OF(X509), CertStackFree> chain(sk_X509_new_null());
    check(chain && sk_X509_push(chain.get(), ca) > 0, "PKCS#12 chain");
    // An empty passphrase is not null, so it takes the 0 branch and is encrypted; only null gives
    // -1, which turns the step off.
    const int encryption = passphrase != nullptr ? 0 : -1; // 0: the library's default algorithm
    const int macIterations = passphrase != nullptr ? 0 : -1;
    std::unique_ptr<PKCS12, Pkcs12Free> p12(PKCS12_create(passphrase, "Brackenfold test client", key, cert, chain.get(),
                                                          encryption, encryption, 0, macIterations, 0));
    check(p12 != nullptr, "PKCS12_create");
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12.get(), &der);
    check(n > 0, "DER of a PKCS#12 file");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return bytes;
}

constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

} // namespace

std::string TlsTestCerts::baseName(Kind kind)
{
    // There is no default branch, so a compiler can warn when a new kind has no name; the last
    // return is for values outside the enum.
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

// The names have to differ, since the constructor writes these files one after another and a
// repeated name would overwrite an earlier one.
std::string TlsTestCerts::fileName(ClientFile file)
{
    switch (file) {
    case ClientFile::Certificate:
        return "client.pem";
    case ClientFile::Key:
        return "client-key.pem";
    case ClientFile::TraditionalKey:
        return "client-key-traditional.pem";
    case ClientFile::EncryptedKey:
        return "client-key-encrypted.pem";
    case ClientFile::EncryptedTraditionalKey:
        return "client-key-encrypted-traditional.pem";
    case ClientFile::Combined:
        return "client-combined.pem";
    case ClientFile::ChainFirst:
        return "client-chain-first.pem";
    case ClientFile::CertificateDer:
        return "client.der";
    case ClientFile::Pkcs12:
        return "client.p12";
    case ClientFile::Pkcs12NoMac:
        return "client-nomac.p12";
    case ClientFile::Pkcs12Passphrase:
        return "client-passphrase.pfx";
    case ClientFile::OtherKey:
        return "other-key.pem";
    case ClientFile::OtherCaCertificate:
        return "other-ca-client.pem";
    case ClientFile::OtherCaKey:
        return "other-ca-client-key.pem";
    }
    return "unknown";
}

// The CAs come first because the other certificates need their keys for signing. The CA keys
// themselves are never written and go when the constructor ends.
TlsTestCerts::TlsTestCerts()
{
    const Key caKey = newKey();
    // Both CAs last 30 days and the certificates below at most one, so a CA does not run out
    // before what it signed.
    const Cert ca = makeCert({"Brackenfold test CA", nullptr, true, -3600, 30 * 86400}, caKey.get(), nullptr, nullptr);
    const Key otherCaKey = newKey();
    const Cert otherCa =
        makeCert({"Brackenfold untrusted CA", nullptr, true, -3600, 30 * 86400}, otherCaKey.get(), nullptr, nullptr);
    caPem_ = pemOfCert(ca.get());
    TempDir::write(caFile(), caPem_);

    // chain holds the server's own certificate first and its CA after it, the order in which TLS
    // sends them.
    const auto write = [this](Kind kind, const std::string& chain, EVP_PKEY* key) {
        TempDir::write(certFile(kind), chain);
        TempDir::write(keyFile(kind), pemOfKey(key));
    };
    const Key valid = newKey();
    write(Kind::Valid,
          pemOfCert(makeCert({"localhost", kLocalNames}, valid.get(), ca.get(), caKey.get()).get()) + caPem_,
          valid.get());
    const Key mismatch = newKey();
    // The CA and the dates are good here; the name alone is wrong, so a refusal can have no other
    // cause.
    write(Kind::NameMismatch,
          pemOfCert(makeCert({"wrong.example", "DNS:wrong.example"}, mismatch.get(), ca.get(), caKey.get()).get()) +
              caPem_,
          mismatch.get());
    const Key self = newKey();
    // Null for issuer and issuer key makes it sign itself, so there is no CA to append.
    write(Kind::SelfSigned, pemOfCert(makeCert({"localhost", kLocalNames}, self.get(), nullptr, nullptr).get()),
          self.get());
    const Key expired = newKey();
    // Valid from two days ago until one day ago, and otherwise made like the valid one.
    write(
        Kind::Expired,
        pemOfCert(makeCert({"localhost", kLocalNames, false, -2 * 86400, -86400}, expired.get(), ca.get(), caKey.get())
                      .get()) +
            caPem_,
        expired.get());
    const Key untrusted = newKey();
    // Names and dates match the valid one, and the file even includes its CA. What is missing is
    // that CA in caFile().
    write(Kind::UntrustedCa,
          pemOfCert(makeCert({"localhost", kLocalNames}, untrusted.get(), otherCa.get(), otherCaKey.get()).get()) +
              pemOfCert(otherCa.get()),
          untrusted.get());

    const auto clientWrite = [this](ClientFile file, const std::string& bytes) {
        TempDir::write(clientFile(file), bytes);
    };
    // It has no alternative names, and its usage is set to client authentication instead of the
    // default for servers.
    CertPlan clientPlan{"Brackenfold test client"};
    clientPlan.extendedUsage = "clientAuth";
    const Key clientKey = newKey();
    const Cert client = makeCert(clientPlan, clientKey.get(), ca.get(), caKey.get());
    const std::string clientPem = pemOfCert(client.get());
    // This and the next forms hold the same certificate, the same key or both, so tests that
    // compare them vary only the format and the encryption.
    clientWrite(ClientFile::Certificate, clientPem + caPem_);
    clientWrite(ClientFile::Key, pemOfKey(clientKey.get()));
    clientWrite(ClientFile::TraditionalKey, pemOfTraditionalKey(clientKey.get(), nullptr));
    clientWrite(ClientFile::EncryptedKey, pemOfEncryptedKey(clientKey.get(), kClientPassphrase));
    clientWrite(ClientFile::EncryptedTraditionalKey, pemOfTraditionalKey(clientKey.get(), kClientPassphrase));
    clientWrite(ClientFile::Combined, clientPem + caPem_ + pemOfKey(clientKey.get()));
    // The CA stands before the client's certificate, so a reader that takes the first one gets the
    // wrong one.
    clientWrite(ClientFile::ChainFirst, caPem_ + clientPem);
    clientWrite(ClientFile::CertificateDer, derOfCert(client.get()));
    // The empty passphrase here and the null one in the next line give different files: the first
    // is encrypted and has a MAC, the second has neither.
    clientWrite(ClientFile::Pkcs12, pkcs12Of(clientKey.get(), client.get(), ca.get(), ""));
    clientWrite(ClientFile::Pkcs12NoMac, pkcs12Of(clientKey.get(), client.get(), ca.get(), nullptr));
    clientWrite(ClientFile::Pkcs12Passphrase, pkcs12Of(clientKey.get(), client.get(), ca.get(), kClientPassphrase));
    const Key otherKey = newKey();
    // A sound key that does not belong to the client certificate, for the case of a mismatched
    // pair.
    clientWrite(ClientFile::OtherKey, pemOfKey(otherKey.get()));

    // Well formed and meant for clients, but signed by the second CA, so a server that trusts only
    // the first has to refuse it.
    CertPlan strangerPlan{"Brackenfold stranger"};
    strangerPlan.extendedUsage = "clientAuth";
    const Key strangerKey = newKey();
    clientWrite(ClientFile::OtherCaCertificate,
                pemOfCert(makeCert(strangerPlan, strangerKey.get(), otherCa.get(), otherCaKey.get()).get()) +
                    pemOfCert(otherCa.get()));
    clientWrite(ClientFile::OtherCaKey, pemOfKey(strangerKey.get()));
}

const TlsTestCerts& TlsTestCerts::shared()
{
    // Made on the first call and kept until the process ends, so the keys are generated only once.
    static const TlsTestCerts certs;
    // Runs trust() once, after certs is complete, because the CA file must exist before the
    // environment names it.
    static const bool trusted = (certs.trust(), true);
    static_cast<void>(trusted);
    return certs;
}

// OpenSSL looks at these variables when it loads its default trust locations, so this has to come
// before the code under test does that. The change holds for the whole process and for programs
// started from it later.
void TlsTestCerts::trust() const
{
    check(::setenv("SSL_CERT_FILE", caFile().c_str(), 1) == 0, "setenv SSL_CERT_FILE");
    check(::unsetenv("SSL_CERT_DIR") == 0, "unsetenv SSL_CERT_DIR");
}
