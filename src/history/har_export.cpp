/*
 * Builds an HTTP Archive (HAR) 1.2 log as JSON and writes it to a stream one entry at a time. Each
 * entry is first built whole in a string, with the request, response and timings added in turn.
 * The field writers leave a comma behind, which closeObject turns into the closing brace, so an
 * object filled by them has to end through it. Both writeHar forms share the same start, entry and
 * end steps and stop at the first error; what was written by then stays in the stream.
 */
#include "history/har_export.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "core/utf8.h"
#include "history/http_message.h"
#include "history/json_text.h"
#include "request/base64.h"

namespace {

// Small writers of "name":value pairs; `out` holds an object being built.
void key(std::string& out, std::string_view name)
{
    appendJsonString(out, name);
    out += ':';
}

void stringField(std::string& out, std::string_view name, std::string_view value)
{
    key(out, name);
    appendJsonString(out, value);
    out += ',';
}

void numberField(std::string& out, std::string_view name, double value)
{
    key(out, name);
    appendJsonNumber(out, value);
    out += ',';
}

// The value goes in unescaped, so it must already be valid JSON, such as "[]" or "{}".
void rawField(std::string& out, std::string_view name, std::string_view json)
{
    key(out, name);
    out += json;
    out += ',';
}

// Ends an object whose last field left a comma behind.
void closeObject(std::string& out)
{
    // An object without fields still ends in its opening brace, so the brace is added rather than
    // put in place of a comma. The string must not be empty, as back() needs a character.
    if (out.back() == ',')
        out.back() = '}';
    else
        out += '}';
}

void headersField(std::string& out, const std::vector<HeaderField>& fields)
{
    key(out, "headers");
    out += '[';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Array elements take their comma in front, since closeObject removes only the one inside
        // each header's object.
        out += i == 0 ? "{" : ",{";
        stringField(out, "name", fields[i].name);
        stringField(out, "value", fields[i].value);
        closeObject(out);
    }
    out += "],";
}

bool hasScheme(std::string_view target)
{
    const std::size_t mark = target.find("://");
    return mark != std::string_view::npos && mark > 0 &&
           std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(mark), [](char c) {
               return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
           });
}

// HAR's send, wait and receive must not be negative; -1 (not measured) is 0 there.
double measured(double ms)
{
    return ms < 0 ? 0 : ms;
}

void writeRequest(std::string& out, const ExchangeRecord& x)
{
    const MessageHead head = readMessageHead(x.request);
    // Without a valid request line the method, version, headers and body are written empty and the
    // URL falls back to the server's root. The bytes themselves still reach the entry through
    // _requestBytes.
    const std::optional<RequestLine> line = parseRequestLine(head.firstLine);
    key(out, "request");
    out += '{';
    stringField(out, "method", line ? line->method : "");
    stringField(out, "url", harUrl(x, line ? line->method : "", line ? line->target : ""));
    // The request box always holds HTTP/1.x text; over HTTP/2 it went as frames.
    stringField(out, "httpVersion", !line ? "" : x.protocol == "HTTP/2" ? "HTTP/2" : line->version);
    headersField(out, line ? head.fields : std::vector<HeaderField>{});
    rawField(out, "queryString", "[]");
    rawField(out, "cookies", "[]");
    numberField(out, "headersSize", -1);
    const std::string body = line ? messageBody(x.request, head) : std::string();
    numberField(out, "bodySize", static_cast<double>(body.size()));
    if (!body.empty()) {
        key(out, "postData");
        out += '{';
        stringField(out, "mimeType", fieldValue(head.fields, "Content-Type").value_or(""));
        rawField(out, "params", "[]");
        stringField(out, "text", body);
        closeObject(out);
        out += ',';
    }
    closeObject(out);
    out += ',';
}

void writeResponse(std::string& out, const ExchangeRecord& x)
{
    // An interim response (100 Continue and the like) is passed over for the
    // one after it; 101 ends HTTP on the connection and is the answer.
    MessageHead head = readMessageHead(x.response);
    std::optional<StatusLine> status = parseStatusLine(head.firstLine);
    // With "100 Continue" followed by "200 OK", one pass moves head and status to the 200 and the
    // loop ends. If no status line follows, the interim response is kept as the answer.
    while (status && status->code >= 100 && status->code < 200 && status->code != 101 && head.complete &&
           head.bodyStart < x.response.size()) {
        MessageHead after = readMessageHead(x.response, head.bodyStart);
        std::optional<StatusLine> next = parseStatusLine(after.firstLine);
        if (!next)
            break;
        head = std::move(after);
        status = std::move(next);
    }
    // substr throws when its start lies past the end, so the start is capped at the response's
    // size.
    const std::string_view rest = std::string_view(x.response).substr(std::min(head.bodyStart, x.response.size()));
    // A response without a valid status line is exported with status 0 and all its bytes as
    // content.
    const std::string body = status ? messageBody(x.response, head) : x.response;

    key(out, "response");
    out += '{';
    numberField(out, "status", status ? status->code : 0);
    stringField(out, "statusText", status ? status->reason : "");
    stringField(out, "httpVersion", status ? status->version : "");
    headersField(out, status ? head.fields : std::vector<HeaderField>{});
    rawField(out, "cookies", "[]");
    key(out, "content");
    out += '{';
    numberField(out, "size", static_cast<double>(body.size()));
    stringField(out, "mimeType", status ? fieldValue(head.fields, "Content-Type").value_or("") : "");
    // JSON strings hold Unicode text, so a body that is not UTF-8 is written as base64 and the
    // encoding field tells the reader to undo it.
    if (isUtf8(body)) {
        stringField(out, "text", body);
    } else {
        stringField(out, "text", base64(body));
        stringField(out, "encoding", "base64");
    }
    closeObject(out);
    out += ',';
    stringField(out, "redirectURL", "");
    numberField(out, "headersSize", -1);
    // This counts the bytes that came after the header, while the content's size above counts the
    // body messageBody returned, so the two can differ.
    numberField(out, "bodySize", static_cast<double>(status ? rest.size() : x.response.size()));
    closeObject(out);
    out += ',';
}

