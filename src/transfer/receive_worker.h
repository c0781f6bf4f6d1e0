#pragma once

// Placeholder: the receive worker arrives with the transfer work.
class ReceiveWorker {
public:
    void stop() {}
};
