#pragma once

// The after-action review of a finished mission: its phases, how each
// objective ended, what failed and why, and the lessons drawn. The reply of
// "/api/v1/missions/{id}/aar"; only read, never sent. Vocabulary words
// (outcome, phase, final status, category) are kept as the texts received.

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

struct MissionReview
{
    struct Phase
    {
        QString rawPhase;
        qint64 durationMs = 0;
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    struct ObjectiveOutcome
    {
        QString objectiveId;
        QString finalStatus;
        qint64 strikesUsed = 0;
        std::optional<QString> abortReason;
        std::optional<qint64> durationMs;
        std::optional<double> costUsd;
        bool verified = false;
        friend bool operator==(const ObjectiveOutcome &, const ObjectiveOutcome &) = default;
    };

    struct RootCause
    {
        QString objectiveId;
        QString rawCategory;
        QString details;
        std::optional<QString> code;
        friend bool operator==(const RootCause &, const RootCause &) = default;
    };

    struct FailureAnalysis
    {
        QList<QString> failedObjectiveIds;
        QList<RootCause> rootCauses;
        friend bool operator==(const FailureAnalysis &, const FailureAnalysis &) = default;
    };

    struct Lesson
    {
        QString pattern;
        QString recommendation;
        friend bool operator==(const Lesson &, const Lesson &) = default;
    };

    QString missionId;
    QString rawOutcome;
    std::optional<QString> createdAt; // the text received, whatever its form
    QList<Phase> phases;
    QList<ObjectiveOutcome> objectiveOutcomes;
    std::optional<FailureAnalysis> failureAnalysis;
    QList<Lesson> lessons;

    friend bool operator==(const MissionReview &, const MissionReview &) = default;
};

// For the record codec and the typed request helper; throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, MissionReview &out);
void decodeJSON(const vrax::JSONValue &json, MissionReview::Phase &out);
void decodeJSON(const vrax::JSONValue &json, MissionReview::ObjectiveOutcome &out);
void decodeJSON(const vrax::JSONValue &json, MissionReview::RootCause &out);
void decodeJSON(const vrax::JSONValue &json, MissionReview::FailureAnalysis &out);
void decodeJSON(const vrax::JSONValue &json, MissionReview::Lesson &out);
vrax::JSONValue encodeJSON(const MissionReview::Phase &value);
vrax::JSONValue encodeJSON(const MissionReview::ObjectiveOutcome &value);
vrax::JSONValue encodeJSON(const MissionReview::RootCause &value);
vrax::JSONValue encodeJSON(const MissionReview::FailureAnalysis &value);
vrax::JSONValue encodeJSON(const MissionReview::Lesson &value);
size_t qHash(const MissionReview::Phase &value, size_t seed = 0);
size_t qHash(const MissionReview::ObjectiveOutcome &value, size_t seed = 0);
size_t qHash(const MissionReview::RootCause &value, size_t seed = 0);
size_t qHash(const MissionReview::FailureAnalysis &value, size_t seed = 0);
size_t qHash(const MissionReview::Lesson &value, size_t seed = 0);

} // namespace velko
