#include "app/company/CompanyVersion.h"
#include "app/company/CompanyChange.h"
#include "app/company/CompanyProfileEdit.h"
#include "app/company/CompanyWriteAttempts.h"

#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

using velko::AppError;
using velko::CompanyActorName;
using velko::CompanyChange;
using velko::CompanyProfile;
using velko::CompanyProfileEdit;
using velko::CompanyVersion;
using velko::CompanyWriteAttempts;
using velko::ErrorRecovery;
namespace LogText = velko::CompanyLogText;

namespace {

TEST(CompanyVersionTest, LogsReadTheirEntriesLeniently)
{
    const QByteArray body = R"({"items":[
        {"version":3,"at":"2026-03-04T05:06:07Z","actor":"u1","source":"api","summary":"Renamed","fields":["name"],
         "has_snapshot":true},
        {"summary":"no version"},
        {"version":"4"},
        {"version":5,"fields":["a",1],"has_snapshot":"yes"}],"truncated":true})";
    const CompanyChange::Log changes = CompanyChange::Log::parse(body);
    ASSERT_EQ(changes.changes.size(), 2);
    EXPECT_EQ(changes.changes[0].version, 3);
    EXPECT_TRUE(changes.changes[0].at);
    EXPECT_EQ(changes.changes[0].fields, QStringList{"name"});
    EXPECT_EQ(changes.changes[1].summary, "");
    EXPECT_TRUE(changes.changes[1].fields.isEmpty());
    EXPECT_EQ(changes.total, 2);
    EXPECT_TRUE(changes.truncated);

    const CompanyVersion::Log versions = CompanyVersion::Log::parse(R"({"items":[{"version":3,"has_snapshot":true},
        {"version":5,"has_snapshot":"yes"},{"version":6}],"total":40.9})");
    ASSERT_EQ(versions.versions.size(), 3);
    EXPECT_TRUE(versions.versions[0].hasSnapshot);
    EXPECT_FALSE(versions.versions[1].hasSnapshot);
    EXPECT_FALSE(versions.versions[2].hasSnapshot);
    EXPECT_EQ(versions.total, 40);
    EXPECT_FALSE(versions.truncated);

    const CompanyChange::Log empty = CompanyChange::Log::parse(R"({"items":[]})");
    EXPECT_TRUE(empty.changes.isEmpty());
    EXPECT_EQ(empty.total, 0);

    for (const QByteArray &malformed : {QByteArray(R"({"items":{}})"), QByteArray(R"({})"), QByteArray("[]"),
                                        QByteArray(R"({"items":[{"version":1},2]})")}) {
        SCOPED_TRACE(malformed.constData());
        try {
            CompanyVersion::Log::parse(malformed);
            ADD_FAILURE() << "parsed";
        } catch (const AppError &error) {
            EXPECT_EQ(error.kind, AppError::Kind::unexpectedResponse);
            EXPECT_EQ(error.recovery, ErrorRecovery::retry());
        }
    }
    EXPECT_THROW(CompanyChange::Log::parse("not json"), AppError);
}

TEST(CompanyVersionTest, WhoAndWhenNamesTheActor)
{
    const velko::Calendar calendar{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("UTC")};
    const QDateTime at = QDateTime(QDate(2026, 3, 4), QTime(5, 6), QTimeZone("UTC"));
    const QString time = velko::abbreviatedDateAndTime(at, calendar);
    const QHash<QString, QString> members{{"u1", "Me Too"}, {"u2", " Ada "}, {"u3", "  "}};
    const std::optional<QString> me = QStringLiteral("u1");
    struct Case
    {
        std::optional<QString> actor;
        bool timed;
        std::optional<QString> line;
    };
    const Case cases[] = {
        {"u1", true, "You \u00B7 " + time},
        {"u1", false, "You"},
        {"u2", true, "Ada \u00B7 " + time},
        {"u2", false, "Ada"},
        {"u3", true, time},
        {"u3", false, std::nullopt},
        {"u9", false, std::nullopt},
        {"", true, time},
        {std::nullopt, true, time},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.actor.value_or("<none>").toStdString());
        EXPECT_EQ(LogText::whoAndWhen(CompanyActorName::of(c.actor, me, members),
                                      c.timed ? std::optional<QDateTime>(at) : std::nullopt, calendar),
                  c.line);
    }
}

TEST(CompanyVersionTest, LogFootersSourcesAndRefusals)
{
    EXPECT_EQ(LogText::showingPart(100, 100, false), std::nullopt);
    EXPECT_EQ(LogText::showingPart(100, 250, false), "100 of 250 \u2014 150 older not shown");
    EXPECT_EQ(LogText::showingPart(100, 250, true), "100 of at least 250");
    EXPECT_EQ(LogText::versionLogFooter(3, 3, true), "Showing the latest \u2014 at least 3 in all");
    EXPECT_EQ(LogText::versionLogFooter(3, 3, false), std::nullopt);
    EXPECT_EQ(LogText::sourceWording(QStringLiteral("api")), "Edited");
    EXPECT_EQ(LogText::sourceWording(QStringLiteral("pause")), "Pause");
    EXPECT_EQ(LogText::sourceWording(QStringLiteral("Launch")), std::nullopt);
    EXPECT_EQ(LogText::restoreConfirmTitle(7), "Roll back to version 7?");

    const AppError same = AppError::classify(422);
    EXPECT_EQ(LogText::restoreRefusal(same, 7),
              "The company already matches version 7 \u2014 there's nothing to roll back.");
    EXPECT_EQ(LogText::restoreRefusal(AppError::classify(404), 7),
              "This version has no snapshot, so it can't be rolled back to.");
    const AppError conflict = AppError::classify(409);
    EXPECT_EQ(LogText::restoreRefusal(conflict, 7), conflict.message());
}

