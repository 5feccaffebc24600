#pragma once

// Makes the service clients the application talks to the platform through,
// all with the same settings: the platform's address ("VRAX_BASE_URL" when it
// names a valid address), 60 seconds and 2 retries, the chosen workspace in
// "X-Active-Tenant", and the application's user-agent suffix. Holds nothing;
// reads the environment and the application's version on every call.
//
//   vrax::VRAXClient client = velko::APIClientFactory::makeClient(key, workspaceId);
//   vrax::VRAXClient anonymous = velko::APIClientFactory::makeClient("anonymous");

#include "sdk/core/HTTPTransport.h"
#include "sdk/core/VRAXClient.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

namespace velko {

namespace APIClientFactory {

// The environment's "VRAX_BASE_URL" when it parses as an https address (or an
// http one of this computer: 127.0.0.1, ::1, localhost), else the library's
// default origin.
QUrl baseURL();

// "VelkoMac/<version> (<build>)": the application's version
// (QCoreApplication::applicationVersion) and its build number (the
// application object's "buildNumber" property); "0" for either that is
// missing or empty.
QString userAgentSuffix();
QString userAgentSuffix(const std::optional<QString> &shortVersion, const std::optional<QString> &buildNumber);

// The configuration makeClient uses.
vrax::Configuration configuration(const QString &apiKey, const std::optional<QString> &workspaceId = std::nullopt);

// A client for `apiKey`, acting in `workspaceId` when given (an empty one is
// still sent). `session` null: the process's shared transport (main thread).
vrax::VRAXClient makeClient(const QString &apiKey, const std::optional<QString> &workspaceId = std::nullopt,
                            std::shared_ptr<vrax::HTTPTransport> session = nullptr);

// The one transport of the main thread's clients.
std::shared_ptr<vrax::HTTPTransport> sharedSession();

} // namespace APIClientFactory

} // namespace velko
