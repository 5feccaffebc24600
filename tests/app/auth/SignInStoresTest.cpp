#include "app/auth/AIConsent.h"
#include "app/auth/Identity.h"
#include "app/auth/SignInPreferences.h"
#include "app/auth/StoredKeyPrefixes.h"
#include "app/platform/Preferences.h"
#include "app/platform/linux/PreferencesFile.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/async/SyncWait.h"
#include "tests/support/doubles/CredentialStoreDouble.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace velko;

namespace {

class SignInStoresTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    Preferences store{std::make_unique<PreferencesFile>(dir.filePath(QStringLiteral("prefs.json")))};
    UserDefaultsPreferences preferences{store};
};

TEST_F(SignInStoresTest, OpeningTheLastCompanyAutomaticallyIsTheDefault)
{
    EXPECT_TRUE(preferences.opensLastWorkspaceAutomatically());
    store.setValue(QStringLiteral("auth.opensLastWorkspaceAutomatically"), QStringLiteral("no"));
    EXPECT_TRUE(preferences.opensLastWorkspaceAutomatically());
    preferences.setOpensLastWorkspaceAutomatically(false);
    EXPECT_FALSE(preferences.opensLastWorkspaceAutomatically());
}

TEST_F(SignInStoresTest, PastedPrefixesAreStoredSortedAndReadAsASet)
{
    preferences.setPastedKeyPrefixes({QStringLiteral("zz"), QStringLiteral("aa"), QStringLiteral("mm")});
    EXPECT_EQ(store.stringListValue(QStringLiteral("auth.pastedKeyPrefixes")),
              (QStringList{QStringLiteral("aa"), QStringLiteral("mm"), QStringLiteral("zz")}));
    store.setValue(QStringLiteral("auth.pastedKeyPrefixes"), QStringList{QStringLiteral("x"), QStringLiteral("x")});
    EXPECT_EQ(preferences.pastedKeyPrefixes(), QSet<QString>{QStringLiteral("x")});
    store.setValue(QStringLiteral("auth.pastedKeyPrefixes"), QVariantList{QStringLiteral("x"), 3});
    EXPECT_TRUE(preferences.pastedKeyPrefixes().isEmpty());
    preferences.updatePastedKeyPrefixes([](QSet<QString> &set) { set.insert(QStringLiteral("new")); });
    EXPECT_EQ(preferences.pastedKeyPrefixes(), QSet<QString>{QStringLiteral("new")});

    // Values that must survive a restart of the application do.
    preferences.setLastTenantId(QStringLiteral("t1"));
    store.flush();
    Preferences reopened(std::make_unique<PreferencesFile>(dir.filePath(QStringLiteral("prefs.json"))));
    UserDefaultsPreferences again(reopened);
    EXPECT_EQ(again.lastTenantId(), QStringLiteral("t1"));
    EXPECT_EQ(again.pastedKeyPrefixes(), QSet<QString>{QStringLiteral("new")});
}

TEST_F(SignInStoresTest, StoredAppleNameIsTrimmedAndBlankReadsAsNone)
{
    preferences.setAppleFullName(QStringLiteral("  \n"));
    EXPECT_FALSE(preferences.storedAppleFullName());
    preferences.setAppleFullName(QStringLiteral(" Ada Lovelace\n"));
    EXPECT_EQ(preferences.storedAppleFullName(), QStringLiteral("Ada Lovelace"));
}

