#pragma once

// Limits that the whole program shares.
inline constexpr int kHeaderCapacity = 40;    // records of the header table
inline constexpr int kHistoryLimit = 30;      // entries of a combo box history
inline constexpr int kRcvBufferSize = 100000; // receive buffer, room for the closing zero byte
inline constexpr int kMaxReceive = 99999;     // bytes asked for by one receive
inline constexpr int kSendBufferSize = 40960; // bytes of one send, text and file together
