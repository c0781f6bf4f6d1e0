// Programs that link the TLS layer in (tests, fuzz targets, benchmarks).
#include "tls/tls_entry_table.h"

Result<const TlsEntry*> tlsEntry()
{
    return &linkedTlsEntry();
}
