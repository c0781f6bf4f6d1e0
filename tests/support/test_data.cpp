/*
 * Supplies inputs for tests: byte strings that come out the same for the same arguments, a
 * settings text with one folder filled in, and a port without a listener. The functions share no
 * state and can be called in any order.
 */
#include "test_data.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::string patternBytes(std::size_t n, unsigned step, unsigned offset)
{
    std::string s(n, '\0');
    // With step 7 and offset 3 the bytes start 3, 10, 17, and byte 37 is 262 % 256 = 6. An odd
    // step reaches all 256 values; step 2 reaches only 128.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * step + offset) % 256);
    return s;
}

std::uint16_t unusedLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    // The kernel's choice comes in network byte order. As the socket never listened, a connection
    // to the port is refused.
    return ntohs(a.sin_port);
}

std::string settingsExampleFile(const std::string& initialDir)
{
    // The numbers depend on each other. ContentLength is 5 + 2 + 5 = 12 for the two lines and the
    // CR LF between them. RequestLength is 21 + 18 + 20 + 2 + 12 = 73, without User-Agent, whose
    // Include is 0. A change to one text needs its counts changed too.
    std::string text = "[Connection]\r\n"
                       "Server=192.0.2.10\r\n"
                       "Server0=192.0.2.10\r\n"
                       "Server1=198.51.100.7\r\n"
                       "Port=80\r\n"
                       "[InitialRequestLine]\r\n"
                       "Method=POST\r\n"
                       "File=/form\r\n"
                       "File0=/form\r\n"
                       "File1=/\r\n"
                       "Params=\r\n"
                       "UseParams=0\r\n"
                       "HTTP=HTTP/1.1\r\n"
                       "[Header]\r\n"
                       "Lines=3\r\n"
                       "Line0Include=1\r\n"
                       "Line0Name=Host\r\n"
                       "Line0Value=192.0.2.10\r\n"
                       "Line1Include=0\r\n"
                       "Line1Name=User-Agent\r\n"
                       "Line1Value=Brackenfold\r\n"
                       "Line2Include=1\r\n"
                       "Line2Name=Content-Length\r\n"
                       "Line2Value=12\r\n"
                       "[Content]\r\n"
                       "ContentLength=12\r\n"
                       "ContentLines=2\r\n"
                       "ContentLine0=hello\r\n"
                       "ContentLine1=world\r\n"
                       "Use=1\r\n"
                       "UseFile=0\r\n"
                       "ContentFile=\r\n"
                       "[Request]\r\n"
                       "RequestLength=73\r\n"
                       "RequestLines=6\r\n"
                       "RequestLine0=POST /form HTTP/1.1\r\n"
                       "RequestLine1=Host: 192.0.2.10\r\n"
                       "RequestLine2=Content-Length: 12\r\n"
                       "RequestLine3=\r\n"
                       "RequestLine4=hello\r\n"
                       "RequestLine5=world\r\n"
                       "[Response]\r\n"
                       "Find=Content-Length\r\n"
                       "Find0=Content-Length\r\n"
                       "FindCaseSensitive=0\r\n"
                       "InitialDir=@DIR@\r\n"
                       "AutoWait=1000\r\n";
    // Only the first placeholder is replaced, and the folder goes in as given, without escaping.
    // If the marker were gone from the text, replace would throw.
    text.replace(text.find("@DIR@"), 5, initialDir);
    return text;
}

std::string noiseBytes(std::size_t n, std::uint32_t seed)
{
    std::string s(n, '\0');
    // From 0 the shifts and XORs would give 0 for ever, so seed 0 yields the same bytes as seed 1.
    std::uint32_t x = seed == 0 ? 1 : seed;
    for (char& c : s) {
        // From x = 1 the three steps give 8193, 8193 and 270369, whose low byte, 33, is the first
        // output. Bits shifted out of the 32 are dropped.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}
