// The TLS layer as the program uses it: a module loaded from a file, found
// beside the program or in the installed library folder, refused when it is
// missing, no module of ours, or made by another build.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "temp_dir.h"
#include "tls/module/module_loader.h"
#include "tls_test_client.h"
#include "tls_test_server.h"

namespace {

using Script = TlsTestServer::Script;

TEST(TlsModuleTest, CandidatesAreBesideTheProgramThenTheInstalledFolder)
{
    // The paths are joined as text: the program's folder already ends in a slash, one is added
    // after the library folder, and the ".." stays as it is. The order matters, since a module
    // beside the program comes first.
    EXPECT_EQ(tlsModuleCandidates("/usr/bin/", "../lib/x86_64-linux-gnu/brackenfold"),
              (std::vector<std::string>{"/usr/bin/brackenfold-tls.so",
                                        "/usr/bin/../lib/x86_64-linux-gnu/brackenfold/brackenfold-tls.so"}));
    // An empty library folder adds no second candidate, so the program's own folder is not listed
    // twice.
    EXPECT_EQ(tlsModuleCandidates("/home/u/build/", ""),
              (std::vector<std::string>{"/home/u/build/brackenfold-tls.so"}));
}

TEST(TlsModuleTest, TheBuiltModuleSpeaksTlsThroughItsEntry)
{
    const Result<const TlsEntry*> entry = loadTlsModule(BRACKENFOLD_TLS_MODULE_FILE);
    ASSERT_TRUE(entry) << entry.error().message << ": " << entry.error().reason;
    // The table is shared between separately built binaries, so its layout number has to match
    // before any of its functions can be called.
    EXPECT_EQ((*entry)->layout, kTlsEntryLayout);
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // rest of the version open.
    EXPECT_EQ((*entry)->libraryVersion().rfind("OpenSSL 3", 0), 0u) << (*entry)->libraryVersion();
    // Loaded once: a second load gives the same table.
    EXPECT_EQ(*loadTlsModule(BRACKENFOLD_TLS_MODULE_FILE), *entry);

    // These tests have no fixture that prepares the certificates, so it is done here, before the
    // server needs one.
    TlsTestCerts::shared();
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
    TlsTestServer server(Script().waitForHeaderEnd().send(response).close());
    TestSocket socket(server.address(), server.port());
    // The call has two stages: step takes the options and gives back a function, which then runs
    // the handshake on the descriptor. The -1 is again no wake descriptor.
    StreamStep step = (*entry)->step({.serverText = "localhost"})(socket.fd(), -1);
    ASSERT_TRUE(step.stream) << step.error;
    // A verified server leaves nothing to ask the user, so the question has to be empty.
    EXPECT_TRUE(step.question.empty());
    EXPECT_NE(step.hint.find("TLSv1.3"), std::string::npos) << step.hint;
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::size_t sent = 0;
    ASSERT_EQ(step.stream->sendAll(request.data(), request.size(), sent, -1), 0);
    EXPECT_EQ(receiveAll(*step.stream).bytes, response);
    ASSERT_TRUE(server.waitReceived(0, request.size()));
    EXPECT_EQ(server.received(0), request);
    step.stream.reset(); // the module's destructor, before the socket closes
}

TEST(TlsModuleTest, TheModuleLoadsAClientCertificateAndOffersIt)
{
    const Result<const TlsEntry*> entry = loadTlsModule(BRACKENFOLD_TLS_MODULE_FILE);
    ASSERT_TRUE(entry) << entry.error().message << ": " << entry.error().reason;
    const TlsTestCerts& certs = TlsTestCerts::shared();
    const ClientCertificateFiles files{certs.clientFile(TlsTestCerts::ClientFile::Pkcs12Passphrase), ""};
    // Without a passphrase the load does not simply fail: it reports that one is wanted, so the
    // caller can ask for it and load the same files again, as the next line does.
    EXPECT_TRUE((*entry)->loadClientIdentity(files, std::nullopt).passphraseWanted);
    const ClientIdentityLoad load = (*entry)->loadClientIdentity(files, TlsTestCerts::kClientPassphrase);
    ASSERT_NE(load.identity, nullptr) << load.error;
    EXPECT_EQ(load.identity->subject(), TlsTestCerts::kClientSubject);

    TlsTestServer::Options options;
    // With Require the server does not accept a client that sends no certificate.
    options.clientCertificates = TlsTestServer::ClientCertificates::Require;
    TlsTestServer server(options);
    TestSocket socket(server.address(), server.port());
    StreamStep step = (*entry)->step({.serverText = "localhost", .clientIdentity = load.identity})(socket.fd(), -1);
    ASSERT_TRUE(step.stream) << step.error;
    // In TLS 1.3 the client can finish before the server has checked the client's certificate, so
    // a stream on this side does not prove acceptance. The server's own handshake does.
    ASSERT_TRUE(server.waitHandshake(0));
    EXPECT_EQ(server.clientSubject(0), TlsTestCerts::kClientSubject);
    // The line break at the front makes sure that the text starts a line of its own in the hint.
    EXPECT_NE(step.hint.find("\nClient certificate: sent, " + std::string(TlsTestCerts::kClientSubject)),
              std::string::npos)
        << step.hint;
    step.stream.reset(); // the module's destructor, before the socket closes
}

TEST(TlsModuleTest, WhatIsNoModuleOfOursIsRefusedWithItsReason)
{
    TempDir dir;
    const std::string missing = dir.file("brackenfold-tls.so");
    const Result<const TlsEntry*> none = loadTlsModule(missing);
    ASSERT_FALSE(none);
    // The message names the path and the reason holds the system's text for the error, so the two
    // can be shown together without saying anything twice.
    EXPECT_EQ(none.error().message, "Could not load " + missing);
    EXPECT_EQ(none.error().reason, Error::reasonOf(ENOENT));

    const std::string text = dir.file("text.so");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is in the file before the load.
    std::ofstream(text) << "not a shared object";
    const Result<const TlsEntry*> garbage = loadTlsModule(text);
    ASSERT_FALSE(garbage);
    // The wording comes from the system's loader and can differ, so only the file's name is looked
    // for.
    EXPECT_NE(garbage.error().reason.find("text.so"), std::string::npos) << garbage.error().reason;

    // A real shared object without our entry point.
    const Result<const TlsEntry*> foreign = loadTlsModule(BRACKENFOLD_FOREIGN_SHARED_OBJECT);
    // This one gets further than the text file: it loads, but the lookup of the entry point fails,
    // and that has a reason of its own.
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().reason, "no TLS entry point in it");
}

} // namespace
