#pragma once

// An agent's autonomy level and its wire words "manual", "approve_risky"
// and "full_auto".

#include <QtCore/QString>

#include <optional>

namespace velko {

enum class AutonomyLevel { manual, approveRisky, fullAuto };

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

} // namespace velko
