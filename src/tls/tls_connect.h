#pragma once

#include <string>

#include "transfer/client_identity.h"
#include "transfer/connection.h"

// The connect step that speaks TLS over the freshly connected socket: the
// handshake for the server box's text, with its time limit and the client
// certificate to offer. A certificate that fails the check gives the stream
// together with the question for the user; any other failure gives
// "TLS handshake failed: <reason>.".
StreamWrap tlsStep(const TlsConnectOptions& options);
