#pragma once

// A mission as the activity inspector, its menus and the transcript's mission
// cards show it: made once from the platform's record; only the objectives and
// the two action flags change while it is shown.

#include "app/conversations/MissionStatusValue.h"
#include "app/foundation/LoadState.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
struct Mission;
}

namespace velko {

class MissionItem
{
public:
    // How a finished mission ended: one wire word each, any other kept.
    class Outcome
    {
    public:
        enum class Kind { success, partial, failed, aborted, other };

        Outcome(Kind kind = Kind::success) : m_kind(kind) { }
        static Outcome other(QString text) { return Outcome(Kind::other, std::move(text)); }
        static Outcome fromWire(const QString &text);

        Kind kind() const { return m_kind; }
        const QString &otherText() const { return m_text; }

        friend bool operator==(const Outcome &a, const Outcome &b)
        {
            return a.m_kind == b.m_kind && a.m_text == b.m_text;
        }

    private:
        Outcome(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) { }
        Kind m_kind;
        QString m_text;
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
