// How Connect reaches the server through an HTTP proxy, for each protocol
// choice: requests forwarded as they are, or a CONNECT tunnel.
#include <gtest/gtest.h>

#include "exchange/connect_route.h"

namespace {

struct ForwardCase {
    const char* server;
    bool tls;
    HttpProtocol protocol;
    bool forwarded; // plain HTTP/1.1 to the proxy, absolute targets
};

class ConnectRouteHttpProxy : public testing::TestWithParam<ForwardCase> {};

TEST_P(ConnectRouteHttpProxy, ForwardsPlainHttp11AndTunnelsTheRest)
{
    const ForwardCase& c = GetParam();
    ConnectRoute route;
    route.setProxy(ProxySetting{ProxySetting::Kind::Http, "127.0.0.1", 3128, {}, false});
    route.setProtocol(c.protocol);
    EXPECT_EQ(route.forwardedByProxy(c.server, c.tls), c.forwarded);
    EXPECT_EQ(route.inUse(c.server, 8080, c.tls).plainHttpProxy, c.forwarded);
    const ConnectRequest r = route.request(c.server, 8080, c.tls, Resolver{});
    const bool unix = std::string(c.server).starts_with("unix:");
    // A Unix socket is reached without the proxy; otherwise the proxy is
    // dialled, with a tunnel unless it forwards.
    EXPECT_EQ(r.server, unix ? std::string(c.server) : std::string("127.0.0.1"));
    EXPECT_EQ(static_cast<bool>(r.tunnel), !unix && !c.forwarded);
    // A wrap speaks TLS or HTTP/2; plain HTTP/1.1 needs none.
    EXPECT_EQ(static_cast<bool>(r.wrap), c.tls || c.protocol == HttpProtocol::H2Only);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectRouteHttpProxy,
                         testing::Values(ForwardCase{"example.com", false, HttpProtocol::Http11, true},
                                         ForwardCase{"example.com", false, HttpProtocol::H2WhenOffered, true},
                                         ForwardCase{"example.com", false, HttpProtocol::H2Only, false},
                                         ForwardCase{"example.com", true, HttpProtocol::Http11, false},
                                         ForwardCase{"example.com", true, HttpProtocol::H2WhenOffered, false},
                                         ForwardCase{"example.com", true, HttpProtocol::H2Only, false},
                                         ForwardCase{"unix:/run/x.sock", false, HttpProtocol::Http11, false},
                                         ForwardCase{"unix:/run/x.sock", false, HttpProtocol::H2Only, false}));

} // namespace