CompanyProfile profileForEdit()
{
    CompanyProfile profile;
    profile.id = "c1";
    profile.name = "Acme";
    profile.version = 4;
    profile.businessType = "Bakery";
    profile.description = "Old description";
    return profile;
}

TEST(CompanyVersionTest, ProfileEditSendsOnlyWhatChanged)
{
    CompanyProfileEdit edit = CompanyProfileEdit::of(profileForEdit());
    EXPECT_TRUE(edit.changes().isEmpty());
    edit.businessType = "  Bakery \n";
    edit.objective = "   ";
    EXPECT_TRUE(edit.changes().isEmpty());
    edit.businessType = "";
    edit.objective = " Sell bread ";
    const vrax::JSONObject changes = edit.changes();
    EXPECT_EQ(changes.keys(), QStringList({"business_type", "objective"}));
    EXPECT_EQ(changes.value("business_type"), vrax::JSONValue(""));
    EXPECT_EQ(changes.value("objective"), vrax::JSONValue("Sell bread"));

    // The platform changed the description meanwhile: the rebase keeps the
    // person's fields and takes the rest, and the newer version, from it.
    CompanyProfile newer = profileForEdit();
    newer.version = 5;
    newer.description = "New description";
    const CompanyProfileEdit rebased = edit.rebased(newer);
    EXPECT_EQ(rebased.original.version, 5);
    EXPECT_EQ(rebased.objective, " Sell bread ");
    EXPECT_EQ(rebased.businessType, "");
    EXPECT_EQ(rebased.description, "New description");
}

TEST(CompanyVersionTest, ProfileEditValidity)
{
    const auto withField = [](QString CompanyProfileEdit::*field, QString text) {
        CompanyProfileEdit edit = CompanyProfileEdit::of(profileForEdit());
        edit.*field = std::move(text);
        return edit.isValid();
    };
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_TRUE(withField(&CompanyProfileEdit::businessType, QString(200, 'x')));
    EXPECT_FALSE(withField(&CompanyProfileEdit::businessType, QString(201, 'x')));
    EXPECT_TRUE(withField(&CompanyProfileEdit::businessType, family.repeated(200)));
    EXPECT_TRUE(withField(&CompanyProfileEdit::description, QString(5000, 'x')));
    EXPECT_FALSE(withField(&CompanyProfileEdit::description, QString(5001, 'x')));
    EXPECT_FALSE(withField(&CompanyProfileEdit::objective, QString(2001, 'x')));
    EXPECT_FALSE(withField(&CompanyProfileEdit::targetCustomer, QString(1001, 'x')));
    EXPECT_TRUE(withField(&CompanyProfileEdit::timezone, "America/New_York"));
    EXPECT_TRUE(withField(&CompanyProfileEdit::timezone, ""));
    EXPECT_FALSE(withField(&CompanyProfileEdit::timezone, "Mars/Olympus"));
    EXPECT_FALSE(withField(&CompanyProfileEdit::timezone, QString(65, 'x')));
}

TEST(CompanyVersionTest, WriteAttemptKeysLiveUntilTheWriteIsAnswered)
{
    struct Case
    {
        std::optional<AppError> error;
        bool keeps;
    };
    const auto withStatus = [](qint64 status) {
        return AppError(AppError::Kind::unknown, ErrorRecovery::retry(), std::nullopt, std::nullopt, status);
    };
    const Case cases[] = {
        {std::nullopt, false},
        {AppError(AppError::Kind::offline, ErrorRecovery::retry()), true},
        {withStatus(399), true},
        {withStatus(400), false},
        {withStatus(409), false},
        {withStatus(422), false},
        {withStatus(499), false},
        {withStatus(500), true},
        {withStatus(503), true},
        // A reply the caller rejected still answered the key.
        {withStatus(200), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error ? c.error->status.value_or(0) : -1);
        CompanyWriteAttempts attempts;
        const QString first = attempts.key("launch|3");
        EXPECT_EQ(first.size(), 36);
        EXPECT_EQ(first, first.toUpper());
        EXPECT_EQ(attempts.key("launch|3"), first);
        EXPECT_NE(attempts.key("launch|4"), first);
        attempts.finish("launch|3", c.error);
        EXPECT_EQ(attempts.key("launch|3") == first, c.keeps);
        EXPECT_TRUE(attempts.storedKey("launch|4"));
    }
}

} // namespace
