#pragma once

#include <string>

#include "temp_dir.h"

// A throwaway certificate authority and server certificates, made when the
// object is built (P-256 keys, no internet, a second or so) and written as PEM
// files into a temporary folder that goes with the object.
//
//     Valid          signed by the test CA, for localhost, 127.0.0.1 and ::1
//     NameMismatch   signed by the test CA, for wrong.example only
//     SelfSigned     for localhost, 127.0.0.1 and ::1, signed by its own key
//     Expired        signed by the test CA, for the same names, ended yesterday
//     UntrustedCa    for the same names, signed by a second CA nobody trusts
//
// certFile(kind) holds the chain a server sends: the certificate, then the CA
// that signed it (for the CA-signed kinds).
//
// Client certificates, for a server that asks for one: a certificate signed by
// the test CA (subject kClientSubject) with its key in every form a user may
// hold it (clientFile(ClientFile)), and one signed by the untrusted CA. The
// encrypted forms open with kClientPassphrase.
//
// The program finds the test CA through SSL_CERT_FILE: trust() sets it (and
// clears SSL_CERT_DIR) in this process's environment; do it before any thread
// starts. shared() makes one set for the whole test process and trusts it.
class TlsTestCerts {
public:
    enum class Kind { Valid, NameMismatch, SelfSigned, Expired, UntrustedCa };

    enum class ClientFile {
        Certificate,             // the client certificate, then the test CA (PEM)
        Key,                     // its key, PKCS#8 PEM
        TraditionalKey,          // the same key in the traditional PEM form ("EC PRIVATE KEY")
        EncryptedKey,            // PKCS#8 PEM, encrypted
        EncryptedTraditionalKey, // the traditional form, encrypted (Proc-Type and DEK-Info lines)
        Combined,                // certificate, CA and key in one PEM file
        ChainFirst,              // the test CA before the client certificate (PEM)
        CertificateDer,          // the client certificate alone, DER
        Pkcs12,                  // certificate, key and CA, made with an empty passphrase
        Pkcs12NoMac,             // the same, nothing encrypted and no MAC
        Pkcs12Passphrase,        // the same, encrypted and signed with kClientPassphrase
        OtherKey,                // a key of no certificate here
        OtherCaCertificate,      // a client certificate signed by the untrusted CA, then that CA (PEM)
        OtherCaKey,              // its key
    };
    static constexpr const char* kClientPassphrase = "a test passphrase, 7 words long";
    static constexpr const char* kClientSubject = "CN=Brackenfold test client,O=Brackenfold test";
    static constexpr const char* kOtherCaClientSubject = "CN=Brackenfold stranger,O=Brackenfold test";

    TlsTestCerts();

    static const TlsTestCerts& shared();
    void trust() const;

    const std::string& folder() const { return dir_.path(); }
    std::string caFile() const { return dir_.file("ca.pem"); }
    std::string certFile(Kind kind) const { return dir_.file(baseName(kind) + ".pem"); }
    std::string keyFile(Kind kind) const { return dir_.file(baseName(kind) + "-key.pem"); }
    std::string clientFile(ClientFile file) const { return dir_.file(fileName(file)); }

    // The same texts in memory.
    const std::string& caPem() const { return caPem_; }
    std::string certPem(Kind kind) const { return TempDir::read(certFile(kind)); }
    std::string keyPem(Kind kind) const { return TempDir::read(keyFile(kind)); }

    static std::string baseName(Kind kind);
    static std::string fileName(ClientFile file);

private:
    TempDir dir_;
    std::string caPem_;
};
