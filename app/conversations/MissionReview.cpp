#include "app/conversations/MissionReview.h"

#include "sdk/core/RecordTable.h"

namespace velko {

namespace {

using namespace vrax::codec;
using Phase = MissionReview::Phase;
using ObjectiveOutcome = MissionReview::ObjectiveOutcome;
using RootCause = MissionReview::RootCause;
using FailureAnalysis = MissionReview::FailureAnalysis;
using Lesson = MissionReview::Lesson;

template <class T>
constexpr const TypeCodec *optionalOf = &Codec<std::optional<T>>::value;
template <class T>
constexpr const TypeCodec *plain = &Codec<T>::value;

constexpr FieldSpec phaseFields[] = {
    {u"phase", Required, &member<&Phase::rawPhase>, plain<QString>},
    {u"duration_ms", Required, &member<&Phase::durationMs>, plain<qint64>},
};
constexpr RecordSpec phaseSpec{"MissionReview.Phase", phaseFields, std::size(phaseFields), nullptr};

constexpr FieldSpec objectiveFields[] = {
    {u"objective_id", Required, &member<&ObjectiveOutcome::objectiveId>, plain<QString>},
    {u"final_status", Required, &member<&ObjectiveOutcome::finalStatus>, plain<QString>},
    {u"strikes_used", Required, &member<&ObjectiveOutcome::strikesUsed>, plain<qint64>},
    {u"abort_reason", Optional, &member<&ObjectiveOutcome::abortReason>, optionalOf<QString>},
    {u"duration_ms", Optional, &member<&ObjectiveOutcome::durationMs>, optionalOf<qint64>},
    {u"cost_usd", Optional, &member<&ObjectiveOutcome::costUsd>, optionalOf<double>},
    {u"verified", Required, &member<&ObjectiveOutcome::verified>, plain<bool>},
};
constexpr RecordSpec objectiveSpec{"MissionReview.ObjectiveOutcome", objectiveFields, std::size(objectiveFields),
                                   nullptr};

constexpr FieldSpec causeFields[] = {
    {u"objective_id", Required, &member<&RootCause::objectiveId>, plain<QString>},
    {u"category", Required, &member<&RootCause::rawCategory>, plain<QString>},
    {u"details", Required, &member<&RootCause::details>, plain<QString>},
    {u"code", Optional, &member<&RootCause::code>, optionalOf<QString>},
};
constexpr RecordSpec causeSpec{"MissionReview.RootCause", causeFields, std::size(causeFields), nullptr};

constexpr FieldSpec analysisFields[] = {
    {u"failed_objective_ids", Required, &member<&FailureAnalysis::failedObjectiveIds>, plain<QList<QString>>},
    {u"root_causes", Required, &member<&FailureAnalysis::rootCauses>, plain<QList<RootCause>>},
};
constexpr RecordSpec analysisSpec{"MissionReview.FailureAnalysis", analysisFields, std::size(analysisFields), nullptr};

constexpr FieldSpec lessonFields[] = {
    {u"pattern", Required, &member<&Lesson::pattern>, plain<QString>},
    {u"recommendation", Required, &member<&Lesson::recommendation>, plain<QString>},
};
constexpr RecordSpec lessonSpec{"MissionReview.Lesson", lessonFields, std::size(lessonFields), nullptr};

constexpr FieldSpec reviewFields[] = {
    {u"mission_id", Required, &member<&MissionReview::missionId>, plain<QString>},
    {u"outcome", Required, &member<&MissionReview::rawOutcome>, plain<QString>},
    {u"created_at", Optional, &member<&MissionReview::createdAt>, optionalOf<QString>},
    {u"phases", Required, &member<&MissionReview::phases>, plain<QList<Phase>>},
    {u"objective_outcomes", Required, &member<&MissionReview::objectiveOutcomes>, plain<QList<ObjectiveOutcome>>},
    {u"failure_analysis", Optional, &member<&MissionReview::failureAnalysis>, optionalOf<FailureAnalysis>},
    {u"lessons", Required, &member<&MissionReview::lessons>, plain<QList<Lesson>>},
};
constexpr RecordSpec reviewSpec{"MissionReview", reviewFields, std::size(reviewFields), nullptr};

} // namespace

void decodeJSON(const vrax::JSONValue &json, MissionReview &out)
{
    decodeRecord(json, &out, reviewSpec);
}
void decodeJSON(const vrax::JSONValue &json, Phase &out)
{
    decodeRecord(json, &out, phaseSpec);
}
void decodeJSON(const vrax::JSONValue &json, ObjectiveOutcome &out)
{
    decodeRecord(json, &out, objectiveSpec);
}
void decodeJSON(const vrax::JSONValue &json, RootCause &out)
{
    decodeRecord(json, &out, causeSpec);
}
void decodeJSON(const vrax::JSONValue &json, FailureAnalysis &out)
{
    decodeRecord(json, &out, analysisSpec);
}
void decodeJSON(const vrax::JSONValue &json, Lesson &out)
{
    decodeRecord(json, &out, lessonSpec);
}
vrax::JSONValue encodeJSON(const Phase &value)
{
    return encodeRecord(&value, phaseSpec);
}
vrax::JSONValue encodeJSON(const ObjectiveOutcome &value)
{
    return encodeRecord(&value, objectiveSpec);
}
vrax::JSONValue encodeJSON(const RootCause &value)
{
    return encodeRecord(&value, causeSpec);
}
vrax::JSONValue encodeJSON(const FailureAnalysis &value)
{
    return encodeRecord(&value, analysisSpec);
}
vrax::JSONValue encodeJSON(const Lesson &value)
{
    return encodeRecord(&value, lessonSpec);
}
size_t qHash(const Phase &value, size_t seed)
{
    return hashRecord(&value, phaseSpec, seed);
}
size_t qHash(const ObjectiveOutcome &value, size_t seed)
{
    return hashRecord(&value, objectiveSpec, seed);
}
size_t qHash(const RootCause &value, size_t seed)
{
    return hashRecord(&value, causeSpec, seed);
}
size_t qHash(const FailureAnalysis &value, size_t seed)
{
    return hashRecord(&value, analysisSpec, seed);
}
size_t qHash(const Lesson &value, size_t seed)
{
    return hashRecord(&value, lessonSpec, seed);
}

} // namespace velko
