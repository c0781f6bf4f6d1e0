// Client certificates: reading them in every form a user may hold them, the
// hint's line about them, and handshakes with servers that ask for one, require
// one, refuse the one sent or never ask.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "temp_dir.h"
#include "tls/client_identity_reader.h"
#include "tls/tls_connect.h"
#include "tls/tls_handshake.h"
#include "tls_session.h"
#include "tls_test_certs.h"
#include "tls_test_client.h"
#include "tls_test_server.h"
#include "transfer/tls_entry.h"
#include "transfer/wake_fd.h"

namespace {

using ClientFile = TlsTestCerts::ClientFile;
using ClientCertificates = TlsTestServer::ClientCertificates;
using Script = TlsTestServer::Script;

// Held as std::string so that the cases can build on them with +, as kPassphrase + "!" does for a
// wrong passphrase.
const std::string kPassphrase = TlsTestCerts::kClientPassphrase;
const std::string kSubject = TlsTestCerts::kClientSubject;

// ---- Reading the files ----------------------------------------------------------

// A file of a case: one of the test certificates' files, or one made to fail.
struct FileRef {
    // A case names its file by kind because the case tables are built before SetUpTestSuite has
    // made the directory. path() turns the kind into a real path once the test runs.
    enum class Is { None, Client, Missing, Folder, Empty, Garbage, GarbageNamedP12 };
    Is is = Is::None;
    // Read when is equals Client; for the other kinds path() ignores it.
    ClientFile client = ClientFile::Certificate;
};

FileRef file(ClientFile f)
{
    return {FileRef::Is::Client, f};
}
// Becomes an empty path, which is how a case says that no key file was chosen. That differs from
// kMissing, a path that is given but leads nowhere.
const FileRef kNoFile{};
const FileRef kMissing{FileRef::Is::Missing};
const FileRef kFolder{FileRef::Is::Folder};
const FileRef kEmpty{FileRef::Is::Empty};
const FileRef kGarbage{FileRef::Is::Garbage};
const FileRef kGarbageP12{FileRef::Is::GarbageNamedP12};

// The three answers exclude one another: for each of them the test also checks that the fields
// belonging to the other two are unset.
enum class Outcome { Loaded, PassphraseWanted, Failed };

struct LoadCase {
    std::string name;
    FileRef certificate;
    FileRef key;
    // No value means that no passphrase was given yet, while "" is an empty one that was given.
    // The difference shows with an encrypted key: the first asks for a passphrase, the second
    // fails because the passphrase does not open the key.
    std::optional<std::string> passphrase;
    Outcome outcome;
    // Loaded: the subject. Failed: the message, with {cert} and {key} standing for the paths.
    std::string expected;
};

// GoogleTest calls this when it prints a parameter. Without it the struct would appear in test
// output as a dump of its bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsClientIdentityLoadTest : public ::testing::TestWithParam<LoadCase> {
protected:
    static void SetUpTestSuite()
    {
        // Borrowed from the shared set, so TearDownTestSuite leaves it alone; the directory on the
        // next line is owned by this suite and deleted there.
        certs_ = &TlsTestCerts::shared();
        odd_ = new TempDir;
        // A directory with a .pem name, so that reading it fails with EISDIR although the name
        // looks like that of a certificate.
        ASSERT_EQ(::mkdir(odd_->file("folder.pem").c_str(), 0700), 0);
        TempDir::write(odd_->file("empty.pem"), "");
        // The byte count is passed explicitly here and for broken.p12. The latter contains \x00,
        // at which a string made from the plain literal would end after three bytes. Here it is 20
        // characters of text plus four raw bytes, 24 in all, and has to change along with the
        // literal.
        TempDir::write(odd_->file("garbage.pem"), std::string("no certificate here\n\x01\x02\x03\xff", 24));
        // Starts as DER does (a SEQUENCE), then breaks off.
        TempDir::write(odd_->file("broken.p12"), std::string("\x30\x82\x05\x00\x02\x01\x03\x30\x80", 9));
    }
    static void TearDownTestSuite()
    {
        delete odd_;
        odd_ = nullptr;
    }

    // Needs certs_ and odd_ to be set, so call it from a running test and not while the case table
    // is being built.
    static std::string path(const FileRef& f)
    {
        switch (f.is) {
        case FileRef::Is::None:
            return "";
        case FileRef::Is::Client:
            return certs_->clientFile(f.client);
        case FileRef::Is::Missing:
            // SetUpTestSuite does not create this name, and a file added under it there would
            // break the cases that expect ENOENT.
            return odd_->file("missing.pem");
        case FileRef::Is::Folder:
            return odd_->file("folder.pem");
        case FileRef::Is::Empty:
            return odd_->file("empty.pem");
        case FileRef::Is::Garbage:
            return odd_->file("garbage.pem");
        case FileRef::Is::GarbageNamedP12:
            return odd_->file("broken.p12");
        }
        // Reached only by a value outside the enumeration; it gives the function a return on that
        // path too.
        return "";
    }

