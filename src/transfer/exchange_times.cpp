/*
 * Formats the known times of an exchange as hint text, one line for each figure that is set, and
 * skips the others.
 */
#include "transfer/exchange_times.h"

#include <cstdio>

std::string millisecondsText(double ms)
{
    char text[64];
    // A negative time is shown as 0.0 ms; 12.34 becomes "12.3 ms".
    const int n = std::snprintf(text, sizeof text, "%.1f ms", ms < 0 ? 0.0 : ms);
    return n > 0 && static_cast<std::size_t>(n) < sizeof text ? std::string(text) : std::string("? ms");
}

std::string timingsHint(const ExchangeTimes& t)
{
    std::string hint;
    const auto line = [&hint](const char* name, const std::optional<double>& ms, const std::string& tail = {}) {
        if (!ms)
            return;
        // The break goes before every line but the first, so skipped figures leave no blank lines
        // and the text has no trailing newline.
        if (!hint.empty())
            hint += '\n';
        hint += name + millisecondsText(*ms) + tail;
    };
    line("Look-up: ", t.lookUp);
    line("Connect: ", t.connect, t.address.empty() ? std::string() : " to " + t.address);
    line("Proxy: ", t.proxy);
    line("TLS handshake: ", t.handshake);
    line("Request sent: ", t.requestSent);
    line("First byte after the request: ", t.firstByte);
    line("This chunk's wait: ", t.chunkWait);
    return hint;
}
