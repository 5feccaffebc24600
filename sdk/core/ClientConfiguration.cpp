#include "sdk/core/ClientConfiguration.h"

#include "sdk/core/LibraryConstants.h"
#include "sdk/core/VRAXError.h"

#include <QtCore/QProcessEnvironment>

namespace vrax {

Configuration Configuration::fromEnvironment()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::optional<QString> key;
    if (env.contains(QStringLiteral("VRAX_API_KEY")))
        key = env.value(QStringLiteral("VRAX_API_KEY"));
    else if (env.contains(QStringLiteral("VELKO_API_KEY")))
        key = env.value(QStringLiteral("VELKO_API_KEY"));
    if (!key)
        throw VRAXError::configuration(QStringLiteral("VRAX_API_KEY is not set"));

    Configuration config;
    config.apiKey = *key;
    config.baseURL = QUrl(QString::fromLatin1(defaultBaseURL));
    if (env.contains(QStringLiteral("VRAX_BASE_URL"))) {
        const QUrl url(env.value(QStringLiteral("VRAX_BASE_URL")), QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            config.baseURL = url;
    }
    return config;
}

} // namespace vrax
