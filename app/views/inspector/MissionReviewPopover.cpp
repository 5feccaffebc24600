#include "app/views/inspector/MissionReviewPopover.h"

#include "app/conversations/ConversationActivity.h"
#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/views/components/CostText.h"
#include "app/views/components/InlineNote.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/inspector/ActivityDetailsScrollContent.h"
#include "app/views/inspector/ActivityTexts.h"
#include "app/views/inspector/InspectorLabel.h"
#include "app/views/inspector/LoadStateRows.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace velko {

MissionReviewPopover::MissionReviewPopover(MissionItem mission, std::shared_ptr<ConversationActivity> activity,
                                           QWidget *parent)
    : QFrame(parent), m_mission(std::move(mission)), m_activity(std::move(activity))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    const double scale = contentTextScale(this);
    setFixedWidth(int(400 + 140 * (scale - 1)));
    setMaximumHeight(640);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(10);
    m_scroll = new ActivityDetailsScrollContent(this);
    if (m_activity)
        connect(m_activity.get(), &Model::changed, this, &MissionReviewPopover::scheduleRebuild);
    rebuild();
}

bool MissionReviewPopover::event(QEvent *event)
{
    const bool handled = QFrame::event(event);
    followContentSize(this, event);
    return handled;
}

void MissionReviewPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_activity)
        m_activity->loadReview(m_mission.id);
}

void MissionReviewPopover::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this]() {
        m_rebuildQueued = false;
        rebuild();
    });
}

QStringList MissionReviewPopover::texts() const
{
    QStringList out;
    for (const QLabel *label : findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            out.append(label->text());
    }
    return out;
}

bool MissionReviewPopover::objectiveSucceeded(const QString &finalStatus)
{
    return finalStatus == QLatin1String("completed") || finalStatus == QLatin1String("verified")
           || finalStatus == QLatin1String("success") || finalStatus == QLatin1String("done");
}

QString MissionReviewPopover::objectiveStateText(const MissionReview::ObjectiveOutcome &outcome)
{
    QStringList parts{humanizedIdentifier(outcome.finalStatus)};
    parts.append(outcome.verified
                     //: Objective outcome in a mission review
                     ? tr("Verified")
                     //: Objective outcome in a mission review
                     : tr("Not verified"));
    if (outcome.strikesUsed >= 1)
        //: Objective retries in a mission review; pluralized
        parts.append(tr("%n retries", nullptr, int(outcome.strikesUsed)));
    if (outcome.costUsd)
        parts.append(costText(*outcome.costUsd));
    if (outcome.abortReason && !outcome.abortReason->isEmpty())
        parts.append(humanizedIdentifier(*outcome.abortReason));
    return parts.join(QStringLiteral(" · "));
}

QString MissionReviewPopover::phasesText(const QList<MissionReview::Phase> &phases)
{
    double total = 0;
    for (const auto &phase : phases)
        total += double(phase.durationMs);
    //: Mission review footer: the number of phases and their total time; pluralized
    return tr("%n phases · %1", nullptr, int(phases.size())).arg(activityDurationText(total, true));
}

