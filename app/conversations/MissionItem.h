#pragma once

// A mission as the activity inspector, its menus and the transcript's mission
// cards show it: made once from the platform's record; only the objectives and
// the two action flags change while it is shown.

#include "app/conversations/MissionStatusValue.h"
#include "app/foundation/service/LoadState.h"

#include "app/foundation/text/WireWord.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
struct Mission;
}

namespace velko {

enum class MissionOutcomeKind { success, partial, failed, aborted, other };

class MissionItem
{
public:
    // How a finished mission ended: one wire word each, any other kept.
    class Outcome : public WireWord<Outcome, MissionOutcomeKind, MissionOutcomeKind::success>
    {
    public:
        using WireWord::WireWord;
        static Outcome fromWire(const QString &text);
    };

    struct Objective
    {
        QString id;
        QString title;

        friend bool operator==(const Objective &, const Objective &) = default;
    };

    explicit MissionItem(const vrax::Mission &mission);

    QString id;
    QString goal;
    MissionStatusValue status;
    std::optional<Outcome> outcome;
    std::optional<QString> resultSummary;
    std::optional<QDateTime> createdAt;
    // Loaded on demand by the row's owner.
    LoadState<QList<Objective>> objectives = LoadState<QList<Objective>>::idle();
    // The authorisation was accepted but no run started: waiting for a slot.
    bool waitingForSlot = false;
    // A pause was accepted and the mission has not reached `paused` yet.
    bool isPausing = false;
};

size_t qHash(const MissionItem::Outcome &outcome, size_t seed = 0) noexcept;
size_t qHash(const MissionItem::Objective &objective, size_t seed = 0) noexcept;

} // namespace velko
