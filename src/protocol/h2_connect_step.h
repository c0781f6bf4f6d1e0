#pragma once

#include <memory>

#include "protocol/frame_log.h"
#include "protocol/h2_request.h"
#include "protocol/http_protocol.h"
#include "transfer/connection.h"

// The connect step that decides which HTTP the connection speaks, on the
// connect worker: `inner` (the TLS handshake, or empty for the plain socket)
// runs first; then, when HTTP/2 is spoken, its stream goes into an
// Http2Stream whose preface goes out at once. HTTP/2 is spoken when TLS
// agreed on "h2" in ALPN, or without TLS when the choice is "only" (prior
// knowledge). "Only" with a TLS server that does not pick h2 (or ends the
// handshake with its "no application protocol" alert) fails the step with
// "The server does not speak HTTP/2.", nothing connected.
//
// A certificate that failed the check keeps its question for the user, and
// the preface then waits for the first request: nothing goes to the server
// before the user has agreed. Every frame goes to log.
StreamWrap h2ConnectStep(StreamWrap inner, HttpProtocol protocol, H2Target target, std::shared_ptr<FrameLog> log);
