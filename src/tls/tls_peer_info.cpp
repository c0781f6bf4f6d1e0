/*
 * Turns a session and its peer certificate into display text, in two stages. readTlsPeerInfo
 * copies what OpenSSL holds into plain strings, so the result does not depend on the session's
 * lifetime. Its caller then adds the verification result and the client certificate fields, and
 * tlsPeerHint lays everything out as lines. Text from the certificate is escaped on the way in, so
 * the layout code can join it as it is.
 */
#include "tls/tls_peer_info.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include <arpa/inet.h>
#include <openssl/asn1.h>
#include <openssl/x509v3.h>

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

} // namespace

// Prints the name into a memory BIO and copies it out. A null name and a failed print both give an
// empty string.
std::string tlsNameText(const X509_NAME* name)
{
    if (name == nullptr)
        return {};
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    if (!out)
        return {};
    // RFC 2253 escapes control bytes (a subject cannot break a message's lines);
    // bytes above 127 stay as UTF-8 rather than becoming \XX escapes.
    constexpr unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
    if (X509_NAME_print_ex(out.get(), name, 0, flags) < 0)
        return {};
    char* data = nullptr;
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO is freed.
    const long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

namespace {

std::string timeText(const ASN1_TIME* time)
{
    std::tm tm{};
    // The null test matters: ASN1_TIME_to_tm takes null to mean the current time, which would then
    // be shown as the certificate's date.
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1)
        return {};
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// A name from the certificate with every byte outside printable ASCII escaped,
// so that it stays on its line.
std::string printable(const unsigned char* data, int length)
{
    std::string out;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = data[i];
        // The backslash is escaped too, as \x5C, so that literal text cannot pass for an escape. A
        // line feed becomes \x0A, and a zero byte \x00 instead of cutting the name short.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Backslash, x, two hex digits and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string addressText(const ASN1_OCTET_STRING* address)
{
    char text[INET6_ADDRSTRLEN] = "";
    const int length = ASN1_STRING_length(address);
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    if (length == 4 && inet_ntop(AF_INET, bytes, text, sizeof text) != nullptr)
        return text;
    if (length == 16 && inet_ntop(AF_INET6, bytes, text, sizeof text) != nullptr)
        return text;
    return printable(bytes, length);
}

std::vector<std::string> altNames(const X509* cert)
{
    std::vector<std::string> names;
    // Decodes a fresh copy that this function must free. Null, as for a certificate without the
    // extension, gives an empty list.
    auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (general == nullptr)
        return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* n = sk_GENERAL_NAME_value(general, i);
        switch (n->type) {
        case GEN_DNS:
            names.push_back("DNS:" + printable(ASN1_STRING_get0_data(n->d.dNSName), ASN1_STRING_length(n->d.dNSName)));
            break;
        case GEN_IPADD:
            names.push_back("IP:" + addressText(n->d.iPAddress));
            break;
        case GEN_EMAIL:
            names.push_back("email:" +
                            printable(ASN1_STRING_get0_data(n->d.rfc822Name), ASN1_STRING_length(n->d.rfc822Name)));
            break;
        case GEN_URI:
            names.push_back("URI:" + printable(ASN1_STRING_get0_data(n->d.uniformResourceIdentifier),
                                               ASN1_STRING_length(n->d.uniformResourceIdentifier)));
            break;
        default:
            break; // other kinds name no server
        }
    }
    GENERAL_NAMES_free(general);
    return names;
}

} // namespace

TlsPeerInfo readTlsPeerInfo(const SSL* ssl)
{
    TlsPeerInfo info;
    info.protocol = SSL_get_version(ssl);
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl))
        info.cipher = SSL_CIPHER_get_name(cipher);
    const unsigned char* alpn = nullptr;
    unsigned int alpnLength = 0;
    SSL_get0_alpn_selected(ssl, &alpn, &alpnLength);
    // The selected protocol is not zero-terminated, so its length has to be used. Null means that
    // none was agreed on.
    if (alpn != nullptr)
        info.alpn.assign(reinterpret_cast<const char*>(alpn), alpnLength);
    // A borrowed pointer, not to be freed here. Without a certificate the name and date fields
    // stay empty.
    if (const X509* cert = SSL_get0_peer_certificate(ssl)) {
        info.subject = tlsNameText(X509_get_subject_name(cert));
        info.issuer = tlsNameText(X509_get_issuer_name(cert));
        info.altNames = altNames(cert);
        info.notBefore = timeText(X509_get0_notBefore(cert));
        info.notAfter = timeText(X509_get0_notAfter(cert));
    }
    return info;
}

namespace {

// None chosen and none asked for: no line, the hint stays as it was without client certificates.
std::string clientCertificateLine(const TlsPeerInfo& info)
{
    // The tests run in order, each relying on the ones before: chosen, asked for, sent, and then
    // whether the subject has text. An absent optional means no certificate was chosen, while an
    // empty string means one was chosen that has no subject. Each line begins with its own LF
    // because the hint before it ends without one.
    if (!info.clientCertificate)
        return info.clientCertificateAsked ? "\nClient certificate: asked for, none chosen" : "";
    if (!info.clientCertificateAsked)
        return "\nClient certificate: not asked for";
    if (!info.clientCertificateSent)
        return "\nClient certificate: asked for, not sent (its key suits none of the server's signature algorithms)";
    if (info.clientCertificate->empty())
        return "\nClient certificate: sent, one without a subject";
    return "\nClient certificate: sent, " + *info.clientCertificate;
}

} // namespace

std::string tlsPeerHint(const TlsPeerInfo& info, bool acceptedByUser)
{
    std::string names;
    for (const std::string& n : info.altNames)
        names += (names.empty() ? "" : ", ") + n;
    std::string certificate;
    // acceptedByUser counts only for an unverified certificate, as in "not verified (certificate
    // has expired), accepted by the user".
    if (info.verified)
        certificate = "verified";
    else
        certificate = "not verified (" + info.verifyError + ")" + (acceptedByUser ? ", accepted by the user" : "");
    return "Protocol: " + info.protocol + "\nCipher: " + info.cipher +
           "\nALPN: " + (info.alpn.empty() ? std::string("none") : info.alpn) + "\nSubject: " + info.subject +
           "\nIssuer: " + info.issuer + "\nAlternative names: " + (names.empty() ? std::string("none") : names) +
           "\nValid from: " + info.notBefore + "\nValid until: " + info.notAfter + "\nCertificate: " + certificate +
           clientCertificateLine(info);
}