    // Fills the paths into an expected message, since they are known only at run time. With the
    // key at /t/k.pem, "The passphrase does not open {key}." becomes "The passphrase does not open
    // /t/k.pem."
    static std::string withPaths(std::string text, const ClientCertificateFiles& files)
    {
        // The search starts again from the beginning after each replacement, so repeated marks are
        // all filled in. It ends because the inserted path does not contain the mark itself; a
        // path holding "{cert}" or "{key}" would keep the loop going.
        for (const auto& [mark, value] : {std::pair{"{cert}", files.certificate}, std::pair{"{key}", files.key}}) {
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, std::string(mark).size(), value);
        }
        return text;
    }

    // Static because GoogleTest makes a new fixture object for each case, while the files are made
    // once and shared by the whole suite.
    static const TlsTestCerts* certs_;
    static TempDir* odd_;
};

const TlsTestCerts* TlsClientIdentityLoadTest::certs_ = nullptr;
TempDir* TlsClientIdentityLoadTest::odd_ = nullptr;

// Resolves the case's files to paths, reads them in one call and compares the complete result, so
// a message that comes with an identity or with a passphrase question fails as well.
TEST_P(TlsClientIdentityLoadTest, GivesTheIdentityAPassphraseQuestionOrASentence)
{
    const LoadCase& c = GetParam();
    const ClientCertificateFiles files{path(c.certificate), path(c.key)};
    const ClientIdentityLoad load = readClientIdentity(files, c.passphrase);

    switch (c.outcome) {
    case Outcome::Loaded:
        // An ASSERT, because the next line dereferences the identity; the reader's own message is
        // printed if there is none.
        ASSERT_NE(load.identity, nullptr) << load.error;
        EXPECT_EQ(load.identity->subject(), c.expected);
        EXPECT_FALSE(load.passphraseWanted);
        EXPECT_EQ(load.error, "");
        break;
    case Outcome::PassphraseWanted:
        EXPECT_TRUE(load.passphraseWanted) << load.error;
        EXPECT_EQ(load.identity, nullptr);
        EXPECT_EQ(load.error, "");
        break;
    case Outcome::Failed:
        // Compared as a whole sentence, so a change to the wording in the reader has to be made in
        // the case table too.
        EXPECT_EQ(load.error, withPaths(c.expected, files));
        EXPECT_EQ(load.identity, nullptr);
        EXPECT_FALSE(load.passphraseWanted);
        // Guards the next line, as back() on an empty string is undefined.
        ASSERT_FALSE(load.error.empty());
        EXPECT_EQ(load.error.back(), '.');
        break;
    }
    // A passphrase must not show up in a message. The empty one is left out because find("")
    // returns 0 on any string, which would count as a hit.
    if (c.passphrase && !c.passphrase->empty()) {
        EXPECT_EQ(load.error.find(*c.passphrase), std::string::npos);
    }
}

// Taken from the errno value instead of written out, so the cases hold no copy of the system's
// wording. The table puts the text between the path and the closing full stop.
const std::string kNoSuchFile = Error::reasonOf(ENOENT);
const std::string kIsFolder = Error::reasonOf(EISDIR);

