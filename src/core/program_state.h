#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <netinet/in.h>

class IniFile;
class ReceiveWorker;

// Limits that the whole program shares.
inline constexpr int kHeaderCapacity = 40;      // records of the header table
inline constexpr int kHistoryLimit = 30;        // entries of a combo box history
inline constexpr int kRcvBufferSize = 100000;   // receive buffer, room for the closing zero byte
inline constexpr int kMaxReceive = 99999;       // bytes asked for by one receive
inline constexpr int kSendBufferSize = 40960;   // bytes of one send, text and file together

// One header line of the request being composed.
struct Hee {
    std::string Name;
    std::string Value;
    std::int32_t Include = 0;  // 0: kept but not sent; any other value: sent
};

// The state that every operation of the window shares. The program has one
// instance (owned by the window); tests make fresh ones.
struct ProgramState {
    ProgramState();
    ~ProgramState();
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    int sock = -1;                             // current TCP socket; -1 when there is none
    sockaddr_in serverAddr{};                  // address of the server last connected to
    std::optional<std::uint32_t> hostEntry;    // IPv4 address of the last look-up (network order)
    std::array<char, kRcvBufferSize> rcvBuffer{};
    std::int32_t rcvLength = 0;                // bytes of the last receive, -1 after a socket error
    std::int32_t receiving = 0;
    std::unique_ptr<ReceiveWorker> rcvThread;  // the receive under way, if any
    std::int32_t wholeMode = 0;
    std::int32_t bytesToAppend = 0;
    std::string appendFileName;
    std::int32_t autoWait = 0;
    std::int32_t errorShown = 0;
    std::array<Hee, kHeaderCapacity> headerLines{};
    std::int32_t headerCount = 0;
    std::string valueBackup;
    std::unique_ptr<IniFile> ini;
};
