#pragma once

// What pausing the company stops and what keeps working: from the pause
// preview, or from the reply to a pause.

#include "sdk/core/JSONValue.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace velko {

// The codes the client words itself; any other code shows the item's text.
enum class PauseScopeCode { agentSchedules, missionSchedules, automatedRuns, inFlightRuns, personChat, editing };

struct PauseScopeItem
{
    QString rawCode;
    bool stops = true; // false: it keeps working
    std::optional<qint64> count;
    QString text; // the platform's own wording; empty when it sent none

    const QString &id() const { return rawCode; }
    std::optional<PauseScopeCode> code() const;

    // One element of "items"; never fails: an element that is not an object
    // or has no text "code" yields none.
    static std::optional<PauseScopeItem> fromJSON(const vrax::JSONValue &value);

    friend bool operator==(const PauseScopeItem &, const PauseScopeItem &) = default;
};

struct CompanyPauseScope
{
    QUuid id; // fresh for every decode: two decodes are never equal
    QList<PauseScopeItem> items;
    qint64 schedulesHeld = 0;
    qint64 missionSchedulesHeld = 0;
    qint64 runsCancelled = 0;

    // The "Stops" and "Keeps working" groups, each in the order of `items`.
    QList<PauseScopeItem> stoppedItems() const;
    QList<PauseScopeItem> keptItems() const;

    // A pause scope object; none only when the value is not an object.
    // Broken counts, lists and items inside it take their defaults.
    static std::optional<CompanyPauseScope> fromJSON(const vrax::JSONValue &value);

    friend bool operator==(const CompanyPauseScope &, const CompanyPauseScope &) = default;
};

} // namespace velko
