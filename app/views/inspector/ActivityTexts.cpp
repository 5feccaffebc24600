#include "app/views/inspector/ActivityTexts.h"

#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/foundation/text/ICUText.h"

#include <QtCore/QCoreApplication>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velko {

namespace {

QString activityText(const char *text, const char *comment)
{
    return QCoreApplication::translate("ActivityTexts", text, comment);
}

} // namespace

QString missionOutcomeLabel(const MissionItem::Outcome &outcome)
{
    switch (outcome.kind()) {
    case MissionOutcomeKind::success:
        return activityText("Completed", "Mission status");
    case MissionOutcomeKind::partial:
        return activityText("Partly completed", "Mission outcome");
    case MissionOutcomeKind::failed:
        return activityText("Failed", "Tool call status");
    case MissionOutcomeKind::aborted:
        return activityText("Cancelled", "Error title");
    case MissionOutcomeKind::other:
        break;
    }
    return humanizedIdentifier(outcome.otherText());
}

QString missionStatusLabel(const MissionItem &mission)
{
    using K = MissionStatusValueKind;
    if (mission.waitingForSlot)
        return activityText("Waiting for a free slot", "Mission status");
    if (mission.isPausing)
        return activityText("Pausing after the current step", "Mission status");
    switch (mission.status.kind()) {
    case K::draft:
        return activityText("Draft", "Mission status");
    case K::planning:
        return activityText("Planning", "Mission status");
    case K::awaitingAuthorization:
        return activityText("Waiting for authorization", "Mission status");
    case K::executing:
        return activityText("Running", "Mission status");
    case K::paused:
        return activityText("Paused", "Mission status");
    case K::verifying:
        return activityText("Checking results", "Mission status");
    case K::completed:
    case K::failed:
    case K::aborted:
        if (mission.outcome)
            return missionOutcomeLabel(*mission.outcome);
        if (mission.status.is(K::failed))
            return missionOutcomeLabel(MissionItem::Outcome(MissionOutcomeKind::failed));
        if (mission.status.is(K::aborted))
            return missionOutcomeLabel(MissionItem::Outcome(MissionOutcomeKind::aborted));
        return missionOutcomeLabel(MissionItem::Outcome(MissionOutcomeKind::success));
    case K::other:
        break;
    }
    return humanizedIdentifier(mission.status.otherText());
}

QString activityDurationText(std::optional<double> milliseconds, bool withHours)
{
    if (!milliseconds || !std::isfinite(*milliseconds) || *milliseconds < 0
        || *milliseconds >= double(std::numeric_limits<qint64>::max()))
        return {};
    const qint64 totalSeconds = qint64(*milliseconds) / 1000;
    const qint64 hours = withHours ? totalSeconds / 3600 : 0;
    const qint64 minutes = (totalSeconds - hours * 3600) / 60;
    const qint64 seconds = totalSeconds % 60;
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    if (hours > 0)
        measures.emplace_back(icu::Formattable(int64_t(hours)), icu::MeasureUnit::createHour(status), status);
    if (minutes > 0)
        measures.emplace_back(icu::Formattable(int64_t(minutes)), icu::MeasureUnit::createMinute(status), status);
    if (seconds > 0 || measures.empty())
        measures.emplace_back(icu::Formattable(int64_t(seconds)), icu::MeasureUnit::createSecond(status), status);
    icu::MeasureFormat format(icuLocale(QLocale()), UMEASFMT_WIDTH_NARROW, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    if (U_FAILURE(status))
        return QString::number(totalSeconds) + QStringLiteral("s");
    return fromICU(text);
}

} // namespace velko
