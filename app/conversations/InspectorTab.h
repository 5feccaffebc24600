#pragma once

// The tabs of a conversation's inspector panel; the main window keeps the
// chosen one ("inspector.tab") and hands it to the panel.

#include <QtCore/QString>

#include <optional>

namespace velko {

enum class InspectorTab { activity, agents, files };

// The stored value of a tab ("activity", "agents", "files"), and back.
inline QString inspectorTabValue(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::agents:
        return QStringLiteral("agents");
    case InspectorTab::files:
        return QStringLiteral("files");
    case InspectorTab::activity:
        break;
    }
    return QStringLiteral("activity");
}

inline std::optional<InspectorTab> inspectorTabFromValue(const QString &value)
{
    if (value == QLatin1String("activity"))
        return InspectorTab::activity;
    if (value == QLatin1String("agents"))
        return InspectorTab::agents;
    if (value == QLatin1String("files"))
        return InspectorTab::files;
    return std::nullopt;
}

} // namespace velko
