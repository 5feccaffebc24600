// Which typed texts pass the loose e-mail shape check of the address forms.

#include "app/integrations/EmailAddress.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

TEST(EmailAddressTest, RoughShapeOfAnAddress)
{
    const struct
    {
        const char *text;
        bool plausible;
    } cases[] = {
        {"ana@example.com", true},
        {"  ana@example.com\t", true},
        {"\xC2\xA0"
         "ana@example.com\xE2\x80\x83",
         true}, // no-break space, em space
        {"ana@example..com", true},
        {"ana.@example.com", true},
        {"-@-.-", true},
        {"", false},
        {"   ", false},
        {"ana@example.com\n", false},
        {"\nana@example.com", false},
        {"an a@example.com", false},
        {"ana@exam ple.com", false},
        {"ana@exam\xE2\x80\xA8ple.com", false}, // line separator
        {"@example.com", false},
        {"ana@", false},
        {"ana@example", false},
        {"ana@.example.com", false},
        {"ana@example.com.", false},
        {"ana@@example.com", false},
        {"ana@b@example.com", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPlausibleEmailAddress(QString::fromUtf8(c.text)), c.plausible) << c.text;
}

} // namespace
} // namespace velko::test