// A {} in the passphrase column is "none given". Some rules are easy to miss: a passphrase that is
// not needed is ignored, and a PKCS#12 file made with an empty passphrase opens without a
// question. A key file takes precedence over the key inside a combined PEM file, which is why the
// combined file with another key fails as a mismatch. For PKCS#12 a separate key file is an error,
// even the matching one. The lambda at the end supplies the test names, so names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, TlsClientIdentityLoadTest,
    ::testing::Values(
        // PEM certificate with a key file of each form.
        LoadCase{"PemAndPkcs8Key", file(ClientFile::Certificate), file(ClientFile::Key), {}, Outcome::Loaded, kSubject},
        LoadCase{"PemAndTraditionalKey",
                 file(ClientFile::Certificate),
                 file(ClientFile::TraditionalKey),
                 {},
                 Outcome::Loaded,
                 kSubject},
        LoadCase{"PassphraseGivenForAPlainKeyIsUnused", file(ClientFile::Certificate), file(ClientFile::Key),
                 kPassphrase, Outcome::Loaded, kSubject},
        LoadCase{"EncryptedKeyWithoutPassphrase",
                 file(ClientFile::Certificate),
                 file(ClientFile::EncryptedKey),
                 {},
                 Outcome::PassphraseWanted,
                 ""},
        LoadCase{"EncryptedKeyWithPassphrase", file(ClientFile::Certificate), file(ClientFile::EncryptedKey),
                 kPassphrase, Outcome::Loaded, kSubject},
        LoadCase{"EncryptedKeyWithWrongPassphrase", file(ClientFile::Certificate), file(ClientFile::EncryptedKey),
                 "not it", Outcome::Failed, "The passphrase does not open {key}."},
        LoadCase{"EncryptedKeyWithEmptyPassphrase", file(ClientFile::Certificate), file(ClientFile::EncryptedKey), "",
                 Outcome::Failed, "The passphrase does not open {key}."},
        LoadCase{"EncryptedTraditionalKeyWithoutPassphrase",
                 file(ClientFile::Certificate),
                 file(ClientFile::EncryptedTraditionalKey),
                 {},
                 Outcome::PassphraseWanted,
                 ""},
        LoadCase{"EncryptedTraditionalKeyWithPassphrase", file(ClientFile::Certificate),
                 file(ClientFile::EncryptedTraditionalKey), kPassphrase, Outcome::Loaded, kSubject},
        LoadCase{"EncryptedTraditionalKeyWithWrongPassphrase", file(ClientFile::Certificate),
                 file(ClientFile::EncryptedTraditionalKey), kPassphrase + "!", Outcome::Failed,
                 "The passphrase does not open {key}."},
        // Certificate and key in one file; the chain before the certificate; DER.
        LoadCase{"CombinedFileWithoutKeyFile", file(ClientFile::Combined), kNoFile, {}, Outcome::Loaded, kSubject},
        LoadCase{"CombinedFileWithKeyFile",
                 file(ClientFile::Combined),
                 file(ClientFile::Key),
                 {},
                 Outcome::Loaded,
                 kSubject},
        LoadCase{"ChainBeforeTheCertificate",
                 file(ClientFile::ChainFirst),
                 file(ClientFile::Key),
                 {},
                 Outcome::Loaded,
                 kSubject},
        LoadCase{"DerCertificateAndKey",
                 file(ClientFile::CertificateDer),
                 file(ClientFile::Key),
                 {},
                 Outcome::Loaded,
                 kSubject},
        LoadCase{"PemWithoutKeyFile",
                 file(ClientFile::Certificate),
                 kNoFile,
                 {},
                 Outcome::Failed,
                 "The client certificate file {cert} holds no private key: choose its key file too."},
        LoadCase{"DerWithoutKeyFile",
                 file(ClientFile::CertificateDer),
                 kNoFile,
                 {},
                 Outcome::Failed,
                 "The client certificate file {cert} holds no private key: choose its key file too."},
        // PKCS#12.
        LoadCase{"Pkcs12MadeWithEmptyPassphrase", file(ClientFile::Pkcs12), kNoFile, {}, Outcome::Loaded, kSubject},
        LoadCase{"Pkcs12MadeWithEmptyPassphraseGivenOne", file(ClientFile::Pkcs12), kNoFile, kPassphrase,
                 Outcome::Loaded, kSubject},
        LoadCase{"Pkcs12WithoutMac", file(ClientFile::Pkcs12NoMac), kNoFile, {}, Outcome::Loaded, kSubject},
        LoadCase{
            "Pkcs12WithoutPassphrase", file(ClientFile::Pkcs12Passphrase), kNoFile, {}, Outcome::PassphraseWanted, ""},
        LoadCase{"Pkcs12WithPassphrase", file(ClientFile::Pkcs12Passphrase), kNoFile, kPassphrase, Outcome::Loaded,
                 kSubject},
        LoadCase{"Pkcs12WithWrongPassphrase", file(ClientFile::Pkcs12Passphrase), kNoFile, "not it", Outcome::Failed,
                 "The passphrase does not open {cert}."},
        LoadCase{"Pkcs12WithEmptyPassphrase", file(ClientFile::Pkcs12Passphrase), kNoFile, "", Outcome::Failed,
                 "The passphrase does not open {cert}."},
        LoadCase{"Pkcs12WithKeyFile",
                 file(ClientFile::Pkcs12),
                 file(ClientFile::Key),
                 {},
                 Outcome::Failed,
                 "The client certificate file {cert} is a PKCS#12 file, which holds its own key: choose no key "
                 "file."},
        // Key and certificate that do not belong together; files of the wrong kind.
        LoadCase{"KeyOfAnotherCertificate",
                 file(ClientFile::Certificate),
                 file(ClientFile::OtherKey),
                 {},
                 Outcome::Failed,
                 "The key does not match the certificate."},
        LoadCase{"CombinedFileWithAnotherKeyFile",
                 file(ClientFile::Combined),
                 file(ClientFile::OtherKey),
                 {},
                 Outcome::Failed,
                 "The key does not match the certificate."},
        LoadCase{"OtherCaCertificate",
                 file(ClientFile::OtherCaCertificate),
                 file(ClientFile::OtherCaKey),
                 {},
                 Outcome::Loaded,
                 TlsTestCerts::kOtherCaClientSubject},
        LoadCase{"KeyChosenAsCertificate",
                 file(ClientFile::Key),
                 file(ClientFile::Key),
                 {},
                 Outcome::Failed,
                 "The client certificate file {cert} holds no certificate."},
        LoadCase{"CertificateChosenAsKey",
                 file(ClientFile::Certificate),
                 file(ClientFile::Certificate),
                 {},
                 Outcome::Failed,
                 "The private key file {key} holds no PEM private key."},
        // Files that cannot be read or hold nothing of use.
        LoadCase{"MissingCertificate",
                 kMissing,
                 file(ClientFile::Key),
                 {},
                 Outcome::Failed,
                 "Cannot read the client certificate {cert}: " + kNoSuchFile + "."},
        LoadCase{"FolderAsCertificate",
                 kFolder,
                 file(ClientFile::Key),
                 {},
                 Outcome::Failed,
                 "Cannot read the client certificate {cert}: " + kIsFolder + "."},
        LoadCase{"EmptyCertificate",
                 kEmpty,
                 file(ClientFile::Key),
                 {},
                 Outcome::Failed,
                 "The client certificate file {cert} is empty."},
        LoadCase{"GarbageCertificate",
                 kGarbage,
                 file(ClientFile::Key),
                 {},
                 Outcome::Failed,
                 "The client certificate file {cert} is neither a PEM certificate nor a PKCS#12 file."},
        LoadCase{"BrokenPkcs12", kGarbageP12, kNoFile, kPassphrase, Outcome::Failed,
                 "The client certificate file {cert} is neither a PEM certificate nor a PKCS#12 file."},
        LoadCase{"MissingKey",
                 file(ClientFile::Certificate),
                 kMissing,
                 {},
                 Outcome::Failed,
                 "Cannot read the private key {key}: " + kNoSuchFile + "."},
        LoadCase{"FolderAsKey",
                 file(ClientFile::Certificate),
                 kFolder,
                 {},
                 Outcome::Failed,
                 "Cannot read the private key {key}: " + kIsFolder + "."},
        LoadCase{"EmptyKey",
                 file(ClientFile::Certificate),
                 kEmpty,
                 {},
                 Outcome::Failed,
                 "The private key file {key} is empty."},
        LoadCase{"GarbageKey",
                 file(ClientFile::Certificate),
                 kGarbage,
                 {},
                 Outcome::Failed,
                 "The private key file {key} holds no PEM private key."}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// ---- The hint's line --------------------------------------------------------------

struct HintCase {
    std::string name;
    // No value means that no certificate was chosen; "" means that one was chosen but has no
    // subject. The two give different lines, as the last case shows.
    std::optional<std::string> chosen;
    bool asked;
    // Can be false although a certificate was chosen and asked for: the key may suit none of the
    // signature algorithms that the server accepts.
    bool sent;
    std::string lastLine; // empty: no line after "Certificate: ..."
};

void PrintTo(const HintCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsClientCertificateHintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(TlsClientCertificateHintTest, OneLineWhenChosenOrAskedForNoneOtherwise)
{
    // Filled in by hand, without a handshake, so that combinations which are hard to provoke with
    // a real server can be tested as well.
    TlsPeerInfo info;
    info.protocol = "TLSv1.3";
    info.cipher = "TLS_AES_256_GCM_SHA384";
    info.alpn = "http/1.1";
    info.subject = "CN=localhost";
    info.issuer = "CN=Test CA";
    info.altNames = {"DNS:localhost"};
    info.notBefore = "2026-01-01 00:00:00 UTC";
    info.notAfter = "2027-01-01 00:00:00 UTC";
    info.verified = true;
    // The hint up to the client certificate's line. It repeats the values set above, so change the
    // two together.
    const std::string without =
        "Protocol: TLSv1.3\nCipher: TLS_AES_256_GCM_SHA384\nALPN: http/1.1\nSubject: CN=localhost\nIssuer: CN=Test "
        "CA\nAlternative names: DNS:localhost\nValid from: 2026-01-01 00:00:00 UTC\nValid until: 2027-01-01 00:00:00 "
        "UTC\nCertificate: verified";
    info.clientCertificate = GetParam().chosen;
    info.clientCertificateAsked = GetParam().asked;
    info.clientCertificateSent = GetParam().sent;
    // The newline comes before the extra line, not after it. With an empty lastLine the hint
    // therefore ends in "Certificate: verified" without a trailing break.
    const std::string expected = GetParam().lastLine.empty() ? without : without + "\n" + GetParam().lastLine;
    EXPECT_EQ(tlsPeerHint(info, false), expected);
}

// The line is missing only when nothing was chosen and nothing was asked for. Being asked is
// enough to get one, and so is having chosen a certificate.
INSTANTIATE_TEST_SUITE_P(
    Lines, TlsClientCertificateHintTest,
    ::testing::Values(
        HintCase{"NoneChosenNoneAsked", std::nullopt, false, false, ""},
        HintCase{"NoneChosenAsked", std::nullopt, true, false, "Client certificate: asked for, none chosen"},
        HintCase{"ChosenNotAsked", kSubject, false, false, "Client certificate: not asked for"},
        HintCase{"ChosenAskedSent", kSubject, true, true, "Client certificate: sent, " + kSubject},
        HintCase{"ChosenAskedNotSent", kSubject, true, false,
                 "Client certificate: asked for, not sent (its key suits none of the server's signature "
                 "algorithms)"},
        HintCase{"SentWithoutSubject", "", true, true, "Client certificate: sent, one without a subject"}),
    [](const ::testing::TestParamInfo<HintCase>& info) { return info.param.name; });

// ---- Handshakes -------------------------------------------------------------------

class TlsClientCertificateHandshakeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TlsTestCerts::shared(); }

    // Uses EXPECT because ASSERT returns without a value and cannot be used in a function that
    // returns one. A failed load therefore comes back as null, and a test that relies on the
    // identity has to check it.
    static std::shared_ptr<const ClientIdentity> load(const ClientCertificateFiles& files,
                                                      const std::optional<std::string>& passphrase = {})
    {
        const ClientIdentityLoad l = readClientIdentity(files, passphrase);
        EXPECT_NE(l.identity, nullptr) << l.error;
        return l.identity;
    }
    static ClientCertificateFiles pemFiles()
    {
        const TlsTestCerts& c = TlsTestCerts::shared();
        return {c.clientFile(ClientFile::Certificate), c.clientFile(ClientFile::Key)};
    }
    // A null identity is allowed and means that no certificate was chosen; the refused cases use
    // it that way. The designated initializers have to follow the order in which the fields are
    // declared.
    static TlsConnectOptions withIdentity(std::shared_ptr<const ClientIdentity> identity)
    {
        return {.serverText = "localhost", .clientIdentity = std::move(identity)};
    }
    // With maxVersion left at 0 the tests expect TLS 1.3; TLS1_2_VERSION holds the connection at
    // TLS 1.2, where the server's refusal comes at a different point of the handshake.
    static TlsTestServer::Options asking(ClientCertificates asks, int maxVersion = 0)
    {
        TlsTestServer::Options o;
        o.clientCertificates = asks;
        o.maxVersion = maxVersion;
        return o;
    }
};

