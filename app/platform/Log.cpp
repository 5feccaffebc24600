#include "app/platform/Log.h"

namespace velko::Log {

Q_LOGGING_CATEGORY(notifications, "ai.velko.mac.notifications")
Q_LOGGING_CATEGORY(streams, "ai.velko.mac.streams")
Q_LOGGING_CATEGORY(agents, "ai.velko.mac.agents")
Q_LOGGING_CATEGORY(files, "ai.velko.mac.files")
Q_LOGGING_CATEGORY(settings, "ai.velko.mac.settings")
Q_LOGGING_CATEGORY(tasks, "ai.velko.mac.tasks")
Q_LOGGING_CATEGORY(preferences, "ai.velko.mac.preferences")
Q_LOGGING_CATEGORY(auth, "ai.velko.mac.auth")

} // namespace velko::Log
