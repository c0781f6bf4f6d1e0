// The texts of the TLS layer: which server texts are IP literals, the hint of
// the TLS button and the messages.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include "tls/tls_address.h"
#include "tls/tls_messages.h"
#include "tls/tls_peer_info.h"

namespace {

// A text's letters and digits, every other byte as '_'.
std::string plainName(const std::string& text)
{
    std::string name;
    // Bytes and not characters are replaced, so a zero byte or a space also gives exactly one '_'.
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A test name from any text, with the case's number.
std::string caseName(const std::string& text, std::size_t index)
{
    // The number keeps names apart that look alike once replaced, and it gives the empty text a
    // name at all: at index 14 it becomes "_14".
    return plainName(text) + "_" + std::to_string(index);
}

// The address is the normal form of a literal; no value means that the text has to be treated as a
// host name.
struct LiteralCase {
    std::string text;
    std::optional<std::string> address;
};

// Printed in the replaced form because one of the texts holds a zero byte, which does not belong
// in a test report.
void PrintTo(const LiteralCase& c, std::ostream* os)
{
    *os << plainName(c.text);
}

class TlsIpLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(TlsIpLiteralTest, AddressOrName)
{
    // Comparing two optionals covers both kinds of case: a name passes only if the result has no
    // value, not if it is an empty text.
    EXPECT_EQ(tlsIpLiteral(GetParam().text), GetParam().address) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TlsIpLiteralTest,
    ::testing::Values(LiteralCase{"127.0.0.1", "127.0.0.1"}, LiteralCase{"127.1", "127.0.0.1"},
                      LiteralCase{"192.0.2.10", "192.0.2.10"}, LiteralCase{"::1", "::1"}, LiteralCase{"[::1]", "::1"},
                      LiteralCase{"0:0:0:0:0:0:0:1", "::1"}, LiteralCase{"fe80::1%eth0", "fe80::1"},
                      LiteralCase{"[fe80::1%nosuchif]", "fe80::1"}, LiteralCase{"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
                      LiteralCase{"localhost", std::nullopt}, LiteralCase{"example.com", std::nullopt},
                      LiteralCase{"1.2.3.4.example", std::nullopt}, LiteralCase{"[127.0.0.1]", std::nullopt},
                      LiteralCase{"[localhost]", std::nullopt}, LiteralCase{"", std::nullopt},
                      LiteralCase{"[]", std::nullopt}, LiteralCase{" 127.0.0.1", std::nullopt},
                      LiteralCase{std::string("127.0.0.1\0x", 11), "127.0.0.1"}),
    [](const auto& info) { return caseName(info.param.text, info.index); });

// The values are fixed, dates included, so the tests can compare whole texts. Each call returns a
// fresh object, which a test can change without touching the others.
TlsPeerInfo examplePeer()
{
    TlsPeerInfo p;
    p.protocol = "TLSv1.3";
    p.cipher = "TLS_AES_256_GCM_SHA384";
    p.alpn = "http/1.1";
    p.subject = "CN=localhost,O=Brackenfold test";
    p.issuer = "CN=Brackenfold test CA,O=Brackenfold test";
    p.altNames = {"DNS:localhost", "IP:127.0.0.1", "IP:::1"};
    p.notBefore = "2026-12-16 03:10:00 UTC";
    p.notAfter = "2026-12-17 04:10:00 UTC";
    p.verified = true;
    return p;
}

TEST(TlsPeerHint, VerifiedSession)
{
    // The whole text is compared, so the order of the lines counts as well. Lines are parted by
    // "\n" and the last one has none after it.
    EXPECT_EQ(tlsPeerHint(examplePeer(), false), "Protocol: TLSv1.3\n"
                                                 "Cipher: TLS_AES_256_GCM_SHA384\n"
                                                 "ALPN: http/1.1\n"
                                                 "Subject: CN=localhost,O=Brackenfold test\n"
                                                 "Issuer: CN=Brackenfold test CA,O=Brackenfold test\n"
                                                 "Alternative names: DNS:localhost, IP:127.0.0.1, IP:::1\n"
                                                 "Valid from: 2026-12-16 03:10:00 UTC\n"
                                                 "Valid until: 2026-12-17 04:10:00 UTC\n"
                                                 "Certificate: verified");
}

TEST(TlsPeerHint, AcceptedByTheUserAndNothingAgreed)
{
    TlsPeerInfo p = examplePeer();
    p.verified = false;
    p.verifyError = "self-signed certificate";
    // Emptying the two fields must not make their lines vanish: each one stays and says "none".
    p.alpn.clear();
    p.altNames.clear();
    // The second argument says that the user accepted the server in spite of the failed check.
    const std::string hint = tlsPeerHint(p, true);
    // The line breaks on both sides pin the complete line, so extra text before or after "none"
    // would fail.
    EXPECT_NE(hint.find("\nALPN: none\n"), std::string::npos);
    EXPECT_NE(hint.find("\nAlternative names: none\n"), std::string::npos);
    EXPECT_TRUE(hint.ends_with("\nCertificate: not verified (self-signed certificate), accepted by the user"));
    // Without the acceptance only the last words are missing; the reason is shown either way.
    EXPECT_TRUE(tlsPeerHint(p, false).ends_with("\nCertificate: not verified (self-signed certificate)"));
}

TEST(TlsMessages, QuestionAndFailure)
{
    // The question parts its lines with "\r\n" where the hint above uses "\n", so the two texts
    // cannot share their line ends.
    EXPECT_EQ(tls_messages::unverifiedQuestion("certificate has expired", examplePeer()),
              "The server's certificate could not be verified: certificate has expired.\r\n"
              "Subject: CN=localhost,O=Brackenfold test\r\n"
              "Issuer: CN=Brackenfold test CA,O=Brackenfold test\r\n"
              "Valid until: 2026-12-17 04:10:00 UTC\r\n"
              "Connect anyway?");
    // The message adds the full stop itself, so a reason has to come without one.
    EXPECT_EQ(tls_messages::handshakeFailed("wrong version number"), "TLS handshake failed: wrong version number.");
}

} // namespace