TEST_F(SignInStoresTest, ConsentScopesAndVersions)
{
    EXPECT_EQ(AIConsentScope::person(QStringLiteral("u1")).storageKey(), QStringLiteral("user:u1"));
    EXPECT_EQ(AIConsentScope::key(QStringLiteral("t1"), QStringLiteral("abc")).storageKey(),
              QStringLiteral("key:t1:abc"));
    EXPECT_EQ(AIConsentScope::key(QStringLiteral("t1"), std::nullopt).storageKey(), QStringLiteral("key:t1:unknown"));

    const QDateTime date(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    AIConsent v1(store, 1);
    const AIConsentScope person = AIConsentScope::person(QStringLiteral("u1"));
    const AIConsentScope key = AIConsentScope::key(QStringLiteral("t1"), QStringLiteral("abc"));
    EXPECT_TRUE(v1.status(person).isRequired());
    v1.save({1, date}, person);
    v1.save({3, date}, key);
    EXPECT_EQ(v1.status(person).granted, (AIConsentRecord{1, date}));
    EXPECT_TRUE(AIConsent(store, 2).status(person).isRequired());
    EXPECT_FALSE(AIConsent(store, 2).status(key).isRequired());

    // One JSON object of records, dates in seconds since 2001.
    const vrax::JSONValue stored = vrax::parseJSON(*store.bytesValue(QStringLiteral("privacy.aiConsent")));
    EXPECT_EQ(stored.objectValue()->size(), 2);
    EXPECT_DOUBLE_EQ(*(*stored[QStringLiteral("user:u1")])[QStringLiteral("date")]->doubleValue(), 762757567.89);

    v1.remove(person);
    EXPECT_TRUE(v1.status(person).isRequired());
    EXPECT_FALSE(v1.status(key).isRequired());
}

TEST_F(SignInStoresTest, DamagedConsentValueReadsAsNoRecordsAndIsReplaced)
{
    store.setValue(QStringLiteral("privacy.aiConsent"), QByteArray("{\"user:u1\":{\"version\":\"one\"}}"));
    AIConsent consent(store);
    const AIConsentScope person = AIConsentScope::person(QStringLiteral("u1"));
    EXPECT_FALSE(consent.store().record(person));
    consent.save({1, QDateTime::currentDateTimeUtc()}, AIConsentScope::person(QStringLiteral("u2")));
    const vrax::JSONValue stored = vrax::parseJSON(*store.bytesValue(QStringLiteral("privacy.aiConsent")));
    EXPECT_EQ(stored.objectValue()->keys(), QStringList{QStringLiteral("user:u2")});
}

TEST_F(SignInStoresTest, AConsentRecordBeyondItsRangeIsNoConsent)
{
    const char *const stored[] = {
        R"({"user:u1":{"version":4294967297,"date":762757567.89}})", // 2^32 + 1: would cut down to 1
        R"({"user:u1":{"version":-4294967295,"date":762757567.89}})",
        R"({"user:u1":{"version":1,"date":1e300}})",
        R"({"user:u1":{"version":1,"date":-1e17}})",
        R"({"user:u1":{"version":1,"date":1e400}})",
    };
    const AIConsentScope person = AIConsentScope::person(QStringLiteral("u1"));
    for (const char *value : stored) {
        SCOPED_TRACE(value);
        store.setValue(QStringLiteral("privacy.aiConsent"), QByteArray(value));
        AIConsent consent(store);
        EXPECT_FALSE(consent.store().record(person));
        EXPECT_TRUE(consent.status(person).isRequired());
    }

    // The edges of the range still read.
    store.setValue(QStringLiteral("privacy.aiConsent"),
                   QByteArray(R"({"user:u1":{"version":2147483647,"date":-63113904000}})"));
    const auto record = AIConsent(store).store().record(person);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, 2147483647);
    EXPECT_EQ(record->date, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST_F(SignInStoresTest, ConsentNoteNamesTheScope)
{
    Identity keyOnly;
    EXPECT_TRUE(AIConsent::scopeDescription(nullptr).contains(QStringLiteral("your account")));
    EXPECT_TRUE(AIConsent::scopeDescription(&keyOnly).contains(QStringLiteral("this key")));
    keyOnly.user = UserSummary{QStringLiteral("")};
    EXPECT_TRUE(AIConsent::scopeDescription(&keyOnly).contains(QStringLiteral("this key")));
}

TEST_F(SignInStoresTest, StoredKeyPrefixesCountWhatCannotBeRead)
{
    test::CredentialStoreDouble credentials;
    const CredentialSlot a = CredentialSlot::workspace(QStringLiteral("a"));
    const CredentialSlot b = CredentialSlot::workspace(QStringLiteral("b"));
    const CredentialSlot c = CredentialSlot::workspace(QStringLiteral("c"));
    const CredentialSlot empty = CredentialSlot::workspace(QStringLiteral("empty"));
    credentials.keys = {{a, QStringLiteral("vk_same_1")},
                        {b, QStringLiteral("vk_same_2")},
                        {c, QStringLiteral("vk_four_piece_key")},
                        {CredentialSlot::userSession(), QStringLiteral("vk_sess_x")}};
    const StoredKeyPrefixes found =
        vrax::syncWait(StoredKeyPrefixes::load(credentials, {a, b, c, empty, CredentialSlot::userSession()}));
    EXPECT_EQ(found.prefixes, (QSet<QString>{QStringLiteral("same"), QStringLiteral("sess")}));
    EXPECT_EQ(found.unavailableCount, 1);
    EXPECT_EQ(vrax::syncWait(StoredKeyPrefixes::load(credentials, {})), StoredKeyPrefixes{});
}

} // namespace
