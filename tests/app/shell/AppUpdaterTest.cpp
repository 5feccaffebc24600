// The updater reads a feed only when its signature holds, refuses a replayed
// older feed or an expired one, and only tells the person.
#include "app/shell/AppUpdater.h"

#include "app/platform/Preferences.h"
#include "app/views/shell/AppCommands.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

#include <openssl/evp.h>

using velko::AppUpdater;
using velko::PublishedUpdate;
using velko::UpdateConfiguration;
using velko::UpdateFeed;
using Availability = UpdateConfiguration::Availability;

namespace {

// An Ed25519 key pair made for the test.
struct FeedSigner
{
    FeedSigner()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~FeedSigner() { EVP_PKEY_free(key); }

    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &size);
        return raw;
    }
    QByteArray sign(const QByteArray &bytes) const
    {
        QByteArray signature(64, '\0');
        size_t size = 64;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }

    EVP_PKEY *key = nullptr;
};

QByteArray feed(const QByteArray &version, const QByteArray &published, const QByteArray &expires)
{
    return R"({"version":")" + version + R"(","build":"415","published_at":")" + published + R"(","expires_at":")"
           + expires + R"(","notes_url":"https://velko.example/notes"})";
}

vrax::Task<QByteArray> servedDocument(QByteArray bytes)
{
    co_return bytes;
}

const QDateTime feedNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

TEST(UpdateConfiguration, OnlyAnHttpsFeedWithAHostAndA32ByteKeyIsReady)
{
    const QString key32 = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    const struct
    {
        const char *address;
        QString key;
        Availability expected;
    } cases[] = {
        {"https://updates.velko.example/feed.json", key32, Availability::ready},
        {"http://updates.velko.example/feed.json", key32, Availability::notConfigured},
        {"https:///feed.json", key32, Availability::notConfigured},
        {"", key32, Availability::notConfigured},
        {"https://u.example/f", QString::fromLatin1(QByteArray(31, 'k').toBase64()), Availability::notConfigured},
        {"https://u.example/f", QString::fromLatin1(QByteArray(33, 'k').toBase64()), Availability::notConfigured},
        {"https://u.example/f", key32 + QStringLiteral("\n"), Availability::notConfigured},
        {"https://u.example/f", QString(), Availability::notConfigured},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdateConfiguration::availability(QString::fromLatin1(c.address), c.key), c.expected)
            << c.address << " " << c.key.toStdString();
}

TEST(UpdateFeed, AFeedIsReadOnlyWithItsSignatureAndNeitherOlderNorExpired)
{
    const FeedSigner signer;
    const FeedSigner stranger;
    const QByteArray good = feed("1.4.0", "2026-03-01T10:00:00Z", "2026-04-01T10:00:00Z");
    const QDateTime lastAccepted = QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC);

    const auto read = UpdateFeed::read(good, signer.sign(good), signer.publicKey(), lastAccepted, feedNow);
    ASSERT_TRUE(std::holds_alternative<PublishedUpdate>(read));
    EXPECT_EQ(std::get<PublishedUpdate>(read).version, "1.4.0");
    EXPECT_EQ(std::get<PublishedUpdate>(read).notesURL, QUrl("https://velko.example/notes"));

    QByteArray altered = good;
    altered.replace("1.4.0", "9.4.0");
    const QByteArray older = feed("1.3.0", "2026-01-01T10:00:00Z", "2026-04-01T10:00:00Z");
    const QByteArray expired = feed("1.4.0", "2026-03-01T10:00:00Z", "2026-03-05T10:00:00Z");
    const QByteArray notJSON = "version 1.4.0";
    const struct
    {
        const char *name;
        QByteArray bytes;
        QByteArray signature;
        UpdateFeed::Refusal refusal;
    } refused[] = {
        {"signed by another key", good, stranger.sign(good), UpdateFeed::Refusal::badSignature},
        {"changed after signing", altered, signer.sign(good), UpdateFeed::Refusal::badSignature},
        {"a signature cut short", good, signer.sign(good).left(63), UpdateFeed::Refusal::badSignature},
        {"older than the last accepted", older, signer.sign(older), UpdateFeed::Refusal::older},
        {"past its expiry", expired, signer.sign(expired), UpdateFeed::Refusal::expired},
        {"signed but not a feed", notJSON, signer.sign(notJSON), UpdateFeed::Refusal::unreadable},
    };
    for (const auto &c : refused) {
        const auto result = UpdateFeed::read(c.bytes, c.signature, signer.publicKey(), lastAccepted, feedNow);
        ASSERT_TRUE(std::holds_alternative<UpdateFeed::Refusal>(result)) << c.name;
        EXPECT_EQ(std::get<UpdateFeed::Refusal>(result), c.refusal) << c.name;
    }
}

