// Identifiers of tools and skills as a person reads them.
#include "app/foundation/text/HumanizedIdentifier.h"

#include <gtest/gtest.h>

TEST(HumanizedIdentifier, MakesIdentifiersReadable)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"web_search", "Web search"},
        {"@platform/dev-pack", "Dev pack"},
        {"__run__command__", "Run command"},
        {"runCommand", "RunCommand"},
        {"", ""},
        {"a/b/", "a/b/"},
        {"__", "__"},
        {"  x  ", "X"},
        {"\u00e9t\u00e9", "\u00c9t\u00e9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velko::humanizedIdentifier(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
