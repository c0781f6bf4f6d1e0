#pragma once

#include <openssl/bio.h>

// An OpenSSL BIO over a connected socket that it neither owns nor closes.
// Every call is non-blocking (MSG_DONTWAIT), so the socket's own flags stay as
// the connection set them, and sends use MSG_NOSIGNAL, so a peer that has gone
// never raises SIGPIPE, without touching the process's signal handling.
// A read that meets the end of stream makes BIO_eof() true, which is what lets
// OpenSSL take a close without close_notify as an ordinary end.
BIO* newTlsSocketBio(int fd);

// The errno of the BIO's last failed socket call (0 when none failed).
int tlsSocketBioErrno(BIO* bio);
