#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "history/exchange_record.h"

// Hands out the exchanges to export, oldest first, one per call; an empty
// optional after the last. A failure (a store that cannot be read) ends the
// export with its error.
using ExchangeSource = std::function<Result<std::optional<ExchangeRecord>>()>;

// Writes the exchanges as a HAR 1.2 log to `out`, one entry at a time, so no
// text of the whole log is ever held. The creator is "Brackenfold" with the
// version given. Each entry carries, besides HAR's own fields, the exact
// bytes sent and received in base64 (_requestBytes, _responseBytes), every
// byte received (_responseSize, more than the recorded bytes when they were
// cut), and _protocol, _proxy, _tlsDetails and _ending as recorded.
Result<void> writeHar(const ExchangeSource& next, std::ostream& out, std::string_view creatorVersion);
Result<void> writeHar(const std::vector<ExchangeRecord>& exchanges, std::ostream& out, std::string_view creatorVersion);

// One entry of the log's "entries" as JSON text. A request or response that
// does not read as HTTP still gives an entry: the request's method and
// version are empty and its URL is the server's; a response without a status
// line has status 0, and all its bytes are the content. A response body that
// is not UTF-8 goes in as base64; other texts (header values, a request's
// body) show U+FFFD for each stray byte, the exact bytes being in base64.
std::string harEntry(const ExchangeRecord& exchange);

// When the exchange started, as HAR writes it: "2026-12-18T00:15:14.123Z".
std::string harDateTime(std::int64_t unixMs);

// The request's URL: an absolute target as it is; else http or https (TLS),
// the server (bracketed when it is an IPv6 address), the port unless it is
// the scheme's default, and the target when it starts with '/' (CONNECT's
// target is the authority itself; any other target gives the root).
std::string harUrl(const ExchangeRecord& exchange, std::string_view method, std::string_view target);