TEST(AppUpdater, ACheckTellsOfANewerVersionAndRefusesTheSameFeedReplayedLater)
{
    const FeedSigner signer;
    velko::Preferences preferences(std::make_unique<velko::test::PreferencesStorageDouble>());
    const QByteArray newer = feed("1.4.0", "2026-03-01T10:00:00Z", "2099-04-01T10:00:00Z");
    const QByteArray replayed = feed("1.3.0", "2026-01-01T10:00:00Z", "2099-04-01T10:00:00Z");
    auto served = std::make_shared<QByteArray>(newer);
    QList<QUrl> fetched;
    const AppUpdater::Fetch fetch = [served, signer = &signer, &fetched](QUrl url) {
        fetched.append(url);
        return servedDocument(url.path().endsWith(QLatin1String(".sig")) ? signer->sign(*served) : *served);
    };
    const UpdateConfiguration configuration{QStringLiteral("https://updates.velko.example/feed.json"),
                                            QString::fromLatin1(signer.publicKey().toBase64())};
    auto updater = velko::makeModel<AppUpdater>(configuration, QStringLiteral("1.3.2"), QString(), &preferences, fetch);
    EXPECT_EQ(updater->versionLine(), "1.3.2 (?)");
    ASSERT_TRUE(updater->canCheck());
    QSignalSpy finished(updater.get(), &AppUpdater::checkFinished);
    updater->checkForUpdates();
    ASSERT_TRUE(velkotest::spinUntil([&] { return updater->lastCheck().has_value(); }, std::chrono::seconds(5)));
    // The end of the check is told once, after the updater holds its outcome.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(updater->canCheck());
    ASSERT_TRUE(updater->available());
    EXPECT_EQ(updater->available()->version, "1.4.0");
    EXPECT_EQ(fetched, (QList<QUrl>{QUrl("https://updates.velko.example/feed.json"),
                                    QUrl("https://updates.velko.example/feed.json.sig")}));

    *served = replayed;
    updater->checkForUpdates();
    EXPECT_TRUE(velkotest::spinUntil([&] { return updater->checkFailure().has_value(); }, std::chrono::seconds(5)));
    // What was known stays; the replay changed nothing.
    EXPECT_EQ(updater->available()->version, "1.4.0");
}

TEST(UpdateConfiguration, ThePreferencesMayNameTheFeedButOnlyAnHttpsOneIsUsed)
{
    velko::Preferences preferences(std::make_unique<velko::test::PreferencesStorageDouble>());
    const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    // Nothing stored: the built-in feed, here none.
    UpdateConfiguration stored = UpdateConfiguration::stored(&preferences, QString(), QString());
    EXPECT_EQ(UpdateConfiguration::availability(stored.feedAddress, stored.publicKey), Availability::notConfigured);
    EXPECT_EQ(UpdateConfiguration::stored(nullptr, QStringLiteral("https://a.example/f"), key).feedAddress,
              "https://a.example/f");

    preferences.setValue(QStringLiteral("updates.feedAddress"), QStringLiteral("https://updates.example/feed.json"));
    preferences.setValue(QStringLiteral("updates.publicKey"), key);
    stored = UpdateConfiguration::stored(&preferences, QStringLiteral("https://built.in/feed"), QString());
    EXPECT_EQ(stored.feedAddress, "https://updates.example/feed.json");
    EXPECT_EQ(stored.publicKey, key);
    EXPECT_EQ(UpdateConfiguration::availability(stored.feedAddress, stored.publicKey), Availability::ready);

    // A plain-http feed from the preferences is refused like any other.
    preferences.setValue(QStringLiteral("updates.feedAddress"), QStringLiteral("http://updates.example/feed.json"));
    stored = UpdateConfiguration::stored(&preferences, QString(), QString());
    EXPECT_EQ(UpdateConfiguration::availability(stored.feedAddress, stored.publicKey), Availability::notConfigured);
}

