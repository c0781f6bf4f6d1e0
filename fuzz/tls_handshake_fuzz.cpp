// Any bytes as the server's whole answer to the client's hello, then the end
// of stream: the handshake fails with a reason, never hangs, never crashes,
// and never ends in a session (nothing here can sign for the server).
#include <cstddef>
#include <cstdint>

#include <sys/socket.h>

#include "fuzz_check.h"
#include "tls/tls_handshake.h"
#include "tls_fuzz_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TlsFuzzPair pair;
    tlsFuzzWrite(pair.server, data, size); // what the socket takes: a 4 KiB input always fits
    FUZZ_CHECK(::shutdown(pair.server, SHUT_WR) == 0);
    const TlsHandshakeResult r = tlsHandshake(pair.client, {.serverText = "localhost"}, -1);
    FUZZ_CHECK(r.outcome == TlsOutcome::Failed);
    FUZZ_CHECK(r.stream == nullptr);
    FUZZ_CHECK(!r.reason.empty());
    return 0;
}
