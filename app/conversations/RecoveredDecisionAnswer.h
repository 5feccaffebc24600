#pragma once

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace velko {

// An answer the person typed to a run's question, kept in the transcript when
// sending it failed or its result stayed unknown, so the words are not lost.
struct RecoveredDecisionAnswer
{
    QUuid id;
    QString text;

    friend bool operator==(const RecoveredDecisionAnswer &, const RecoveredDecisionAnswer &) = default;
};

} // namespace velko
