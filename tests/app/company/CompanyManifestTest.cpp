#include "app/company/CompanyManifest.h"

#include "tests/support/ClientFixture.h"

#include "sdk/core/async/WorkerPool.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace velko;

namespace {

const QString refusedText = QStringLiteral(
    "This file can't be imported: it's in an unknown format, it's too large (at most 50 agents, 20 departments, "
    "50 schedules), or there's nothing in it this company can take.");

TEST(CompanyManifestTest, ReadsTheSummaryAndRefusesByFormatVersion)
{
    struct Row
    {
        QByteArray bytes;
        std::optional<QString> refusal;
    };
    const Row rows[] = {
        {"[]", refusedText},
        {"\"file\"", refusedText},
        {"not json", refusedText},
        {"{}", QStringLiteral("This file is in a format this platform doesn't read (version ?).")},
        {R"({"schema_version": 1})",
         QStringLiteral("This file is in a format this platform doesn't read (version ?).")},
        {R"({"schema_version": "2"})",
         QStringLiteral("This file is in a format this platform doesn't read (version 2).")},
        {R"({"schema_version": "1", "agents": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
             {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
             {}, {}, {}, {}, {}, {}]})",
         std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CompanyManifest::refusal(CompanyManifest::parse(row.bytes)), row.refusal) << row.bytes.constData();
    EXPECT_EQ(*CompanyManifest::parse("{}"), CompanyManifest());

    const auto manifest = CompanyManifest::parse(R"({"schema_version": "1", "exported_at": "2025-03-04T05:06:07.891Z",
        "company": {"name": "Acme"}, "chief_of_staff_agent_id": "",
        "agents": [{}, {}, {}, "x"], "schedules": {}, "budget": {"limit_usd": 50, "period": ""},
        "excluded": [{"code": "SECRETS"}, {"code": ""}, {"what": "x"}, {"code": "X", "what": "w", "why": "y"}]})");
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->exportedAt);
    ASSERT_TRUE(manifest->company);
    EXPECT_EQ(manifest->company->status, CompanyStatus::other(QString()));
    EXPECT_EQ(manifest->company->version, 0);
    EXPECT_FALSE(manifest->company->plan);
    EXPECT_FALSE(manifest->chiefOfStaffAgentId);
    EXPECT_EQ(manifest->counts.agents, 3);
    EXPECT_EQ(manifest->counts.schedules, 0);
    EXPECT_EQ(manifest->budgetLimitUSD, 50);
    EXPECT_FALSE(manifest->budgetPeriod);
    EXPECT_EQ(manifest->excluded, QList<CompanyManifest::Excluded>({{"SECRETS", "", ""}, {"X", "w", "y"}}));
    EXPECT_TRUE(CompanyManifest::parse(R"({"exported_at": "2025-03-04T05:06:07Z"})")->exportedAt);
    EXPECT_FALSE(CompanyManifest::parse(R"({"exported_at": "March"})")->exportedAt);
    EXPECT_FALSE(CompanyManifest::parse(R"({"company": {"name": ""}})")->company);
    EXPECT_EQ(CompanyManifest::excludedText("MEMORY"), QStringLiteral("Agent memory and knowledge base content"));
    EXPECT_FALSE(CompanyManifest::excludedText("memory"));
}

TEST(CompanyManifestTest, ProposesASafeFileName)
{
    struct Row
    {
        std::optional<QString> name;
        const char *file;
    };
    for (const Row &row :
         {Row{QStringLiteral("Acme/Labs"), "Acme Labs.json"}, Row{QStringLiteral("Acme: Labs"), "Acme  Labs.json"},
          Row{QStringLiteral(" .Acme. "), "Acme.json"}, Row{QStringLiteral("..."), "Company.json"},
          Row{std::nullopt, "Company.json"}, Row{QStringLiteral("a\\b\nc"), "a b c.json"}})
        EXPECT_EQ(CompanyManifest::fileName(row.name), row.file) << row.file;
}

class CompanyManifestFileTest : public velko::test::ClientFixture
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir dir;
    vrax::WorkerPool pool{1};
};

TEST_F(CompanyManifestFileTest, ReadsOnlyRegularFilesOfAFewMegabytes)
{
    const auto good = run(CompanyManifest::readImportFile(pool, write("good.json", R"({"schema_version": "1"})")));
    EXPECT_FALSE(good.refusal);
    EXPECT_EQ(good.bytes, R"({"schema_version": "1"})");

    QByteArray large = R"({"schema_version": "1", "pad": ")";
    large += QByteArray(CompanyManifest::maxImportBytes, 'x') + "\"}";
    const QString refusedPaths[] = {write("large.json", large), dir.path(), dir.filePath("missing.json"),
                                    QStringLiteral("/dev/zero")};
    for (const QString &path : refusedPaths) {
        const auto file = run(CompanyManifest::readImportFile(pool, path));
        EXPECT_EQ(file.refusal, refusedText) << path.toStdString();
        EXPECT_TRUE(file.bytes.isEmpty()) << path.toStdString();
    }
    const auto wrong = run(CompanyManifest::readImportFile(pool, write("v2.json", R"({"schema_version": "2"})")));
    EXPECT_EQ(wrong.refusal, QStringLiteral("This file is in a format this platform doesn't read (version 2)."));
}

} // namespace
