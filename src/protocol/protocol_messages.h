#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/shown_bytes.h"

// The texts of the HTTP/2 layer: what a request text cannot be sent as, what
// was changed on the way, and how a connection or a stream ended.
namespace protocol_messages {

// --- The request text as HTTP/2 fields ---

inline constexpr const char* kNoRequestLine = "The request has no request line.";
inline constexpr const char* kEmptyPath = "The request has an empty :path.";

inline std::string blankInName(std::size_t line, const std::string& name)
{
    return "Line " + std::to_string(line) + ": the field name \"" + shownBytes(name, 40) + "\" contains a blank.";
}

inline std::string colonInName(std::size_t line, const std::string& start)
{
    return "Line " + std::to_string(line) + ": the field name \"" + shownBytes(start, 40) + "\" has a colon inside.";
}

inline std::string noColon(std::size_t line, const std::string& text)
{
    return "Line " + std::to_string(line) + " is no field (it has no colon): \"" + shownBytes(text, 40) + "\".";
}

inline std::string pseudoTwice(const std::string& name)
{
    return "The pseudo-header " + shownBytes(name, 40) + " is typed twice.";
}

// Notes: what goes differently from the text.
inline std::string leftOutConnectionField(const std::string& typedName)
{
    return shownBytes(typedName, 40) + " left out: HTTP/2 has no fields that belong to one connection.";
}
inline std::string leftOutTe(const std::string& typedName)
{
    return shownBytes(typedName, 40) + " left out: only \"trailers\" may be sent.";
}
inline std::string teAsTrailers(const std::string& typedName)
{
    return shownBytes(typedName, 40) + " sent as te: trailers.";
}
inline std::string hostAsAuthority(const std::string& typedName)
{
    return shownBytes(typedName, 40) + " sent as :authority.";
}
inline std::string hostLeftOutForTarget(const std::string& typedName)
{
    return shownBytes(typedName, 40) + " left out: :authority comes from the target.";
}
inline std::string secondHostLeftOut(const std::string& typedName)
{
    return "A second " + shownBytes(typedName, 40) + " left out: :authority comes from the first.";
}
inline std::string hostAsField(const std::string& typedName)
{
    return shownBytes(typedName, 40) + " sent as a field: :authority is typed.";
}
inline std::string pseudoAsTyped(const std::string& name, const std::string& derived)
{
    return name + " sent as typed instead of \"" + shownBytes(derived, 60) + "\".";
}
inline constexpr const char* kUserInfoLeftOut = "The user name in the target left out of :authority.";
inline constexpr const char* kNoAuthority = "No :authority: the request has no Host and the server box is empty.";

// --- The connection and its streams ---

inline std::string goaway(const std::string& codeName, std::int32_t lastStream)
{
    return "The server closed the connection: " + codeName + " (last stream " + std::to_string(lastStream) + ").";
}

inline std::string streamReset(const std::string& codeName)
{
    return "The server reset the stream: " + codeName + ".";
}

// The stream ended without a reset of the server's (this side reset it, or
// the library closed it).
inline std::string streamClosed(const std::string& codeName)
{
    return "The stream closed before its response ended: " + codeName + ".";
}

inline std::string stillArriving(std::int32_t stream)
{
    return "The response on stream " + std::to_string(stream) +
           " is still arriving: wait for its end (or stop it) before the next request.";
}

inline constexpr const char* kNoStatus = "The server's response has no :status.";
inline constexpr const char* kPushPromise = "The server sent a PUSH_PROMISE although push is off.";
inline constexpr const char* kFlooded =
    "The server flooded the connection with frames that each need an answer (SETTINGS or PING).";
inline constexpr const char* kPeerClosed = "The server closed the connection before the response ended.";
inline constexpr const char* kServerClosed = "The server has closed the connection.";
inline constexpr const char* kReceiveFailed = "The connection failed while the response was arriving.";
inline constexpr const char* kSendFailed = "The connection failed while the request was being sent.";
inline constexpr const char* kConnectionFailed = "The connection failed.";
inline constexpr const char* kNoSession = "The HTTP/2 session could not be made.";

inline std::string headerBlockTooLarge(std::size_t limit)
{
    return "The server's header block is larger than " + std::to_string(limit / 1024) + " KiB.";
}

// A response header the library refused; why: its text.
inline std::string malformedHeader(const std::string& why)
{
    return "The server's response header is malformed: " + why + ".";
}

// A stream-level refusal of the library (a DATA frame beyond Content-Length,
// a body after a HEAD, ...); why: its text.
inline std::string malformedResponse(const std::string& why)
{
    return "The server's response is malformed: " + why + ".";
}

// The first bytes of the server's answer are an HTTP/1.x response: it does
// not speak HTTP/2 without being asked to.
inline std::string notHttp2(const std::string& firstLine)
{
    return "The server answered in HTTP/1.x, not HTTP/2: \"" + shownBytes(firstLine, 60) + "\".";
}

// The server broke the framing; why: the library's account of it.
inline std::string brokenFraming(const std::string& why)
{
    return "The server broke the HTTP/2 framing: " + why + ".";
}

// The request could not go out; why: the library's text.
inline std::string requestNotSent(const std::string& why)
{
    return "The request could not be sent: " + why + ".";
}

// Send ended with part of the body held back by the server's flow-control window.
inline std::string bodyHeldBack(std::size_t bytes)
{
    return std::to_string(bytes) +
           " bytes of the body wait for the server's flow-control window: they go out while the response is "
           "retrieved.";
}

inline constexpr const char* kConnectionEnded = "The HTTP/2 connection has ended.";

// "HTTP/2 only" and the server picked another protocol (or none) in ALPN.
inline constexpr const char* kNotSpoken = "The server does not speak HTTP/2.";

} // namespace protocol_messages