// The blank line at the end matters: answers() waits for the end of the header before it replies.
const std::string kRequest = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
// Content-Length has to match the body, here the five bytes of "hello".
const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Closing after the response gives the client an end of stream, which expectExchange needs because
// it reads until the stream ends.
Script answers()
{
    return Script().waitForHeaderEnd().send(kResponse).close();
}

// The request reaches the server and the whole response comes back.
void expectExchange(TlsSession& s, const TlsTestServer& server)
{
    std::size_t sent = 0;
    // An ASSERT in here leaves this helper but not the test that called it, so the callers use it
    // as their last step.
    ASSERT_EQ(s.stream().sendAll(kRequest.data(), kRequest.size(), sent, -1), 0);
    // The bytes may still be on their way when sendAll returns, so wait for the full count before
    // comparing what the server has received.
    ASSERT_TRUE(server.waitReceived(0, kRequest.size()));
    EXPECT_EQ(server.received(0), kRequest);
    const Drained d = receiveAll(s.stream());
    EXPECT_EQ(d.bytes, kResponse);
    // Zero as the last result means that the stream ended in order; an error after the complete
    // response would still fail the test.
    EXPECT_EQ(d.last, 0);
}

struct AcceptedCase {
    std::string name;
    ClientFile certificate;
    // No value for the forms that carry their own key, PKCS#12 and the combined PEM file; the test
    // then passes an empty key path.
    std::optional<ClientFile> key;
    std::optional<std::string> passphrase;
    ClientCertificates asks;
    int maxVersion;
    // Without tickets a TLS 1.3 server sends nothing after the handshake, so the client gets no
    // early sign that its certificate was accepted.
    bool sessionTickets;
};

