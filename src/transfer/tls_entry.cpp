#include "transfer/tls_entry.h"

StreamWrap tlsConnectStep(const std::string& serverText, int timeoutMs)
{
    return [serverText, timeoutMs](int fd, int wakeFd) {
        const Result<const TlsEntry*> entry = tlsEntry();
        if (!entry) {
            StreamStep step;
            step.error = "TLS is not available: " + entry.error().reason + ".";
            return step;
        }
        return (*entry)->step(serverText, timeoutMs)(fd, wakeFd);
    };
}
