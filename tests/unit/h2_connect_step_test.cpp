// The connect step's choice when the TLS handshake before it failed: only
// "HTTP/2 only" turns a server's no-application-protocol alert into the
// message that it does not speak HTTP/2.
#include <gtest/gtest.h>

#include <string>

#include "protocol/h2_connect_step.h"
#include "protocol/protocol_messages.h"

namespace {

const std::string kHandshakeFailed = "TLS handshake failed: tlsv1 alert no application protocol.";

// A TLS step that failed, with or without the alert.
StreamWrap failedHandshake(bool noCommonProtocol)
{
    return [noCommonProtocol](int, int) {
        StreamStep step;
        step.error = kHandshakeFailed;
        step.noCommonProtocol = noCommonProtocol;
        step.ms = 3;
        return step;
    };
}

struct Case {
    HttpProtocol protocol;
    bool noCommonProtocol;
    std::string error;
};

class H2ConnectStepFailedHandshake : public ::testing::TestWithParam<Case> {};

TEST_P(H2ConnectStepFailedHandshake, NamesWhatTheUserChose)
{
    const Case& c = GetParam();
    const StreamStep step = h2ConnectStep(failedHandshake(c.noCommonProtocol), c.protocol,
                                          H2Target{true, "127.0.0.1", 443}, std::make_shared<FrameLog>())(-1, -1);
    EXPECT_EQ(step.stream, nullptr);
    EXPECT_FALSE(step.woken);
    EXPECT_EQ(step.error, c.error);
    EXPECT_EQ(step.ms, 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, H2ConnectStepFailedHandshake,
                         ::testing::Values(Case{HttpProtocol::H2Only, true, protocol_messages::kNotSpoken},
                                           Case{HttpProtocol::H2Only, false, kHandshakeFailed},
                                           Case{HttpProtocol::H2WhenOffered, true, kHandshakeFailed},
                                           Case{HttpProtocol::Http11, true, kHandshakeFailed}));

} // namespace
