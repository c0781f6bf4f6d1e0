#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

struct OutgoingRequest;

// What the exchange session reports. The window implements it and shows each
// event; tests implement it to watch a session without a window. Every call
// comes on the window's thread.
class ExchangeListener {
public:
    enum class Focus { Retrieve, Append };

    virtual ~ExchangeListener() = default;

    // A message for the user; `error` marks a failure (it ends C-P-S-R).
    virtual void notice(const std::string& text, bool error) = 0;
    // A failure of the system that the user must read in the error box (a
    // file that could not be written): the text as it stands.
    virtual void failure(const std::string& text) = 0;
    // The state of Connect, Send, Retrieve or the Whole loop changed: the
    // buttons' captions follow.
    virtual void stepsChanged() = 0;
    // The connection, TLS or timing hints changed.
    virtual void hintsChanged() = 0;
    // A receive ended with these bytes (0 when the peer closed).
    virtual void chunkArrived(std::string_view chunk) = 0;
    // The body download's gauge: a new total (-1: unknown), a progress, or
    // bytes added to it.
    struct Progress {
        enum class Kind { Total, Set, Add };
        Kind kind = Kind::Set;
        std::int64_t value = 0;
    };
    virtual void progressChanged(Progress progress) = 0;
    // The control the next click most likely goes to.
    virtual void focusWanted(Focus focus) = 0;
    // C-P-S-R, connected: sets the content's length, prepares the request and
    // gives what Send then sends; an error (already shown) ends the chain.
    virtual Result<OutgoingRequest> composeRequest() = 0;
    // C-P-S-R is about to pause before its Retrieve: the window paints now.
    virtual void pausing() = 0;
    // The Whole loop ended: a chunk held back by the pace is shown now.
    virtual void loopEnded() = 0;
};
