#pragma once

#include <cstddef>
#include <string>

// The texts that Connect, Send and Retrieve show.
namespace transfer_messages {

inline constexpr const char* kServerNotFound = "Server not found!";
inline constexpr const char* kCouldNotConnect = "Could not connect!";
inline constexpr const char* kTooLarge = "Cannot send more than 40KB!";
inline constexpr const char* kContentFileNotOpened = "The content file could not be opened!";
// The file gave fewer bytes than its size (it shrank or failed while read):
// nothing is sent rather than a request whose content was never read.
inline constexpr const char* kContentFileShort = "The content file could not be read completely!";
inline constexpr const char* kSendFailed = "Socket error!\r\n(Possibly not connected.)";
inline constexpr const char* kReceiveFailed = "Socket error!";
inline constexpr const char* kNoReceivingThread = "Could not create a receiving thread!";
// Send's Stop: the connection stays, and the user learns how much went out.
inline std::string sendStopped(std::size_t sent, std::size_t total)
{
    return "Send stopped: " + std::to_string(sent) + " of " + std::to_string(total) + " bytes were sent.";
}
inline constexpr const char* kBinaryData = "\xAB"
                                           "BINARY DATA"
                                           "\xBB";

} // namespace transfer_messages
