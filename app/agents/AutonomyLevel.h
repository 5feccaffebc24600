#pragma once

// An agent's autonomy level and its wire words "manual", "approve_risky"
// and "full_auto", with the names the approvals pane, the toolbar's autonomy
// menu and the change details of proposals show.

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

enum class AutonomyLevel { manual, approveRisky, fullAuto };

// Every level in declared order (the order pickers list them in).
inline QList<AutonomyLevel> allAutonomyLevels()
{
    return {AutonomyLevel::manual, AutonomyLevel::approveRisky, AutonomyLevel::fullAuto};
}

inline QString autonomyWireWord(AutonomyLevel level)
{
    switch (level) {
    case AutonomyLevel::manual:
        return QStringLiteral("manual");
    case AutonomyLevel::approveRisky:
        return QStringLiteral("approve_risky");
    case AutonomyLevel::fullAuto:
        break;
    }
    return QStringLiteral("full_auto");
}

// Exact, case-sensitive; anything else reads as no level.
inline std::optional<AutonomyLevel> autonomyLevelFromWire(const QString &word)
{
    if (word == u"manual")
        return AutonomyLevel::manual;
    if (word == u"approve_risky")
        return AutonomyLevel::approveRisky;
    if (word == u"full_auto")
        return AutonomyLevel::fullAuto;
    return std::nullopt;
}

inline QString autonomyDisplayName(AutonomyLevel level)
{
    switch (level) {
    case AutonomyLevel::manual:
        //: Autonomy level
        return QCoreApplication::translate("AutonomyLevel", "Ask Before Every Action");
    case AutonomyLevel::approveRisky:
        //: Autonomy level
        return QCoreApplication::translate("AutonomyLevel", "Ask Before Risky Actions");
    case AutonomyLevel::fullAuto:
        break;
    }
    //: Existing full autonomy mode
    return QCoreApplication::translate("AutonomyLevel", "Automatic");
}

// The shorter title of the toolbar's autonomy menu.
inline QString autonomyToolbarTitle(AutonomyLevel level)
{
    switch (level) {
    case AutonomyLevel::manual:
        //: Autonomy level on the toolbar: every action asks first (full name: Ask Before Every Action)
        return QCoreApplication::translate("AutonomyLevel", "Ask: Every Action");
    case AutonomyLevel::approveRisky:
        //: Autonomy level on the toolbar: risky actions ask first (full name: Ask Before Risky Actions)
        return QCoreApplication::translate("AutonomyLevel", "Ask: Risky Actions");
    case AutonomyLevel::fullAuto:
        break;
    }
    //: Existing full autonomy mode
    return QCoreApplication::translate("AutonomyLevel", "Automatic");
}

} // namespace velko
