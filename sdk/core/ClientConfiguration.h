#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace vrax {

// Everything a client needs to reach the platform. A client copies it when
// it is made. The API key is a secret: nothing here prints it.
struct Configuration
{
    QString apiKey;
    QUrl baseURL;
    double timeout = 60;                    // seconds per request
    qint64 maxRetries = 2;                  // repeats after the first attempt
    QMap<QString, QString> defaultHeaders;  // sent with every request
    std::optional<QString> userAgentSuffix; // appended to the user agent
    bool sseTokenInQuery = false;           // event streams also carry ?token=<key>

    // Reads VRAX_API_KEY (else VELKO_API_KEY) and VRAX_BASE_URL. Throws
    // VRAXError (configuration) when neither key variable is set; a variable
    // that is set but empty gives an empty key.
    static Configuration fromEnvironment();
};

} // namespace vrax