void writeTimings(std::string& out, const ExchangeTimings& t)
{
    key(out, "timings");
    out += '{';
    numberField(out, "blocked", -1);
    // These three keep -1, which HAR reads as "does not apply".
    numberField(out, "dns", t.dns);
    numberField(out, "connect", t.connect);
    numberField(out, "ssl", t.ssl);
    numberField(out, "send", measured(t.send));
    numberField(out, "wait", measured(t.wait));
    numberField(out, "receive", measured(t.receive));
    closeObject(out);
    out += ',';
}

Result<void> put(std::ostream& out, std::string_view text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        return Error{"Could not write the HAR file", "the output refused the bytes"};
    return {};
}

std::string logStart(std::string_view creatorVersion)
{
    std::string out = "{\"log\":{";
    stringField(out, "version", "1.2");
    key(out, "creator");
    out += '{';
    stringField(out, "name", "Brackenfold");
    stringField(out, "version", creatorVersion);
    closeObject(out);
    // The log object and the entries array stay open here; putLogEnd closes them after the last
    // entry.
    out += ",\"entries\":[\n";
    return out;
}

Result<void> putEntry(std::ostream& out, const ExchangeRecord& exchange, bool first)
{
    // The comma goes before every entry but the first, so the writer need not know whether another
    // one follows.
    std::string entry = first ? "" : ",\n";
    entry += harEntry(exchange);
    return put(out, entry);
}

Result<void> putLogEnd(std::ostream& out)
{
    if (Result<void> written = put(out, "\n]}}\n"); !written)
        return written;
    // A buffered stream may accept bytes and fail only when they are passed on, so success is
    // reported only after a flush.
    if (!out.flush())
        return Error{"Could not write the HAR file", "the output refused the bytes"};
    return {};
}

} // namespace

std::string harDateTime(std::int64_t unixMs)
{
    using namespace std::chrono;
    const sys_time<milliseconds> when{milliseconds{unixMs}};
    // Rounding down, not toward zero, keeps the time of day positive before 1970: -1 ms gives
    // 1969-12-31T23:59:59.999Z.
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{when - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string harUrl(const ExchangeRecord& exchange, std::string_view method, std::string_view target)
{
    if (hasScheme(target))
        return std::string(target);
    const std::string scheme = exchange.tls ? "https" : "http";
    // A CONNECT target is already a host and port, so it follows the scheme directly and the
    // server's own name and port are not added.
    if (method == "CONNECT" && !target.empty())
        return scheme + "://" + std::string(target);
    std::string url = scheme + "://";
    const bool ipv6 =
        std::count(exchange.server.begin(), exchange.server.end(), ':') > 1 && exchange.server.front() != '[';
    url += ipv6 ? "[" + exchange.server + "]" : exchange.server;
    if (exchange.port > 0 && exchange.port != (exchange.tls ? 443 : 80))
        url += ":" + std::to_string(exchange.port);
    // A target that does not start with a slash, such as "*" or an empty one, becomes the root
    // path.
    url += !target.empty() && target.front() == '/' ? target : "/";
    return url;
}

std::string harEntry(const ExchangeRecord& x)
{
    std::string out = "{";
    // The bytes go in about three times: the texts, then base64 of them.
    out.reserve(3 * (x.request.size() + x.response.size()) + 1024);
    stringField(out, "startedDateTime", harDateTime(x.startedMs));
    numberField(out, "time", x.durationMs < 0 ? 0 : x.durationMs);
    writeRequest(out, x);
    writeResponse(out, x);
    rawField(out, "cache", "{}");
    writeTimings(out, x.timings);
    // HAR reserves names with a leading underscore for custom fields, which other readers may
    // ignore. The two base64 fields keep the recorded bytes exactly, whatever the parsing above
    // made of them.
    stringField(out, "_protocol", x.protocol);
    stringField(out, "_proxy", x.proxy);
    stringField(out, "_tlsDetails", x.tlsDetails);
    stringField(out, "_ending", x.ending);
    numberField(out, "_responseSize", static_cast<double>(x.responseSize));
    stringField(out, "_requestBytes", base64(x.request));
    stringField(out, "_responseBytes", base64(x.response));
    closeObject(out);
    return out;
}

// Pulls one exchange at a time, so only the current one is held here. An empty optional from
// next() ends the log normally, while an error returns at once and leaves the JSON unclosed.
Result<void> writeHar(const ExchangeSource& next, std::ostream& out, std::string_view creatorVersion)
{
    if (Result<void> written = put(out, logStart(creatorVersion)); !written)
        return written;
    for (bool first = true;; first = false) {
        Result<std::optional<ExchangeRecord>> exchange = next();
        if (!exchange)
            return exchange.error();
        if (!*exchange)
            break;
        if (Result<void> written = putEntry(out, **exchange, first); !written)
            return written;
    }
    return putLogEnd(out);
}

Result<void> writeHar(const std::vector<ExchangeRecord>& exchanges, std::ostream& out, std::string_view creatorVersion)
{
    if (Result<void> written = put(out, logStart(creatorVersion)); !written)
        return written;
    for (std::size_t i = 0; i < exchanges.size(); ++i)
        if (Result<void> written = putEntry(out, exchanges[i], i == 0); !written)
            return written;
    return putLogEnd(out);
}
