// The one symbol the TLS module shows; everything else in it stays hidden
// (linked with --exclude-libs,ALL), so its copies of our code never meet the
// program's.
#include "tls/tls_entry_table.h"

extern "C" __attribute__((visibility("default"))) const TlsEntry* brackenfold_tls_entry()
{
    return &linkedTlsEntry();
}
