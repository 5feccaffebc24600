#include "app/shell/AppUpdater.h"

#include "app/foundation/service/APIClientFactory.h"
#include "app/platform/Log.h"
#include "app/platform/Preferences.h"

#include "sdk/core/Formats.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QVersionNumber>

#include <openssl/evp.h>

#include <memory>

namespace velko {

namespace {

const QString checksAutomaticallyKey = QStringLiteral("updates.checksAutomatically");
const QString installsAutomaticallyKey = QStringLiteral("updates.installsAutomatically");
const QString lastAcceptedKey = QStringLiteral("updates.lastAcceptedFeed");
const QString lastCheckKey = QStringLiteral("updates.lastCheck");
// Where a build without a feed of its own learns of new versions: an https
// address and the feed's public key, set in the preferences file.
const QString feedAddressKey = QStringLiteral("updates.feedAddress");
const QString publicKeyKey = QStringLiteral("updates.publicKey");

bool isStandardBase64(const QString &text)
{
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    const qsizetype padding = text.endsWith(QLatin1String("==")) ? 2 : text.endsWith(u'=') ? 1 : 0;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        const QChar c = text.at(i);
        const bool ok =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QByteArray> decodedKey(const QString &publicKey)
{
    if (!isStandardBase64(publicKey))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QString> feedText(const vrax::JSONObject &feed, const char *key)
{
    const vrax::JSONValue *value = feed.find(QString::fromLatin1(key));
    return value ? value->stringValue() : std::nullopt;
}

vrax::Task<QByteArray> fetchWithSession(QUrl url)
{
    vrax::URLRequest request;
    request.url = std::move(url);
    request.timeout = 30;
    const std::shared_ptr<vrax::HTTPTransport> session = APIClientFactory::sharedSession();
    auto performing = session->perform(request);
    const vrax::HTTPResponse response = co_await std::move(performing);
    if (!vrax::isSuccessStatus(response.status))
        throw std::runtime_error("the update feed answered with an error status");
    co_return response.body;
}

} // namespace

UpdateConfiguration::Availability UpdateConfiguration::availability(const QString &feedAddress,
                                                                    const QString &publicKey)
{
    const QUrl url(feedAddress, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return Availability::notConfigured;
    return decodedKey(publicKey) ? Availability::ready : Availability::notConfigured;
}

bool UpdateFeed::verify(const QByteArray &bytes, const QByteArray &signature, const QByteArray &publicKey)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()), 32),
        &EVP_PKEY_free);
    if (!key)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(bytes.constData()),
                            size_t(bytes.size()))
           == 1;
}

std::variant<PublishedUpdate, UpdateFeed::Refusal>
UpdateFeed::read(const QByteArray &bytes, const QByteArray &signature, const QByteArray &publicKey,
                 const std::optional<QDateTime> &lastAccepted, const QDateTime &now)
{
    // Nothing of the feed is read before its signature holds.
    if (!verify(bytes, signature, publicKey))
        return Refusal::badSignature;
    vrax::JSONValue document;
    try {
        document = vrax::parseJSON(bytes);
    } catch (...) {
        return Refusal::unreadable;
    }
    if (document.kind() != vrax::JSONValue::Kind::Object)
        return Refusal::unreadable;
    const vrax::JSONObject &feed = document.asObject();
    const auto version = feedText(feed, "version");
    const auto published = feedText(feed, "published_at");
    const auto publishedAt = published ? vrax::parseTimestamp(*published) : std::nullopt;
    if (!version || QVersionNumber::fromString(*version).isNull() || !publishedAt)
        return Refusal::unreadable;
    PublishedUpdate update;
    update.version = *version;
    update.build = feedText(feed, "build").value_or(QString());
    update.publishedAt = *publishedAt;
    if (const auto expires = feedText(feed, "expires_at")) {
        update.expiresAt = vrax::parseTimestamp(*expires);
        if (!update.expiresAt)
            return Refusal::unreadable;
    }
    if (const auto notes = feedText(feed, "notes_url")) {
        const QUrl url(*notes, QUrl::StrictMode);
        if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            update.notesURL = url;
    }
    // A replayed older feed would hide a newer release from the person.
    if (lastAccepted && update.publishedAt < *lastAccepted)
        return Refusal::older;
    if (update.expiresAt && *update.expiresAt <= now)
        return Refusal::expired;
    return update;
}

AppUpdater::AppUpdater(UpdateConfiguration configuration, QString version, QString build, Preferences *preferences,
                       Fetch fetch)
    : m_configuration(std::move(configuration)),
      m_availability(UpdateConfiguration::availability(m_configuration.feedAddress, m_configuration.publicKey)),
      m_version(version), m_preferences(preferences), m_fetch(fetch ? std::move(fetch) : Fetch(&fetchWithSession))
{
    m_versionLine = (version.isEmpty() ? QStringLiteral("?") : version) + QStringLiteral(" (")
                    + (build.isEmpty() ? QStringLiteral("?") : build) + QStringLiteral(")");
    if (m_availability != UpdateConfiguration::Availability::ready || !m_preferences)
        return;
    m_checksAutomatically = m_preferences->boolValue(checksAutomaticallyKey).value_or(true);
    m_installsAutomatically = m_preferences->boolValue(installsAutomaticallyKey).value_or(false);
    m_lastCheck = m_preferences->dateValue(lastCheckKey);
}

