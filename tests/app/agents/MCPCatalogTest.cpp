#include "app/agents/MCPCatalog.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/RecordCodec.h"

#include <gtest/gtest.h>

using velko::MCPCatalogEntry;
using velko::MCPCatalogReply;
using velko::MCPConnectOutcome;
using velko::MCPConnectReply;
using Risk = MCPCatalogEntry::Risk;

namespace {

QByteArray entry(const QByteArray &id, const QByteArray &name, const QByteArray &category,
                 const QByteArray &extra = R"(,"risks":[])")
{
    return R"({"id":")" + id + R"(","name":")" + name + R"(","category":")" + category + R"(","description":"About )"
           + name + R"(","auth":"oauth","access":"read")" + extra + "}";
}

QStringList names(const velko::MCPCatalogSection &section)
{
    QStringList out;
    for (const auto &e : section.entries)
        out.append(e.name);
    return out;
}

TEST(MCPCatalogTest, EntriesAreReadStrictlyAndOneBadEntryFailsTheCatalog)
{
    EXPECT_THROW(vrax::decodeValue<MCPCatalogReply>("{\"items\":[" + entry("a", "A", "finance", "") + "]}"),
                 vrax::DecodingError)
        << "\"risks\" is required";
    EXPECT_THROW(
        vrax::decodeValue<MCPCatalogReply>("{\"items\":[" + entry("a", "A", "x", R"(,"risks":[],"note":3)") + "]}"),
        vrax::DecodingError);
    const auto reply = vrax::decodeValue<MCPCatalogReply>(
        "{\"items\":["
        + entry("a", "A", "x",
                R"(,"risks":["delete","Money","send","delete"],"note":null,"docs_url":"HTTPS://d.example")")
        + "]}");
    ASSERT_EQ(reply.items.size(), 1);
    EXPECT_EQ(reply.items[0].risks(), (QList<Risk>{Risk::delete_, Risk::send, Risk::delete_}));
    EXPECT_TRUE(reply.items[0].docsLink());
    MCPCatalogEntry plain = reply.items[0];
    plain.docsURL = QStringLiteral("http://d.example");
    EXPECT_FALSE(plain.docsLink());
    plain.docsURL = QStringLiteral("d.example/docs");
    EXPECT_FALSE(plain.docsLink());
}

TEST(MCPCatalogTest, SectionsComeInTheirFixedOrderWithEntriesSortedAsPeopleRead)
{
    const auto reply = vrax::decodeValue<MCPCatalogReply>(
        "{\"items\":[" + entry("1", "Service 10", "research") + "," + entry("2", "Zeta", "zeta") + ","
        + entry("3", "service 2", "research") + "," + entry("4", "Ledger", "finance") + ","
        + entry("5", "Alpha", "alpha") + "," + entry("6", "Service 1", "research") + "]}");
    const auto sections = velko::serviceSections(reply.items);
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].id, QStringLiteral("finance"));
    EXPECT_EQ(sections[1].id, QStringLiteral("research"));
    EXPECT_EQ(sections[2].id, QStringLiteral("alpha"));
    EXPECT_EQ(sections[3].id, QStringLiteral("zeta"));
    EXPECT_EQ(names(sections[1]), (QStringList{"Service 1", "service 2", "Service 10"}));

    EXPECT_EQ(velko::serviceCategoryTitle(QStringLiteral("support")), QStringLiteral("Customer Support"));
    EXPECT_EQ(velko::serviceCategoryTitle(QStringLiteral("crm_tools")), QStringLiteral("Crm tools"));
    EXPECT_EQ(velko::serviceCategoryTitle(QStringLiteral("Finance")), QStringLiteral("Finance"));
}

TEST(MCPCatalogTest, UkrainianTextsAreShownOnlyWhenUkrainianComesFirst)
{
    MCPCatalogEntry e;
    e.description = QStringLiteral("English");
    e.descriptionUK = QString();
    EXPECT_EQ(e.shownDescription({QStringLiteral("uk")}), QString()) << "an empty Ukrainian text is still shown";
    EXPECT_EQ(e.shownDescription({QStringLiteral("uk-UA")}), QStringLiteral("English"));
    EXPECT_EQ(e.shownDescription({QStringLiteral("en"), QStringLiteral("uk")}), QStringLiteral("English"));
    e.descriptionUK.reset();
    EXPECT_EQ(e.shownDescription({QStringLiteral("uk")}), QStringLiteral("English"));
}

TEST(MCPCatalogTest, AConnectedReplyCountsTheServicesActions)
{
    const struct
    {
        QByteArray reply;
        MCPConnectOutcome expected;
    } cases[] = {
        {R"({"status":"connected","tools":["a","b","c"],"server":{"id":"s","capabilities":["1","2","3","4","5"]}})",
         {3, false, std::nullopt}},
        {R"({"status":"connected","server":{"id":"s","capabilities":["1","2","3","4","5"]}})",
         {5, false, std::nullopt}},
        {R"({"status":"connected","already_connected":true,"connect_error":""})", {0, true, std::nullopt}},
        {R"({"status":"connected","already_connected":null,"connect_error":"session failed"})",
         {0, false, QStringLiteral("session failed")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MCPConnectOutcome::fromReply(vrax::decodeValue<MCPConnectReply>(c.reply)), c.expected)
            << c.reply.constData();
    EXPECT_THROW(vrax::decodeValue<MCPConnectReply>(QByteArray(R"({"tools":[]})")), vrax::DecodingError);
}

TEST(MCPCatalogTest, OnlyAnHttpsSignInWithAStateIsRun)
{
    const struct
    {
        QByteArray reply;
        bool runs;
    } cases[] = {
        {R"({"status":"authorization_required","authorize_url":"HTTPS://auth.example/o","state":"s"})", true},
        {R"({"status":"authorization_required","authorize_url":"http://auth.example/o","state":"s"})", false},
        {R"({"status":"authorization_required","authorize_url":"https:///o","state":"s"})", false},
        {R"({"status":"authorization_required","authorize_url":"https://auth.example/o","state":""})", false},
        {R"({"status":"authorization_required","authorize_url":"https://auth.example/o"})", false},
        {R"({"status":"pending","authorize_url":"https://auth.example/o","state":"s"})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vrax::decodeValue<MCPConnectReply>(c.reply).signInRequest().has_value(), c.runs)
            << c.reply.constData();
}

} // namespace
