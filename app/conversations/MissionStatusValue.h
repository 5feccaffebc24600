#pragma once

#include "app/foundation/text/WireWord.h"

#include <QtCore/QString>

#include <cstddef>

namespace velko {

enum class MissionStatusValueKind {
    draft,
    planning,
    awaitingAuthorization,
    executing,
    paused,
    verifying,
    completed,
    failed,
    aborted,
    other,
};

// Where a mission stands in its lifecycle, in the platform's words. Each named
// case comes from one wire word compared whole and case-sensitively; any other
// word is kept as `other` with the text received.
class MissionStatusValue : public WireWord<MissionStatusValue, MissionStatusValueKind, MissionStatusValueKind::draft>
{
public:
    using WireWord::WireWord;
    // Never fails.
    static MissionStatusValue fromWire(const QString &text);
};

size_t qHash(const MissionStatusValue &status, size_t seed = 0) noexcept;

} // namespace velko
