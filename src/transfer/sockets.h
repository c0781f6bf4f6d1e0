#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <netinet/in.h>

// The program's socket operations over POSIX sockets. No socket is -1
// (0 is standard input and never ours). Failures give -1, as the callers expect.

// Start and end of the program's use of sockets; nothing to do on POSIX.
void socketStartup();
void socketCleanup();

// Closes the socket when there is one; sock is -1 afterwards.
void closeSocket(int& sock);

// The first IPv4 address (network byte order) of the server name, taken exactly
// as given (not trimmed); empty when it cannot be resolved. A name holding a
// zero byte is looked up up to that byte, as a zero-terminated name would be.
std::optional<std::uint32_t> lookUpHost(const std::string& name);

// The address to connect to: family AF_INET, the port's low 16 bits in network
// byte order, the looked-up address as it is, eight zero bytes.
sockaddr_in serverAddress(std::uint32_t address, std::int32_t port);

// A new TCP socket, -1 when none can be made.
int openTcpSocket();

// Blocking connect: 0 when connected, -1 otherwise (also for sock -1).
int connectSocket(int sock, const sockaddr_in& address);

// One send call of count bytes. Returns what the call reports, -1 on failure,
// including no socket, an unconnected one and a peer that has gone: a closed
// peer never raises SIGPIPE.
long sendOnce(int sock, const char* data, std::size_t count);

// One receive call of at most `max` bytes: the count taken (at least 1), 0 when
// the peer has closed the connection, -1 on failure (also for sock -1).
long recvOnce(int sock, char* buffer, std::size_t max);
