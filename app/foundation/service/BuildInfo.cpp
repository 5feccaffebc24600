#include "app/foundation/service/BuildInfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>

// Given by the build for this file alone, so a new build number recompiles
// nothing else.
#ifndef VELKO_VERSION
#define VELKO_VERSION "0"
#endif
#ifndef VELKO_BUILD_NUMBER
#define VELKO_BUILD_NUMBER "0"
#endif

namespace velko::BuildInfo {

QString version()
{
    return QStringLiteral(VELKO_VERSION);
}

QString buildNumber()
{
    return QStringLiteral(VELKO_BUILD_NUMBER);
}

void applyTo(QCoreApplication &app)
{
    QCoreApplication::setApplicationVersion(version());
    app.setProperty("buildNumber", buildNumber());
}

} // namespace velko::BuildInfo
