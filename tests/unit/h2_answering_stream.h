#pragma once

#include <memory>
#include <string>
#include <utility>

#include "h2_frames.h"
#include "scripted_stream.h"

// A peer that answers as soon as the request's first bytes have gone: its
// SETTINGS and the answer, then the close when asked, are there when sendAll
// looks between two pieces.
class AnsweringStream final : public ByteStream {
public:
    AnsweringStream(std::shared_ptr<ScriptedPeer> peer, std::string answer, bool close = true)
        : peer_(peer), inner_(std::move(peer)), answer_(std::move(answer)), close_(close)
    {
    }
    long receive(char* buffer, std::size_t max, int wakeFd) override { return inner_.receive(buffer, max, wakeFd); }
    long receiveArrived(char* buffer, std::size_t max) override { return inner_.receiveArrived(buffer, max); }
    long sendAll(const char* data, std::size_t count, std::size_t& sent, int wakeFd) override
    {
        const long status = inner_.sendAll(data, count, sent, wakeFd);
        if (!answered_ && h2frames::find(h2frames::clientFrames(peer_->sent()), h2frames::kHeaders, 1)) {
            answered_ = true;
            peer_->add(h2frames::settings() + answer_);
            if (close_)
                peer_->add("");
        }
        return status;
    }
    int fd() const override { return -1; }

private:
    std::shared_ptr<ScriptedPeer> peer_;
    ScriptedStream inner_;
    std::string answer_;
    bool close_;
    bool answered_ = false;
};
