#pragma once

// The application's version and build number, fixed when it is built, and
// where the rest of the program reads them: the application object's version
// and its "buildNumber" property (the user agent is made from both).

#include <QtCore/QString>

class QCoreApplication;

namespace velko::BuildInfo {

// The project's version, "major.minor.patch".
QString version();
// The build option VELKO_BUILD_NUMBER, else the number of commits of the
// checkout it was built from, else "0".
QString buildNumber();
// Gives the application object both.
void applyTo(QCoreApplication &app);

} // namespace velko::BuildInfo