void MissionReviewPopover::rebuild()
{
    // The mission as the activity holds it now: its plan may have arrived.
    MissionItem mission = m_mission;
    if (m_activity) {
        for (const MissionItem &current : m_activity->currentMissions()) {
            if (current.id == m_mission.id)
                mission = current;
        }
    }
    const LoadState<MissionReview> state =
        m_activity ? loadStateFor(m_activity->reviews(), m_mission.id) : LoadState<MissionReview>();
    const std::optional<MissionReview> review = state.carriedValue();

    delete m_header;
    m_header = new QWidget(this);
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    auto *goal = inspectorLabel(mission.goal, TextStyle::headline, m_header);
    goal->setToolTip(mission.goal);
    header->addWidget(goal);
    header->addWidget(inspectorLabel(review ? missionOutcomeLabel(MissionItem::Outcome::fromWire(review->rawOutcome))
                                            : missionStatusLabel(mission),
                                     TextStyle::caption, m_header, true));
    auto *divider = new QFrame(m_header);
    divider->setFrameShape(QFrame::HLine);
    header->addWidget(divider);
    m_layout->insertWidget(0, m_header);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const std::weak_ptr<ConversationActivity> weak = m_activity;
    const QString id = m_mission.id;
    const auto retry = [weak, id]() {
        if (const auto activity = weak.lock())
            activity->loadReview(id);
    };
    if (review) {
        if (state.isFailed())
            column->addWidget(loadStateRefreshFailureBlock(*state.error(), retry, ErrorViewEnvironment(), body));
        const std::optional<QList<MissionItem::Objective>> objectives = mission.objectives.carriedValue();
        column->addWidget(reviewContent(*review, objectives.value_or(QList<MissionItem::Objective>())));
    } else if (state.isFailed() && state.error()->kind == AppError::Kind::notFound) {
        //: Mission review when the platform has none
        column->addWidget(
            inspectorLabel(tr("No review is available for this mission."), TextStyle::callout, body, true));
    } else if (state.isFailed()) {
        column->addWidget(loadStateFailureBlock(*state.error(), retry, ErrorViewEnvironment(), body));
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(loadStateSpinner(body));
        //: Mission review while it loads
        row->addWidget(inspectorLabel(tr("Loading the review…"), TextStyle::callout, body, true), 1);
        column->addLayout(row);
    }
    column->addStretch(1);
    m_scroll->setContent(body);
    if (m_layout->indexOf(m_scroll) < 0)
        m_layout->addWidget(m_scroll);
    adjustSize();
}

QWidget *MissionReviewPopover::reviewContent(const MissionReview &review,
                                             const QList<MissionItem::Objective> &objectives)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const auto heading = [&](const QString &text) {
        column->addWidget(inspectorLabel(text, TextStyle::caption, content, true, QFont::DemiBold));
    };
    if (!review.objectiveOutcomes.isEmpty()) {
        //: Mission review heading
        heading(tr("Objectives"));
        for (qsizetype i = 0; i < review.objectiveOutcomes.size(); ++i) {
            const auto &outcome = review.objectiveOutcomes[i];
            QString title;
            for (const auto &objective : objectives) {
                if (objective.id == outcome.objectiveId) {
                    title = objective.title;
                    break;
                }
            }
            if (title.isEmpty())
                //: An objective whose title is unknown; the argument is its number
                title = tr("Objective %1").arg(i + 1);
            auto *row = new QWidget(content);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto *icon = new QLabel(row);
            const QString symbol = objectiveSucceeded(outcome.finalStatus) ? QStringLiteral("checkmark.circle")
                                                                           : QStringLiteral("xmark.circle");
            icon->setObjectName(symbol);
            icon->setPixmap(symbolIcon(symbol, palette().color(QPalette::PlaceholderText), 16)
                                .pixmap(QSize(16, 16), devicePixelRatioF()));
            line->addWidget(icon, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(1);
            texts->addWidget(inspectorLabel(title, TextStyle::callout, row));
            texts->addWidget(inspectorLabel(objectiveStateText(outcome), TextStyle::caption, row, true));
            line->addLayout(texts, 1);
            row->setAccessibleName(title + QStringLiteral(", ") + objectiveStateText(outcome));
            column->addWidget(row);
        }
    }
    if (review.failureAnalysis && !review.failureAnalysis->rootCauses.isEmpty()) {
        //: Mission review heading
        heading(tr("What went wrong"));
        for (const auto &cause : review.failureAnalysis->rootCauses)
            column->addWidget(new InlineNote(cause.details, InlineNote::Kind::error, content));
    }
    if (!review.lessons.isEmpty()) {
        //: Mission review heading
        heading(tr("Lessons"));
        for (const auto &lesson : review.lessons) {
            auto *block = new QWidget(content);
            auto *texts = new QVBoxLayout(block);
            texts->setContentsMargins(0, 0, 0, 0);
            texts->setSpacing(1);
            texts->addWidget(inspectorLabel(lesson.pattern, TextStyle::callout, block));
            texts->addWidget(inspectorLabel(lesson.recommendation, TextStyle::caption, block, true));
            block->setAccessibleName(lesson.pattern + QStringLiteral(", ") + lesson.recommendation);
            column->addWidget(block);
        }
    }
    if (!review.phases.isEmpty())
        column->addWidget(inspectorLabel(phasesText(review.phases), TextStyle::caption, content, true));
    return content;
}

} // namespace velko
