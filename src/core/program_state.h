#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/limits.h"

// The state that every operation of the window shares. The program has one
// instance (owned by the window); tests make fresh ones. Threads, the
// connection and the settings file belong to the window's subsystems.
struct ProgramState {
    ProgramState() = default;
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    int sock = -1; // the connection's socket; -1 when there is none
    std::array<char, kRcvBufferSize> rcvBuffer{};
    std::int32_t rcvLength = 0; // bytes of the last receive, -1 after a socket error
    std::int32_t receiving = 0;
    std::int32_t wholeMode = 0;
    std::int32_t bytesToAppend = 0;
    std::string appendFileName;
    std::int32_t autoWait = 0;
    std::int32_t errorShown = 0;
};