TEST(AppUpdater, WithoutAConfigurationNothingIsCheckedAndTheVersionLineReadsQuestionMarks)
{
    auto updater = velko::makeModel<AppUpdater>(UpdateConfiguration{}, QString(), QString(), nullptr,
                                                [](QUrl) -> vrax::Task<QByteArray> {
                                                    ADD_FAILURE() << "fetched without a configuration";
                                                    co_return QByteArray();
                                                });
    EXPECT_EQ(updater->availability(), Availability::notConfigured);
    EXPECT_EQ(updater->versionLine(), "? (?)");
    EXPECT_FALSE(updater->canCheck());
    updater->checkForUpdates();
    QCoreApplication::processEvents();
    EXPECT_FALSE(updater->lastCheck());
}

} // namespace

namespace {

// The Help menu of a main window tells of a newer version, however the
// check came about, and its alert offers the release notes; nothing is
// downloaded.
TEST(AppUpdaterMenu, ANewerVersionShowsInTheHelpMenuAndItsAlert)
{
    const FeedSigner signer;
    auto preferences = std::make_shared<velko::Preferences>(std::make_unique<velko::test::PreferencesStorageDouble>());
    const QByteArray newer = feed("9.0.0", "2026-03-01T10:00:00Z", "2099-04-01T10:00:00Z");
    QList<QUrl> fetched;
    const AppUpdater::Fetch fetch = [newer, signer = &signer, &fetched](QUrl url) {
        fetched.append(url);
        return servedDocument(url.path().endsWith(QLatin1String(".sig")) ? signer->sign(newer) : newer);
    };
    velko::AppModel::Platform platform;
    platform.credentials = std::make_shared<velko::test::CredentialStoreDouble>();
    platform.preferences = preferences;
    platform.appleCredentials = std::make_shared<velko::test::AppleCredentialStateProvidingDouble>();
    platform.notifications = std::make_shared<velko::test::NoDesktopNotifications>();
    const UpdateConfiguration configuration{QStringLiteral("https://updates.velko.example/feed.json"),
                                            QString::fromLatin1(signer.publicKey().toBase64())};
    platform.updater = velko::makeModel<AppUpdater>(configuration, QStringLiteral("1.0.0"), QStringLiteral("12"),
                                                    preferences.get(), fetch);
    platform.fileCache = []() { return std::shared_ptr<velko::FileByteCache>(); };
    platform.restoresAtStart = false;
    const auto model = velko::makeModel<velko::AppModel>(std::move(platform));

    QMainWindow window;
    auto *commands = new velko::AppCommands(model.get(), &window, {});
    window.setMenuBar(commands->menuBar());
    window.show();
    EXPECT_FALSE(commands->item(QStringLiteral("updateAvailable"))->isVisible());

    // An automatic check: no alert, the menu offers the news.
    model->updater()->checkForUpdates();
    ASSERT_TRUE(
        velkotest::spinUntil([&] { return model->updater()->available().has_value(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(velkotest::spinUntil([&] { return commands->item(QStringLiteral("updateAvailable"))->isVisible(); },
                                     std::chrono::seconds(5)));
    EXPECT_EQ(commands->updateAlert(), nullptr);
    EXPECT_EQ(commands->item(QStringLiteral("updateAvailable"))->text(), "Velko 9.0.0 Is Available");

    commands->item(QStringLiteral("updateAvailable"))->trigger();
    ASSERT_NE(commands->updateAlert(), nullptr);
    EXPECT_EQ(commands->updateAlert()->text(), "Velko 9.0.0 Is Available");
    EXPECT_EQ(commands->updateAlert()->informativeText(),
              "You have 1.0.0 (12). Install the new version with your system's package manager.");
    QStringList buttons;
    for (const QAbstractButton *button : commands->updateAlert()->buttons())
        buttons.append(button->text());
    EXPECT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons.contains("Release Notes"));
    // Only the feed and its signature were read.
    EXPECT_EQ(fetched.size(), 2);
}

} // namespace
