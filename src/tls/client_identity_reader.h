#pragma once

#include <optional>
#include <string>

#include "transfer/client_identity.h"

// Reads a client certificate and its key for TlsEntry::loadClientIdentity.
//
// What the certificate file is, its bytes decide (never its name):
//   - text with a "-----BEGIN " line: PEM. Every certificate in it is read; the
//     one that matches the key is sent, the others go after it as its chain
//     (in their order in the file). The key is the PEM private key of the key
//     file (PKCS#8 or traditional, encrypted or not), or, with no key file, one
//     in the certificate file itself (certificate and key in one file);
//   - otherwise DER that parses as PKCS#12 (.p12/.pfx): certificate, key and
//     chain all from it, with the passphrase, an empty one or none; a key file
//     beside it is refused;
//   - otherwise DER that parses as one certificate: the key from the key file.
//
// A key or file that is encrypted while no passphrase was given sets
// passphraseWanted; any other failure sets error, a sentence naming the file
// and why (the system's reason for a file that cannot be read). The passphrase
// is never copied into a message, and the file bytes read (they hold a private
// key) are wiped before they are let go.
ClientIdentityLoad readClientIdentity(const ClientCertificateFiles& files,
                                      const std::optional<std::string>& passphrase);
