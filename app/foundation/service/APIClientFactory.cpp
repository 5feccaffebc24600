#include "app/foundation/service/APIClientFactory.h"

#include "sdk/core/LibraryConstants.h"
#include "sdk/core/QtHTTPTransport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QVariant>

namespace velko::APIClientFactory {

namespace {

QString orZero(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? *text : QStringLiteral("0");
}

} // namespace

QUrl baseURL()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains(QStringLiteral("VRAX_BASE_URL"))) {
        const QUrl url(env.value(QStringLiteral("VRAX_BASE_URL")), QUrl::StrictMode);
        // An address: a scheme and a host, not a word that happens to parse as a relative path.
        // The key travels with every request, so plain http only to this computer (a local
        // platform, the demo platform).
        const QString host = url.host().toLower();
        const bool loopback =
            host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
        const bool secure =
            url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && loopback);
        if (url.isValid() && secure && !host.isEmpty())
            return url;
    }
    return QUrl(QString::fromLatin1(vrax::defaultBaseURL));
}

QString userAgentSuffix(const std::optional<QString> &shortVersion, const std::optional<QString> &buildNumber)
{
    return QStringLiteral("VelkoMac/%1 (%2)").arg(orZero(shortVersion), orZero(buildNumber));
}

QString userAgentSuffix()
{
    std::optional<QString> version;
    std::optional<QString> build;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        version = QCoreApplication::applicationVersion();
        const QVariant number = app->property("buildNumber");
        if (number.typeId() == QMetaType::QString)
            build = number.toString();
    }
    return userAgentSuffix(version, build);
}

vrax::Configuration configuration(const QString &apiKey, const std::optional<QString> &workspaceId)
{
    vrax::Configuration c;
    c.apiKey = apiKey;
    c.baseURL = QUrl(QString::fromLatin1(vrax::defaultBaseURL));
    c.timeout = 60;
    c.maxRetries = 2;
    if (workspaceId)
        c.defaultHeaders.insert(QStringLiteral("X-Active-Tenant"), *workspaceId);
    c.baseURL = baseURL();
    c.userAgentSuffix = userAgentSuffix();
    c.sseTokenInQuery = false;
    return c;
}

std::shared_ptr<vrax::HTTPTransport> sharedSession()
{
    // Never destroyed: its network manager must not outlive the event loop's
    // teardown in a static destructor.
    static const auto *session = new std::shared_ptr<vrax::HTTPTransport>(std::make_shared<vrax::QtHTTPTransport>());
    return *session;
}

vrax::VRAXClient makeClient(const QString &apiKey, const std::optional<QString> &workspaceId,
                            std::shared_ptr<vrax::HTTPTransport> session)
{
    return vrax::VRAXClient(configuration(apiKey, workspaceId), session ? std::move(session) : sharedSession());
}

} // namespace velko::APIClientFactory
