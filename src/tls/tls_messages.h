#pragma once

#include <string>

#include "tls/tls_peer_info.h"

// The texts the window shows for a TLS connection.
namespace tls_messages {

// The question after a handshake whose certificate failed the check (title
// "Brackenfold", default button No).
inline std::string unverifiedQuestion(const std::string& reason, const TlsPeerInfo& peer)
{
    return "The server's certificate could not be verified: " + reason + ".\r\nSubject: " + peer.subject +
           "\r\nIssuer: " + peer.issuer + "\r\nValid until: " + peer.notAfter + "\r\nConnect anyway?";
}

// Any other failed handshake (shown with the error mark).
inline std::string handshakeFailed(const std::string& reason)
{
    return "TLS handshake failed: " + reason + ".";
}

} // namespace tls_messages
