#include "app/agents/HireCatalogEntry.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/VRAXClient.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using velko::HireCatalogEntry;
namespace HireReplies = velko::HireReplies;

namespace {

template <class T>
T decoded(const QByteArray &json)
{
    return vrax::decodeValue<T>(json);
}

TEST(HireCatalogEntryTest, EntriesAreReadTolerantlyButACatalogWithoutANameFailsWhole)
{
    const auto catalog = decoded<HireReplies::Catalog>(
        R"({"items":[{"id":"c","name":"Claude Code","vendor":3,"icon_url":"","platforms":["macos",3],"steps":"x"},)"
        R"({"id":"d","name":"Codex","icon_url":7,"platforms":["windows","macos","Linux"],"docs_url":"http://x.example",)"
        R"("steps":[{"title":"Install","command":"npm i"},{"command":"x"},7,{"title":"Open","command":null},)"
        R"({"title":"Bad","command":5}]}]})");
    ASSERT_EQ(catalog.items.size(), 2);
    const HireCatalogEntry &sparse = catalog.items[0];
    EXPECT_FALSE(sparse.vendor);
    EXPECT_FALSE(sparse.iconURL);
    EXPECT_TRUE(sparse.platforms.isEmpty());
    EXPECT_TRUE(sparse.steps.isEmpty());

    const HireCatalogEntry &full = catalog.items[1];
    EXPECT_FALSE(full.iconURL);
    EXPECT_EQ(full.platformNames(), (QStringList{"Windows", "macOS", "Linux"}));
    const QList<HireCatalogEntry::Step> steps{{QStringLiteral("Install"), QStringLiteral("npm i")},
                                              {QStringLiteral("Open"), std::nullopt}};
    EXPECT_EQ(full.steps, steps);

    EXPECT_THROW(decoded<HireReplies::Catalog>(R"({"items":[{"id":"a","name":"A"},{"id":"b"}]})"), vrax::DecodingError);
    EXPECT_THROW(decoded<HireReplies::Catalog>("{}"), vrax::DecodingError);
    EXPECT_TRUE(decoded<HireReplies::Catalog>(R"({"items":[]})").items.isEmpty());
}

TEST(HireCatalogEntryTest, OnlyAnHttpsDocumentationAddressIsOffered)
{
    const struct
    {
        const char *address;
        bool offered;
    } cases[] = {
        {"https://docs.example/hire", true}, {"HTTPS://docs.example/hire", true}, {"http://docs.example/hire", false},
        {"javascript:alert(1)", false},      {"file:///etc/passwd", false},       {"https:///no-host", false},
    };
    for (const auto &c : cases) {
        HireCatalogEntry entry;
        entry.docsURL = QUrl(QString::fromLatin1(c.address));
        EXPECT_EQ(entry.docsLink().has_value(), c.offered) << c.address;
    }
}

TEST(HireCatalogEntryTest, ACommandExpiresOnTheLocalClockByTheServersSkew)
{
    const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
    HireReplies::Connect connect{QStringLiteral("run"), QStringLiteral("2026-12-15T12:00:30Z"), std::nullopt};
    const auto resolved = connect.resolved(30, now);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->expiresAt, now) << "a server 30 s ahead: its 12:00:30 is our 12:00:00";

    connect.expiresAt = QStringLiteral("2026-12-15T12:01:30.500Z");
    EXPECT_EQ(connect.resolved(0, now)->ttlSeconds, 91) << "90.5 s rounds away from zero";
    connect.ttlSeconds = 900;
    EXPECT_EQ(connect.resolved(0, now)->ttlSeconds, 900);
    connect.expiresAt = QStringLiteral("tomorrow");
    EXPECT_FALSE(connect.resolved(0, now));

    EXPECT_THROW(decoded<HireReplies::Command>(R"({"connect":{"command":"x","expires_at":"t","ttl_seconds":1.5}})"),
                 vrax::DecodingError);
    EXPECT_NO_THROW(
        decoded<HireReplies::Command>(R"({"connect":{"command":"x","expires_at":"t","ttl_seconds":null}})"));
    EXPECT_THROW(decoded<HireReplies::Hired>(R"({"connect":{"command":"x","expires_at":"t"}})"), vrax::DecodingError);
}

TEST(HireCatalogEntryTest, TheServerClockIsReadOnlyFromAFixedLengthHTTPDate)
{
    const QDateTime now(QDate(2026, 12, 15), QTime(17, 20, 29), QTimeZone::utc());
    const struct
    {
        QByteArray date;
        double skew;
    } cases[] = {
        {"Tue, 15 Dec 2026 17:20:59 GMT", 30},
        {"Tue, 15 Dec 2026 17:19:59 GMT", -30},
        {"Tuesday, 15-Dec-26 17:20:59 GMT", 0}, // the older two-digit-year form
        {"Tue Dec 15 17:20:59 2026", 0},        // asctime
        {"Tue, 15 Dec 2026 17:20:59 UTC", 0},
        {"Tue, 31 Feb 2026 17:20:59 GMT", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(velko::serverClockSkew({{"Date", c.date}}, now), c.skew) << c.date.constData();
    EXPECT_DOUBLE_EQ(velko::serverClockSkew({}, now), 0);
}

TEST(HireCatalogEntryTest, TheHireRequestAloneCarriesTheLocaleAndABody)
{
    vrax::Configuration configuration;
    configuration.apiKey = QStringLiteral("sk-test");
    const vrax::VRAXClient client(configuration, std::make_shared<vrax::QtHTTPTransport>());
    const auto hire = velko::HireRequests::hire(client, QStringLiteral("claude"), QStringLiteral("K1"));
    EXPECT_EQ(hire.method, QStringLiteral("POST"));
    EXPECT_EQ(hire.path, QStringLiteral("/api/v1/hire"));
    ASSERT_EQ(hire.query.size(), 1);
    EXPECT_EQ(hire.query.first().name, QStringLiteral("locale"));
    ASSERT_TRUE(hire.body && hire.body->asJson());
    EXPECT_EQ(hire.body->asJson()->data, R"({"catalog_id":"claude"})");
    EXPECT_TRUE(hire.idempotent);
    EXPECT_EQ(hire.options.idempotencyKey, QStringLiteral("K1"));

    const auto command = velko::HireRequests::command(QStringLiteral("a/b"), QStringLiteral("K2"));
    EXPECT_EQ(command.path, QStringLiteral("/api/v1/agents/a%2Fb/hire/command"));
    EXPECT_TRUE(command.query.isEmpty());
    EXPECT_FALSE(command.body);
    EXPECT_EQ(velko::HireRequests::disconnect(QStringLiteral("a"), QStringLiteral("K3")).path,
              QStringLiteral("/api/v1/agents/a/hire/disconnect"));

    EXPECT_EQ(velko::hireLocale({}), QStringLiteral("en"));
    EXPECT_EQ(velko::hireLocale({QStringLiteral("uk")}), QStringLiteral("uk"));
    EXPECT_EQ(velko::hireLocale({QStringLiteral("pt-BR")}), QStringLiteral("pt"));
}

} // namespace
