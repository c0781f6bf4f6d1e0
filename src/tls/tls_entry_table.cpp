#include "tls/tls_entry_table.h"

#include <openssl/crypto.h>

#include "tls/client_identity_reader.h"
#include "tls/tls_connect.h"

namespace {

std::string libraryVersion()
{
    // The library as loaded at run time, which may be newer than the headers.
    return OpenSSL_version(OPENSSL_VERSION);
}

} // namespace

const TlsEntry& linkedTlsEntry()
{
    static const TlsEntry entry{kTlsEntryLayout, &tlsStep, &libraryVersion, &readClientIdentity};
    return entry;
}
