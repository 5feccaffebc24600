// The version and build number the build gives the application, as the
// platform sees them in the user agent.
#include "app/foundation/service/BuildInfo.h"
#include "app/foundation/service/APIClientFactory.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariant>

TEST(BuildInfo, TheUserAgentCarriesTheProjectVersionAndBuildNumber)
{
    QCoreApplication &app = *QCoreApplication::instance();
    const QString oldVersion = QCoreApplication::applicationVersion();
    const QVariant oldBuild = app.property("buildNumber");

    velko::BuildInfo::applyTo(app);
    const QString suffix = velko::APIClientFactory::userAgentSuffix();
    EXPECT_EQ(suffix,
              QStringLiteral("VelkoMac/%1 (%2)").arg(velko::BuildInfo::version(), velko::BuildInfo::buildNumber()));
    // A real version and a whole build number, not the "0" of an application that was given none.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^VelkoMac/\\d+\\.\\d+\\.\\d+ \\(\\d+\\)$")).match(suffix).hasMatch())
        << suffix.toStdString();
    EXPECT_NE(suffix, QStringLiteral("VelkoMac/0 (0)"));

    QCoreApplication::setApplicationVersion(oldVersion);
    app.setProperty("buildNumber", oldBuild);
}
