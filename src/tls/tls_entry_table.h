#pragma once

#include "transfer/tls_entry.h"

// The TLS layer's calls as one table: what the loadable module hands out and
// what programs that link the layer in use directly.
const TlsEntry& linkedTlsEntry();
