#include "app/agents/AgentSkillInstallReview.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

using velko::AgentCatalogSkill;
using velko::AgentSkillInstallReview;
using velko::AgentSkillPermission;
using velko::AppError;

namespace {

const QChar unit(0x1F);

AgentCatalogSkill pdfSkill()
{
    AgentCatalogSkill skill;
    skill.scope = QStringLiteral("acme");
    skill.name = QStringLiteral("pdf tools");
    skill.version = QStringLiteral("1.2.0");
    return skill;
}

AgentSkillInstallReview reviewOf(const QByteArray &manifest, const QByteArray &top = {})
{
    return AgentSkillInstallReview::fromReply(pdfSkill(),
                                              vrax::parseJSON(R"({"scope":"acme","name":"pdf tools","version":"1.2.0",)"
                                                              + top + R"("manifest":)" + manifest + "}"));
}

TEST(AgentSkillInstallReviewTest, TheReasonAVersionCannotBeInstalledComesFirstMatchFirst)
{
    const struct
    {
        QByteArray manifest;
        QByteArray top;
        const char *reason; // empty: installable
    } cases[] = {
        {R"({"runtime_scope":"cloud"})", "", ""},
        {R"({"runtime_scope":"cloud","schema_version":"0.2.0"})", "", ""},
        {R"({})", "", "This skill runs on a local machine. It can't be installed on an AI agent."},
        {R"({"runtime_scope":"cloud","schema_version":"9.0.0"})", "",
         "This skill uses a permission format this version of Velko cannot review."},
        {R"({})", R"("yanked":true,)", "This version has been withdrawn by its publisher."},
        {R"({"runtime_scope":"cloud"})", R"("yanked":"yes",)", ""},
        {R"({"runtime_scope":"cloud","permissions":{"required":[{"cap":"platform_control"}]}})", R"("yanked":true,)",
         "This skill requires a permission that cannot be granted here."},
    };
    for (const auto &c : cases) {
        const auto review = reviewOf(c.manifest, c.top);
        EXPECT_EQ(review.unavailableReason.value_or(QString()), QString::fromUtf8(c.reason)) << c.manifest.constData();
        EXPECT_EQ(review.isInstallable(), QByteArray(c.reason).isEmpty()) << c.manifest.constData();
    }
}

TEST(AgentSkillInstallReviewTest, PermissionsAreGatheredRequiredFirstAndTheChoiceIsChecked)
{
    const auto review = reviewOf(R"({"runtime_scope":"cloud","permissions":{
        "optional":[{"cap":"write_files","scope":"/out"},{"cap":"make_payment","reason":"fees"},{"cap":"teleport"}],
        "required":[{"cap":"read_files","scope":"/in"},{"cap":"http_request"},{"cap":"read_files","scope":"/in","reason":"dup"}],
        "other":7}})");
    QStringList ids;
    for (const AgentSkillPermission &p : review.permissions)
        ids.append(p.identifier());
    const QStringList expected{QStringLiteral("http_request") + unit, QStringLiteral("read_files") + unit + "/in",
                               QStringLiteral("make_payment") + unit, QStringLiteral("teleport") + unit,
                               QStringLiteral("write_files") + unit + "/out"};
    EXPECT_EQ(ids, expected);
    EXPECT_FALSE(review.permissions[1].reason) << "the first of two required entries stays";
    EXPECT_TRUE(review.isInstallable()) << "an optional capability that cannot be granted does not block";

    const QString http = QStringLiteral("http_request") + unit;
    const QString read = QStringLiteral("read_files") + unit + "/in";
    const struct
    {
        QSet<QString> granted;
        bool allowed;
    } choices[] = {
        {{http, read}, true},
        {{http, read, QStringLiteral("write_files") + unit + "/out"}, true},
        {{http}, false},                                          // a required one left out
        {{http, read, QStringLiteral("teleport") + unit}, false}, // cannot be granted
        {{http, read, QStringLiteral("unknown") + unit}, false},  // not listed
        {{QStringLiteral("http_request"), read}, false},          // the capability alone is not the identifier
    };
    for (const auto &c : choices)
        EXPECT_EQ(review.allowsInstall(c.granted), c.allowed) << c.granted.values().join(u',').toStdString();
}

TEST(AgentSkillInstallReviewTest, AReplyOfAnotherVersionOrShapeIsRefused)
{
    const QList<QByteArray> malformed{
        R"({"scope":"acme","name":"pdf tools","version":"1.3.0","manifest":{}})",
        R"({"scope":"acme","name":"pdf tools","version":"1.2.0","manifest":[]})",
        R"({"scope":"acme","name":"pdf tools","version":"1.2.0","manifest":{"permissions":[]}})",
        R"({"scope":"acme","name":"pdf tools","version":"1.2.0","manifest":{"permissions":{"required":{}}}})",
        R"({"scope":"acme","name":"pdf tools","version":"1.2.0","manifest":{"permissions":{"optional":[{"cap":"x","scope":3}]}}})",
    };
    for (const QByteArray &reply : malformed) {
        try {
            AgentSkillInstallReview::fromReply(pdfSkill(), vrax::parseJSON(reply));
            ADD_FAILURE() << reply.constData();
        } catch (const AppError &error) {
            EXPECT_EQ(error.kind, AppError::Kind::unexpectedResponse);
        }
    }
    EXPECT_EQ(pdfSkill().specPath(), QStringLiteral("/api/v1/registry/spec/acme/pdf%20tools/1.2.0"));
}

} // namespace
