#include "sdk/core/ClientConfiguration.h"
#include "sdk/core/LibraryConstants.h"
#include "sdk/core/VRAXError.h"

#include <gtest/gtest.h>

#include <cstdlib>

using vrax::Configuration;

namespace {

// Sets or unsets the three variables for one test and restores them after.
class EnvironmentGuard
{
public:
    EnvironmentGuard()
    {
        for (const char *name : kNames) {
            const char *value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~EnvironmentGuard()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i])
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char *kNames[] = {"VRAX_API_KEY", "VELKO_API_KEY", "VRAX_BASE_URL"};
    std::vector<std::optional<std::string>> m_saved;
};

} // namespace

TEST(ClientConfiguration, KeyFromEnvironment)
{
    struct Case
    {
        const char *vrax;
        const char *velko;
        const char *expected;
    };
    const Case cases[] = {
        {"k1", "k2", "k1"}, {nullptr, "k2", "k2"}, {"", "k2", ""}, // presence decides, not content
    };
    for (const Case &c : cases) {
        EnvironmentGuard guard;
        if (c.vrax)
            setenv("VRAX_API_KEY", c.vrax, 1);
        if (c.velko)
            setenv("VELKO_API_KEY", c.velko, 1);
        const Configuration config = Configuration::fromEnvironment();
        EXPECT_EQ(config.apiKey, QString::fromUtf8(c.expected));
        EXPECT_EQ(config.baseURL, QUrl(QString::fromLatin1(vrax::defaultBaseURL)));
        EXPECT_EQ(config.timeout, 60);
        EXPECT_EQ(config.maxRetries, 2);
        EXPECT_FALSE(config.sseTokenInQuery);
    }
}

TEST(ClientConfiguration, MissingKeyIsAConfigurationError)
{
    EnvironmentGuard guard;
    try {
        Configuration::fromEnvironment();
        FAIL() << "no error";
    } catch (const vrax::VRAXError &error) {
        EXPECT_EQ(error.kind(), vrax::VRAXError::Kind::configuration);
        EXPECT_EQ(error.message(), QStringLiteral("VRAX_API_KEY is not set"));
    }
}

TEST(ClientConfiguration, BaseURLFromEnvironmentOnlyWhenItParses)
{
    EnvironmentGuard guard;
    setenv("VRAX_API_KEY", "k", 1);
    setenv("VRAX_BASE_URL", "http://127.0.0.1:8080/prefix", 1);
    EXPECT_EQ(Configuration::fromEnvironment().baseURL, QUrl("http://127.0.0.1:8080/prefix"));
    setenv("VRAX_BASE_URL", "http://exa mple.com/", 1);
    EXPECT_EQ(Configuration::fromEnvironment().baseURL, QUrl(QString::fromLatin1(vrax::defaultBaseURL)));
}
