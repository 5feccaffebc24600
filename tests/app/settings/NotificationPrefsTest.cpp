// Reading the notification preferences document and the delivery targets.
#include "app/settings/NotificationPrefs.h"
#include "tests/support/Decoding.h"

#include <gtest/gtest.h>

using velko::DeliveryTarget;
using velko::NotificationPrefs;

namespace {

NotificationPrefs prefsOf(const QByteArray &document)
{
    return NotificationPrefs::fromDocument(velkotest::json(document).asObject());
}

} // namespace

TEST(NotificationPrefs, ReadsQuietHoursLocalThenUTC)
{
    const struct
    {
        const char *quiet;
        std::optional<QString> start;
        std::optional<QString> end;
        const char *zone;
    } cases[] = {
        {R"({"start_local":"22:00","end_local":"07:00","timezone":"Europe/Berlin"})", "22:00", "07:00",
         "Europe/Berlin"},
        {R"({"start_utc":"22:00","end_utc":"08:00"})", "22:00", "08:00", "UTC"},
        {R"({"start_local":"22:00","end_local":"","timezone":"Europe/Berlin","start_utc":"21:00"})", "21:00",
         std::nullopt, "UTC"},
        {R"({"start_local":"22:00","end_local":"07:00","timezone":""})", "22:00", "07:00", "UTC"},
        {R"({"start_utc":"","end_utc":3})", QString(""), std::nullopt, "UTC"},
        {R"({})", std::nullopt, std::nullopt, "UTC"},
        {R"("22:00")", std::nullopt, std::nullopt, "UTC"},
    };
    for (const auto &c : cases) {
        const NotificationPrefs prefs = prefsOf(QByteArray(R"({"quiet_hours":)") + c.quiet + "}");
        EXPECT_EQ(prefs.quietStart, c.start) << c.quiet;
        EXPECT_EQ(prefs.quietEnd, c.end) << c.quiet;
        EXPECT_EQ(prefs.timeZone, c.zone) << c.quiet;
    }
    EXPECT_TRUE(prefsOf(R"({"quiet_hours":{"start_utc":"22:00","end_utc":"08:00"}})").hasQuietHours());
    EXPECT_FALSE(prefsOf(R"({"quiet_hours":{"start_utc":"","end_utc":"08:00"}})").hasQuietHours());
}

TEST(NotificationPrefs, ReadsChannelsAndMutedTypesAndKeepsTheWholeDocument)
{
    const QByteArray document = R"({"priority_channels":{"critical":["email","push","email",1],"info":"email"},
        "muted_types":["run.started",null,"run.started"],"tenant_id":"t1","updated_at":"2026-01-01T00:00:00Z",
        "type_overrides":{"run.failed":{"channels":["push"]}}})";
    const NotificationPrefs prefs = prefsOf(document);
    EXPECT_EQ(prefs.channels.value("critical"), QSet<QString>({"email", "push"}));
    ASSERT_TRUE(prefs.channels.contains("info"));
    EXPECT_TRUE(prefs.channels.value("info").isEmpty());
    EXPECT_EQ(prefs.mutedTypes, QSet<QString>({"run.started"}));
    EXPECT_EQ(vrax::JSONValue(prefs.raw), velkotest::json(document));

    // A key no typed field reads still tells two records apart.
    EXPECT_NE(prefsOf(R"({"muted_types":[],"x":1})"), prefsOf(R"({"muted_types":[],"x":2})"));
}

TEST(NotificationPrefs, ReadsEmailAndWebhookTargetsAndCountsDevices)
{
    int devices = 0;
    const auto parse = [&devices](const QByteArray &record) {
        return DeliveryTarget::parse(velkotest::json(record), devices);
    };
    const std::optional<DeliveryTarget> mail = parse(R"({"id":"e1","config":{"kind":"email","address":"a@b.c"},
        "label":"Ops","enabled":false,"last_delivered_at":"2026-03-01T10:00:00Z","last_error":""})");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->kind, DeliveryTarget::Kind(DeliveryTarget::Email{"a@b.c"}));
    EXPECT_EQ(mail->label, "Ops");
    EXPECT_FALSE(mail->isEnabled);
    EXPECT_TRUE(mail->lastDeliveredAt.has_value());
    EXPECT_EQ(mail->lastError, std::nullopt);

    const std::optional<DeliveryTarget> hook =
        parse(R"({"id":"w1","channel":"webhook","config":{"url":"https://hooks.example.com/x?token=s"}})");
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook->kind, DeliveryTarget::Kind(DeliveryTarget::Webhook{"hooks.example.com", "generic"}));
    EXPECT_TRUE(hook->isEnabled);
    const std::optional<DeliveryTarget> badURL =
        parse(R"({"id":"w2","config":{"kind":"webhook","url":"::not a url","format":"slack"}})");
    ASSERT_TRUE(badURL);
    EXPECT_EQ(badURL->kind, DeliveryTarget::Kind(DeliveryTarget::Webhook{"", "slack"}));

    EXPECT_FALSE(parse(R"({"id":"e2","channel":"email"})"));
    EXPECT_FALSE(parse(R"({"id":"s","config":{"kind":"sms"}})"));
    EXPECT_EQ(devices, 0);
    EXPECT_FALSE(parse(R"({"id":"p1","config":{"kind":"push"}})"));
    EXPECT_FALSE(parse(R"({"id":"p2","config":{"kind":"push"},"enabled":true})"));
    EXPECT_FALSE(parse(R"({"id":"p3","config":{"kind":"web_push"},"last_error":"gone"})"));
    EXPECT_FALSE(parse(R"({"id":"p4","config":{"kind":"push"},"enabled":false})"));
    EXPECT_EQ(devices, 2);
}
