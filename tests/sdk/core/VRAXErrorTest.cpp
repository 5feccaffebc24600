#include "sdk/core/VRAXError.h"

#include <gtest/gtest.h>

using namespace vrax;

TEST(VRAXError, CasesDescribeThemselves)
{
    struct Case
    {
        VRAXError error;
        const char *description;
        bool retryable;
    };
    const Case cases[] = {
        {VRAXError::connection("host unreachable"), "connection error: host unreachable", true},
        {VRAXError::decoding("key not found", "{}"), "failed to decode response body: key not found", false},
        {VRAXError::encoding("NaN"), "failed to encode request body: NaN", false},
        {VRAXError::configuration("bad key"), "invalid client configuration: bad key", false},
        {VRAXError::stream("gone"), "event stream error: gone", false},
        {VRAXError::timeout(), "request timed out", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.description));
        EXPECT_STREQ(c.error.what(), c.description);
        EXPECT_EQ(c.error.isRetryable(), c.retryable);
        EXPECT_FALSE(c.error.status());
    }
    EXPECT_EQ(VRAXError::decoding("x", "{}").body(), QByteArray("{}"));
}
