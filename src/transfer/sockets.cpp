#include "transfer/sockets.h"

#include <unistd.h>

void socketStartup()
{
    // POSIX sockets need no start-up; sends use MSG_NOSIGNAL so a closed peer
    // never ends the process.
}

void closeSocket(int& sock)
{
    if (sock >= 0)
        ::close(sock);
    sock = -1;
}

void socketCleanup() {}