AppUpdater::~AppUpdater() = default;

void AppUpdater::setChecksAutomatically(bool value)
{
    if (!setIfChanged(m_checksAutomatically, value))
        return;
    if (m_availability == UpdateConfiguration::Availability::ready && m_preferences)
        m_preferences->setValue(checksAutomaticallyKey, value);
}

void AppUpdater::setInstallsAutomatically(bool value)
{
    if (!setIfChanged(m_installsAutomatically, value))
        return;
    if (m_availability == UpdateConfiguration::Availability::ready && m_preferences)
        m_preferences->setValue(installsAutomaticallyKey, value);
}

void AppUpdater::checkForUpdates()
{
    if (!canCheck())
        return;
    m_check = spawnWeak(this, &AppUpdater::checkTask);
    notifyChanged();
}

bool AppUpdater::isNewer(const QString &candidate, const QString &current)
{
    const QVersionNumber a = QVersionNumber::fromString(candidate);
    const QVersionNumber b = QVersionNumber::fromString(current);
    return !a.isNull() && (b.isNull() || QVersionNumber::compare(a, b) > 0);
}

vrax::Task<> AppUpdater::checkTask(WeakModel<AppUpdater> self)
{
    Fetch fetch;
    QUrl feedURL;
    if (auto model = self.lock()) {
        fetch = model->m_fetch;
        feedURL = QUrl(model->m_configuration.feedAddress);
    }
    if (!fetch)
        co_return;
    QUrl signatureURL = feedURL;
    signatureURL.setPath(feedURL.path() + QStringLiteral(".sig"));

    std::optional<QByteArray> feed;
    std::optional<QByteArray> signature;
    try {
        auto fetchingFeed = fetch(feedURL);
        feed = co_await std::move(fetchingFeed);
        auto fetchingSignature = fetch(signatureURL);
        signature = co_await std::move(fetchingSignature);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
    }

    if (auto model = self.lock())
        model->finishCheck(feed, signature);
}

void AppUpdater::finishCheck(const std::optional<QByteArray> &feed, const std::optional<QByteArray> &signature)
{
    {
        ChangeBatch batch(this);
        // The check ends with this batch: canCheck() holds again.
        notifyChanged();
        recordCheck(feed, signature);
    }
    emit checkFinished();
}

void AppUpdater::recordCheck(const std::optional<QByteArray> &feed, const std::optional<QByteArray> &signature)
{
    const QDateTime now = vrax::Clock::current().wallNow();
    if (!feed || !signature) {
        qCInfo(Log::settings()) << "Update check failed: the feed could not be fetched";
        //: Updates section: the update feed could not be reached.
        setIfChanged(m_checkFailure, std::optional(tr("Couldn't reach the update server.")));
        return;
    }
    const QByteArray key = *decodedKey(m_configuration.publicKey);
    const std::optional<QDateTime> lastAccepted =
        m_preferences ? m_preferences->dateValue(lastAcceptedKey) : std::nullopt;
    const auto result = UpdateFeed::read(*feed, *signature, key, lastAccepted, now);
    setIfChanged(m_lastCheck, std::optional(now));
    if (m_preferences)
        m_preferences->setValue(lastCheckKey, now);
    if (const auto *refusal = std::get_if<UpdateFeed::Refusal>(&result)) {
        qCInfo(Log::settings()) << "Update feed refused:" << int(*refusal);
        //: Updates section: the update feed failed its checks (signature, age or expiry).
        setIfChanged(m_checkFailure, std::optional(tr("The update information could not be trusted.")));
        return;
    }
    const PublishedUpdate update = std::get<PublishedUpdate>(result);
    if (m_preferences)
        m_preferences->setValue(lastAcceptedKey, update.publishedAt);
    setIfChanged(m_checkFailure, std::optional<QString>());
    setIfChanged(m_available,
                 isNewer(update.version, m_version) ? std::optional(update) : std::optional<PublishedUpdate>());
}

UpdateConfiguration UpdateConfiguration::stored(const Preferences *preferences, const QString &builtInFeedAddress,
                                                const QString &builtInPublicKey)
{
    UpdateConfiguration configuration{builtInFeedAddress, builtInPublicKey};
    if (!preferences)
        return configuration;
    const std::optional<QString> feed = preferences->stringValue(feedAddressKey);
    const std::optional<QString> key = preferences->stringValue(publicKeyKey);
    if (feed && !feed->isEmpty())
        configuration.feedAddress = *feed;
    if (key && !key->isEmpty())
        configuration.publicKey = *key;
    return configuration;
}

} // namespace velko
