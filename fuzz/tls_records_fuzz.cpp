// After a real handshake, the server's side of the session is scripted by the
// input: records of any size, garbage, records with a flipped byte or cut
// short, key updates, close_notify, the end of stream; the client's receives
// in between take any number of bytes. Whatever comes, a receive gives only
// bytes the server sent, in order, never more than asked; ends with 0 or -1
// and keeps giving the same; never waits when the stream has ended.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <sys/socket.h>

#include "fuzz_check.h"
#include "tls/tls_handshake.h"
#include "tls_fuzz_peer.h"

namespace {

constexpr std::size_t kMaxWritten = 60000; // well within the socket pair's buffer
constexpr int kMaxOps = 48;

struct Server {
    SSL* ssl = nullptr;
    BIO* out = nullptr; // records land here first, so the input can bend them
    ~Server() { SSL_free(ssl); }

    std::string take()
    {
        char* data = nullptr;
        const long n = BIO_get_mem_data(out, &data);
        std::string bytes(data, static_cast<std::size_t>(n > 0 ? n : 0));
        BIO_reset(out);
        return bytes;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    TlsFuzzPair pair;
    Server server;
    server.ssl = SSL_new(tlsFuzzServerContext());
    FUZZ_CHECK(server.ssl != nullptr);
    FUZZ_CHECK(SSL_set_fd(server.ssl, pair.server) == 1);
    std::thread accept([&] { SSL_accept(server.ssl); });
    TlsHandshakeResult hs = tlsHandshake(pair.client, {.serverText = "localhost"}, -1);
    accept.join();
    ERR_clear_error();
    FUZZ_CHECK(hs.outcome == TlsOutcome::Unverified); // self-signed
    ByteStream& stream = *hs.stream;
    server.out = BIO_new(BIO_s_mem());
    FUZZ_CHECK(server.out != nullptr);
    SSL_set0_wbio(server.ssl, server.out);

    std::string expected;  // every plain byte the server sent, in order
    std::size_t taken = 0; // of those, what receives gave
    std::size_t written = 0;
    bool tainted = false; // bytes went out that are not whole, genuine records
    bool ended = false;   // close_notify sent: nothing more from the server
    std::vector<char> buffer(100000);

    const auto put = [&](const std::string& bytes) {
        const std::size_t n = tlsFuzzWrite(pair.server, bytes.data(), bytes.size());
        written += n;
        if (n != bytes.size())
            tainted = true;
    };
    const auto checkTaken = [&](long n, std::size_t max) {
        FUZZ_CHECK(n == 0 || n == -1 || (n > 0 && static_cast<std::size_t>(n) <= max));
        if (n > 0) {
            FUZZ_CHECK(taken + static_cast<std::size_t>(n) <= expected.size());
            FUZZ_CHECK(
                expected.compare(taken, static_cast<std::size_t>(n), buffer.data(), static_cast<std::size_t>(n)) == 0);
            taken += static_cast<std::size_t>(n);
        }
    };

    for (int op = 0; op < kMaxOps && !ended && written < kMaxWritten && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: { // a genuine record
            const std::string plain = in.ConsumeRandomLengthString(4000);
            if (plain.empty() || SSL_write(server.ssl, plain.data(), static_cast<int>(plain.size())) <= 0)
                break;
            expected += plain;
            put(server.take());
            break;
        }
        case 1: // garbage
            put(in.ConsumeRandomLengthString(2000));
            tainted = true;
            break;
        case 2: { // a record with one byte changed
            const std::string plain = in.ConsumeRandomLengthString(2000);
            if (plain.empty() || SSL_write(server.ssl, plain.data(), static_cast<int>(plain.size())) <= 0)
                break;
            std::string record = server.take();
            const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, record.size() - 1);
            record[at] = static_cast<char>(record[at] ^ in.ConsumeIntegralInRange<int>(1, 255));
            put(record);
            tainted = true;
            break;
        }
        case 3: { // a record cut short
            const std::string plain = in.ConsumeRandomLengthString(2000);
            if (plain.empty() || SSL_write(server.ssl, plain.data(), static_cast<int>(plain.size())) <= 0)
                break;
            const std::string record = server.take();
            put(record.substr(0, in.ConsumeIntegralInRange<std::size_t>(0, record.size() - 1)));
            tainted = true;
            break;
        }
        case 4: // the key changes
            if (SSL_key_update(server.ssl,
                               in.ConsumeBool() ? SSL_KEY_UPDATE_REQUESTED : SSL_KEY_UPDATE_NOT_REQUESTED) == 1 &&
                SSL_do_handshake(server.ssl) == 1)
                put(server.take());
            break;
        case 5: // close_notify
            SSL_shutdown(server.ssl);
            put(server.take());
            ended = true;
            break;
        case 6: { // a receive while only whole records wait: it cannot need to wait
            if (tainted || taken == expected.size())
                break;
            const std::size_t max = in.ConsumeIntegralInRange<std::size_t>(1, buffer.size());
            const long n = stream.receive(buffer.data(), max, -1);
            FUZZ_CHECK(n > 0);
            checkTaken(n, max);
            break;
        }
        }
        ERR_clear_error();
    }

    // The end of stream, then receives until the session says it has ended.
    FUZZ_CHECK(::shutdown(pair.server, SHUT_WR) == 0);
    long last = 1;
    for (int i = 0; i < 100000 && last > 0; ++i) {
        const std::size_t max =
            in.remaining_bytes() > 0 ? in.ConsumeIntegralInRange<std::size_t>(1, buffer.size()) : buffer.size();
        last = stream.receive(buffer.data(), max, -1);
        checkTaken(last, max);
    }
    FUZZ_CHECK(last == 0 || last == -1);
    if (!tainted) {
        FUZZ_CHECK(last == 0);
        FUZZ_CHECK(taken == expected.size());
    }
    FUZZ_CHECK(stream.receive(buffer.data(), buffer.size(), -1) == last);
    ERR_clear_error();
    return 0;
}
