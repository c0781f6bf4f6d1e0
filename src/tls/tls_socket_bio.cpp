/*
 * A BIO through which OpenSSL reads and writes a connected socket without blocking or owning it. A
 * call that would block sets a retry flag, which SSL_get_error reports as a wish to read or write,
 * and the handshake loop then polls. Other errors are kept in the BIO's state, where
 * tlsSocketBioErrno finds them after errno itself may have changed.
 */
#include "tls/tls_socket_bio.h"

#include <cerrno>

#include <sys/socket.h>

namespace {

struct SocketBioState {
    int fd = -1;
    bool eof = false;
    int lastErrno = 0;
};

SocketBioState* state(BIO* bio)
{
    return static_cast<SocketBioState*>(BIO_get_data(bio));
}

bool retryable(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

int bioWrite(BIO* bio, const char* data, int count)
{
    SocketBioState* s = state(bio);
    // A flag left from an earlier call would make a hard failure look like a retry.
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do
        n = ::send(s->fd, data, static_cast<std::size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n >= 0)
        return static_cast<int>(n);
    if (retryable(errno))
        BIO_set_retry_write(bio);
    else
        s->lastErrno = errno;
    return -1;
}

int bioRead(BIO* bio, char* buffer, int count)
{
    SocketBioState* s = state(bio);
    BIO_clear_retry_flags(bio);
    // Must come before recv, whose 0 for an empty request would be taken for end of stream.
    if (buffer == nullptr || count <= 0)
        return 0;
    ssize_t n;
    do
        n = ::recv(s->fd, buffer, static_cast<std::size_t>(count), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0) {
        // Kept for BIO_CTRL_EOF, through which OpenSSL tells a closed connection from other empty
        // reads.
        s->eof = true;
        return 0;
    }
    if (retryable(errno))
        BIO_set_retry_read(bio);
    else
        s->lastErrno = errno;
    return -1;
}

int bioPuts(BIO* bio, const char* text)
{
    int length = 0;
    while (text[length] != '\0')
        ++length;
    return bioWrite(bio, text, length);
}

long bioCtrl(BIO* bio, int command, long, void*)
{
    switch (command) {
    case BIO_CTRL_EOF:
        return state(bio)->eof ? 1 : 0;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_C_GET_FD:
        return state(bio)->fd;
    case BIO_CTRL_GET_CLOSE:
        return BIO_get_shutdown(bio);
    case BIO_CTRL_SET_CLOSE:
        return 1; // the socket is never closed by the BIO anyway
    default:
        return 0;
    }
}

int bioCreate(BIO* bio)
{
    BIO_set_data(bio, new SocketBioState);
    // BIO_read and BIO_write refuse a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

int bioDestroy(BIO* bio)
{
    if (bio == nullptr)
        return 0;
    delete state(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

// Made once and never changed: the only state of this file shared between threads.
BIO_METHOD* socketBioMethod()
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "brackenfold socket");
        if (m != nullptr) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_puts(m, bioPuts);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
            BIO_meth_set_destroy(m, bioDestroy);
        }
        return m;
    }();
    return method;
}

} // namespace

BIO* newTlsSocketBio(int fd)
{
    BIO_METHOD* method = socketBioMethod();
    if (method == nullptr)
        return nullptr;
    BIO* bio = BIO_new(method);
    // BIO_new has already run bioCreate, so the state exists, with fd still -1.
    if (bio != nullptr)
        state(bio)->fd = fd;
    return bio;
}

// Only for BIOs made by newTlsSocketBio, as the data pointer is cast unchecked. Gives 0 when no
// hard error was recorded.
int tlsSocketBioErrno(BIO* bio)
{
    return bio != nullptr && BIO_get_data(bio) != nullptr ? state(bio)->lastErrno : 0;
}
