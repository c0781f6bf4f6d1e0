#pragma once

#include <string>

#include "tls/tls_handshake.h"
#include "tls_test_client.h"
#include "tls_test_server.h"

// A socket connected to the test server and the handshake done on it, in the
// order the connection does them; the stream goes before the socket.
struct TlsSession {
    TlsSession(const TlsTestServer& server, const std::string& serverText, int wakeFd = -1, int timeoutMs = 10000)
        : TlsSession(server, TlsConnectOptions{.serverText = serverText, .timeoutMs = timeoutMs}, wakeFd)
    {
    }
    TlsSession(const TlsTestServer& server, const TlsConnectOptions& options, int wakeFd = -1)
        : socket(server.address(), server.port()), result(tlsHandshake(socket.fd(), options, wakeFd))
    {
    }
    ByteStream& stream() { return *result.stream; }

    TestSocket socket;
    TlsHandshakeResult result;
};
