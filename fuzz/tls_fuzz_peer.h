#pragma once

#include <memory>

#include <openssl/ssl.h>

// The other end for the TLS fuzz targets: a connected socket pair and a server
// context with a throwaway self-signed certificate (made once per process).
struct TlsFuzzPair {
    TlsFuzzPair();  // aborts when the pair cannot be made
    ~TlsFuzzPair(); // closes both ends
    int client = -1;
    int server = -1;
};

// The server context, made on first use.
SSL_CTX* tlsFuzzServerContext();

// Writes what it can without waiting; returns the count written.
std::size_t tlsFuzzWrite(int fd, const void* data, std::size_t count);