void PrintTo(const AcceptedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes WithParamInterface and not TestWithParam, because the latter also derives from
// ::testing::Test and the class would then have that base twice.
class TlsClientCertificateAcceptedTest : public TlsClientCertificateHandshakeTest,
                                         public ::testing::WithParamInterface<AcceptedCase> {};

// Follows one identity all the way: it is loaded from files, offered in a handshake, seen by the
// server, reported in the peer information and the hint, and finally data goes over the same
// connection.
TEST_P(TlsClientCertificateAcceptedTest, ServerSeesTheSubjectAndBytesFlow)
{
    const AcceptedCase& c = GetParam();
    const TlsTestCerts& certs = TlsTestCerts::shared();
    const ClientCertificateFiles files{certs.clientFile(c.certificate), c.key ? certs.clientFile(*c.key) : ""};
    const auto identity = load(files, c.passphrase);
    ASSERT_NE(identity, nullptr);
    TlsTestServer::Options options = asking(c.asks, c.maxVersion);
    options.sessionTickets = c.sessionTickets;
    // Made before the session, which connects to it, and so also destroyed after it.
    TlsTestServer server(answers(), options);

    TlsSession s(server, withIdentity(identity));
    ASSERT_EQ(s.result.outcome, TlsOutcome::Ok) << s.result.reason;
    // In TLS 1.3 the client finishes before the server has checked the certificate. Without this
    // wait the subject could be read before the server has it.
    ASSERT_TRUE(server.waitHandshake(0));
    EXPECT_EQ(server.clientSubject(0), kSubject);
    EXPECT_EQ(s.result.peer.protocol, c.maxVersion == TLS1_2_VERSION ? "TLSv1.2" : "TLSv1.3");
    EXPECT_TRUE(s.result.peer.clientCertificateAsked);
    EXPECT_TRUE(s.result.peer.clientCertificateSent);
    EXPECT_EQ(s.result.peer.clientCertificate, kSubject);
    // Takes the peer information from the stream, whereas the checks above read the result's own
    // field; the two have to agree.
    const std::string hint = tlsPeerHint(s.result.stream->peer(), false);
    const std::string line = "\nClient certificate: sent, " + kSubject;
    // Compares the end of the hint. The min keeps the start from wrapping below zero: with a hint
    // of 10 characters and a line of 50 it gives 10 - 10 = 0, so the whole hint is compared and
    // the check fails normally instead of substr throwing.
    EXPECT_EQ(hint.substr(hint.size() - std::min(hint.size(), line.size())), line) << hint;
    expectExchange(s, server);
}

INSTANTIATE_TEST_SUITE_P(
    Identities, TlsClientCertificateAcceptedTest,
    ::testing::Values(
        AcceptedCase{"Pem", ClientFile::Certificate, ClientFile::Key, {}, ClientCertificates::Require, 0, true},
        AcceptedCase{"PemEncryptedKey", ClientFile::Certificate, ClientFile::EncryptedKey, kPassphrase,
                     ClientCertificates::Require, 0, true},
        AcceptedCase{
            "Pkcs12WithoutPassphrase", ClientFile::Pkcs12, std::nullopt, {}, ClientCertificates::Require, 0, true},
        AcceptedCase{"Pkcs12WithPassphrase", ClientFile::Pkcs12Passphrase, std::nullopt, kPassphrase,
                     ClientCertificates::Require, 0, true},
        AcceptedCase{"PemTls12",
                     ClientFile::Certificate,
                     ClientFile::Key,
                     {},
                     ClientCertificates::Require,
                     TLS1_2_VERSION,
                     true},
        AcceptedCase{"ServerThatOnlyAsks", ClientFile::Combined, std::nullopt, {}, ClientCertificates::Ask, 0, true},
        // Nothing follows the handshake: the short wait for a refusal ends and the session goes on.
        AcceptedCase{"ServerWithoutSessionTickets",
                     ClientFile::Certificate,
                     ClientFile::Key,
                     {},
                     ClientCertificates::Require,
                     0,
                     false}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; });

struct RefusedCase {
    std::string name;
    bool stranger; // false: no certificate chosen; true: the one signed by the untrusted CA
    int maxVersion;
    std::string reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TlsClientCertificateRefusedTest : public TlsClientCertificateHandshakeTest,
                                        public ::testing::WithParamInterface<RefusedCase> {};

// In TLS 1.2 the refusal arrives while the client is still in its handshake. In TLS 1.3 it arrives
// after the client's side has ended, yet it must be reported in the same way: as a failed
// handshake with no stream, not as an error on the first read.
TEST_P(TlsClientCertificateRefusedTest, FailsWithTheServersReason)
{
    const RefusedCase& c = GetParam();
    const TlsTestCerts& certs = TlsTestCerts::shared();
    // Stays null unless the case wants the stranger's certificate, and null is what produces the
    // "none was chosen" part of the reason.
    std::shared_ptr<const ClientIdentity> identity;
    if (c.stranger) {
        identity = load({certs.clientFile(ClientFile::OtherCaCertificate), certs.clientFile(ClientFile::OtherCaKey)});
        ASSERT_NE(identity, nullptr);
    }
    TlsTestServer server(answers(), asking(ClientCertificates::Require, c.maxVersion));

    TlsSession s(server, withIdentity(identity));
    EXPECT_EQ(s.result.outcome, TlsOutcome::Failed);
    EXPECT_EQ(s.result.stream, nullptr);
    EXPECT_EQ(s.result.reason, c.reason);
    // A failed handshake leaves the socket to its owner and must not close it.
    EXPECT_TRUE(s.socket.open());
    // Once the server is done with the connection its state is final, so the next check can use a
    // timeout of zero and still be conclusive.
    ASSERT_TRUE(server.waitScriptDone(0));
    EXPECT_FALSE(server.waitHandshake(0, std::chrono::milliseconds(0)));
    // The server has to have failed by itself; a client that merely gave up would not show that
    // the certificate was refused.
    EXPECT_FALSE(server.handshakeError(0).empty());
}

// The first part of each reason is OpenSSL's name for the alert, and its prefix is not the
// negotiated version: a TLS 1.2 connection reports "sslv3 alert handshake failure". TLS 1.3 has an
// alert of its own for a missing certificate, TLS 1.2 does not, so those two cases differ. The
// part in brackets is added to tell the user what the client did.
INSTANTIATE_TEST_SUITE_P(
    Servers, TlsClientCertificateRefusedTest,
    ::testing::Values(
        RefusedCase{"NoneChosen", false, 0,
                    "tlsv13 alert certificate required (the server asked for a client certificate, none was chosen)"},
        RefusedCase{"NoneChosenTls12", false, TLS1_2_VERSION,
                    "sslv3 alert handshake failure (the server asked for a client certificate, none was chosen)"},
        RefusedCase{"SignedByAnotherCa", true, 0,
                    "tlsv1 alert unknown ca (client certificate sent: " +
                        std::string(TlsTestCerts::kOtherCaClientSubject) + ")"},
        RefusedCase{"SignedByAnotherCaTls12", true, TLS1_2_VERSION,
                    "tlsv1 alert unknown ca (client certificate sent: " +
                        std::string(TlsTestCerts::kOtherCaClientSubject) + ")"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(TlsClientCertificateHandshakeTest, RefusalReachesTheUserAsTheHandshakesFailure)
{
    TlsTestServer server(answers(), asking(ClientCertificates::Require));
    TestSocket socket(server.address(), server.port());
    // Goes through the step instead of calling the handshake directly, to check the sentence built
    // around the reason: "TLS handshake failed: " before it and a full stop after it.
    const StreamStep step = tlsStep({.serverText = "localhost"})(socket.fd(), -1);
    EXPECT_EQ(step.stream, nullptr);
    EXPECT_EQ(step.error, "TLS handshake failed: tlsv13 alert certificate required (the server asked for a client "
                          "certificate, none was chosen).");
}

TEST_F(TlsClientCertificateHandshakeTest, ServerThatAsksTakesNoneAndTheHintSaysSo)
{
    TlsTestServer server(answers(), asking(ClientCertificates::Ask));
    TestSocket socket(server.address(), server.port());
    StreamStep step = tlsStep({.serverText = "localhost"})(socket.fd(), -1);
    ASSERT_NE(step.stream, nullptr) << step.error;
    ASSERT_TRUE(server.waitHandshake(0));
    // An empty subject means that the server finished its handshake without receiving a
    // certificate.
    EXPECT_EQ(server.clientSubject(0), "");
    // Includes the line before, so the check also shows that nothing stands between the two.
    const std::string line = "\nCertificate: verified\nClient certificate: asked for, none chosen";
    EXPECT_EQ(step.hint.substr(step.hint.size() - std::min(step.hint.size(), line.size())), line) << step.hint;
    // The stream works on the socket's descriptor, so it is released while the socket still
    // exists.
    step.stream.reset();
}

TEST_F(TlsClientCertificateHandshakeTest, ServerThatNeverAsksGetsNothingAndTheHintSaysSo)
{
    TlsTestServer server(answers());
    // The identity is loaded but stays unused, since a TLS client sends its certificate only on
    // request. If loading failed, the hint would have no client certificate line and the check
    // below would fail too.
    TlsSession s(server, withIdentity(load(pemFiles())));
    ASSERT_EQ(s.result.outcome, TlsOutcome::Ok) << s.result.reason;
    ASSERT_TRUE(server.waitHandshake(0));
    EXPECT_EQ(server.clientSubject(0), "");
    EXPECT_FALSE(s.result.peer.clientCertificateAsked);
    EXPECT_FALSE(s.result.peer.clientCertificateSent);
    const std::string hint = tlsPeerHint(s.result.peer, false);
    const std::string line = "\nCertificate: verified\nClient certificate: not asked for";
    EXPECT_EQ(hint.substr(hint.size() - std::min(hint.size(), line.size())), line) << hint;
    expectExchange(s, server);
}

TEST_F(TlsClientCertificateHandshakeTest, WithoutAnyClientCertificateTheHintHasNoLineForIt)
{
    TlsTestServer server(answers());
    TlsSession s(server, "localhost");
    ASSERT_EQ(s.result.outcome, TlsOutcome::Ok) << s.result.reason;
    const std::string hint = tlsPeerHint(s.result.peer, false);
    // Searches the whole hint, so the line may not appear anywhere, not just not at the end.
    EXPECT_EQ(hint.find("Client certificate"), std::string::npos) << hint;
    EXPECT_EQ(hint.substr(hint.size() - std::string("\nCertificate: verified").size()), "\nCertificate: verified");
}

// An identity that this layer did not make cannot be offered: it holds no key.
class ForeignIdentity final : public ClientIdentity {
public:
    // Overriding this is enough to make the class concrete, so the compiler accepts it wherever a
    // ClientIdentity is expected. The refusal therefore has to happen at run time.
    std::string subject() const override { return "CN=foreign"; }
};

TEST_F(TlsClientCertificateHandshakeTest, IdentityMadeElsewhereIsRefusedBeforeConnecting)
{
    TlsTestServer server(answers(), asking(ClientCertificates::Require));
    TlsSession s(server, withIdentity(std::make_shared<ForeignIdentity>()));
    EXPECT_EQ(s.result.outcome, TlsOutcome::Failed);
    EXPECT_EQ(s.result.reason, "the client certificate was not loaded by this TLS layer");
    // The TCP connection itself is made; what must not take place is the TLS handshake on it. The
    // short wait on the next line gives a handshake that was wrongly started some time to show up.
    ASSERT_TRUE(server.waitConnections(1));
    EXPECT_FALSE(server.waitHandshake(0, std::chrono::milliseconds(100)));
}

TEST_F(TlsClientCertificateHandshakeTest, OneIdentityServesHandshakesOnSeveralThreadsAtOnce)
{
    const auto identity = load(pemFiles());
    ASSERT_NE(identity, nullptr);
    TlsTestServer server(asking(ClientCertificates::Require));
    constexpr int kSessions = 4;
    // Declared before the futures and so destroyed after them. The future of a std::async call
    // waits for its thread on destruction, so no handshake outlives its socket, even when an
    // ASSERT ends the test early.
    std::vector<std::unique_ptr<TestSocket>> sockets;
    for (int i = 0; i < kSessions; ++i)
        sockets.push_back(std::make_unique<TestSocket>(server.address(), server.port()));
    std::vector<std::future<TlsHandshakeResult>> handshakes;
    // std::launch::async is needed for the handshakes to overlap; a deferred call would run inside
    // get(), one after the other. The descriptor is captured by value because the loop variable
    // changes, while the identity outlives the threads and can be captured by reference. Copying
    // the shared_ptr leaves all threads using the same identity object.
    for (const auto& socket : sockets)
        handshakes.push_back(std::async(std::launch::async, [&identity, fd = socket->fd()] {
            return tlsHandshake(fd, withIdentity(identity), -1);
        }));
    for (auto& h : handshakes) {
        const TlsHandshakeResult r = h.get();
        EXPECT_EQ(r.outcome, TlsOutcome::Ok) << r.reason;
        EXPECT_TRUE(r.peer.clientCertificateSent);
    }
    // The server's numbering need not follow the order of the sockets. That does not matter here,
    // as every client offers the same certificate.
    for (std::size_t i = 0; i < kSessions; ++i) {
        ASSERT_TRUE(server.waitHandshake(i));
        EXPECT_EQ(server.clientSubject(i), kSubject);
    }
}

TEST_F(TlsClientCertificateHandshakeTest, WakeWhileWaitingForTheServersVerdictAbandons)
{
    // No session tickets: after the handshake the client waits for the
    // server's verdict, and the wake-up ends that wait.
    TlsTestServer::Options options = asking(ClientCertificates::Require);
    options.sessionTickets = false;
    TlsTestServer server(options);
    const auto identity = load(pemFiles());
    WakeFd wake;
    TestSocket socket(server.address(), server.port());
    // Has to run on its own thread, because the test goes on while the client waits. A deferred
    // call would also make wait_for below return deferred and not ready.
    auto handshake = std::async(std::launch::async, [&] {
        return tlsHandshake(socket.fd(), {.serverText = "localhost", .timeoutMs = -1, .clientIdentity = identity},
                            wake.fd());
    });
    ASSERT_TRUE(server.waitHandshake(0)); // the client's side ended before the server's
    // Signalled only after the server's handshake has ended. An earlier signal could interrupt the
    // handshake itself and would not test the wait that follows it.
    wake.signal();
    ASSERT_EQ(handshake.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const TlsHandshakeResult r = handshake.get();
    // Being woken is an outcome of its own, distinct from a failure, although it gives no stream
    // either. The socket stays open and remains with the caller.
    EXPECT_EQ(r.outcome, TlsOutcome::Woken) << r.reason;
    EXPECT_EQ(r.stream, nullptr);
    EXPECT_TRUE(socket.open());
}

// ---- Through the entry ---------------------------------------------------------

TEST(TlsClientCertificateEntryTest, LoadingGoesThroughTheLayersEntry)
{
    const TlsTestCerts& certs = TlsTestCerts::shared();
    // The key path is empty because a PKCS#12 file brings its own key.
    const ClientCertificateFiles files{certs.clientFile(ClientFile::Pkcs12Passphrase), ""};
    // The two calls follow what a user goes through: the first, without a passphrase, only reports
    // that one is wanted, and the second reads the same files again with the answer.
    EXPECT_TRUE(tlsLoadClientIdentity(files, std::nullopt).passphraseWanted);
    const ClientIdentityLoad load = tlsLoadClientIdentity(files, kPassphrase);
    ASSERT_NE(load.identity, nullptr) << load.error;
    EXPECT_EQ(load.identity->subject(), kSubject);
}

TEST(TlsClientCertificateEntryTest, ConnectStepOffersTheIdentity)
{
    const TlsTestCerts& certs = TlsTestCerts::shared();
    // Uses the encrypted key, so the passphrase has to be applied during loading; the connect step
    // gets the finished identity and no passphrase.
    const ClientIdentityLoad load = tlsLoadClientIdentity(
        {certs.clientFile(ClientFile::Certificate), certs.clientFile(ClientFile::EncryptedKey)}, kPassphrase);
    ASSERT_NE(load.identity, nullptr) << load.error;
    TlsTestServer::Options options;
    options.clientCertificates = ClientCertificates::Require;
    TlsTestServer server(answers(), options);
    TestSocket socket(server.address(), server.port());
    StreamStep step = tlsConnectStep({.serverText = "localhost", .clientIdentity = load.identity})(socket.fd(), -1);
    ASSERT_NE(step.stream, nullptr) << step.error;
    ASSERT_TRUE(server.waitHandshake(0));
    EXPECT_EQ(server.clientSubject(0), kSubject);
    // Looks for the line anywhere in the hint, so this test does not depend on what else the step
    // may put after it.
    EXPECT_NE(step.hint.find("\nClient certificate: sent, " + kSubject), std::string::npos) << step.hint;
    step.stream.reset();
}

} // namespace
