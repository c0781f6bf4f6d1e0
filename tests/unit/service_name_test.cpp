/*
 * Checks that serviceName names five known ports and gives "---" for the other values tried.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/service_name.h"

TEST(ServiceName, KnownPortsAndEverythingElse)
{
    struct Case {
        std::int32_t port;
        const char* name;
    };
    // 65536 + 80 would become 80 if cut to 16 bits, and must not read as HTTP.
    const Case cases[] = {
        {21, "FTP"},         {23, "Telnet"},   {25, "SMTP"},     {80, "HTTP"},  {110, "POP3"},
        {0, "---"},          {22, "---"},      {443, "---"},     {8080, "---"}, {-80, "---"},
        {65536 + 80, "---"}, {INT_MIN, "---"}, {INT_MAX, "---"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serviceName(c.port), c.name) << c.port;
}
