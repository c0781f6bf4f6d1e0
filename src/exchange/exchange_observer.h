#pragma once

#include <string_view>

#include "history/exchange_record.h"

// Hears each exchange of the session as it happens (the history records
// them): a Send that went out, the bytes received after it, and its end.
// Called on the window's thread; an observer must not wait there (it hands
// the work to a thread of its own). It never changes what is sent or shown.
class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;

    // A Send went out, whole or in part: everything but the response and the
    // end (request: the bytes that went out, exactly).
    virtual void exchangeStarted(const ExchangeRecord& head) = 0;
    // Bytes received on the connection after it, in order.
    virtual void exchangeBytes(std::string_view bytes) = 0;
    // It ended (the next Send, the connection's end or replacement, the
    // window's close): durationMs, timings, tlsDetails and ending are set.
    virtual void exchangeEnded(const ExchangeRecord& end) = 0;
};
