/*
 * Forwards TLS work to the entry that tlsEntry() provides. When there is none, the reason is put
 * into the error field of the usual return type, so callers handle it like other failures.
 */
#include "transfer/tls_entry.h"

namespace {

std::string notAvailable(const Error& error)
{
    return "TLS is not available: " + error.reason + ".";
}

} // namespace

StreamWrap tlsConnectStep(TlsConnectOptions options)
{
    // The options live in the closure because the step runs after this function has returned. The
    // entry is asked for only then, so building the step cannot fail for lack of TLS.
    return [options = std::move(options)](int fd, int wakeFd) {
        const Result<const TlsEntry*> entry = tlsEntry();
        if (!entry) {
            StreamStep step;
            step.error = notAvailable(entry.error());
            return step;
        }
        return (*entry)->step(options)(fd, wakeFd);
    };
}

ClientIdentityLoad tlsLoadClientIdentity(const ClientCertificateFiles& files,
                                         const std::optional<std::string>& passphrase)
{
    const Result<const TlsEntry*> entry = tlsEntry();
    if (!entry) {
        ClientIdentityLoad load;
        load.error = notAvailable(entry.error());
        return load;
    }
    return (*entry)->loadClientIdentity(files, passphrase);
}
