#include "app/views/conversation/StatusBanner.h"

#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationModel.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/views/conversation/ActionBanner.h"
#include "app/views/conversation/ConversationSymbolLabel.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

QString StatusBanner::offlineLoadedText()
{
    //: Offline banner
    return QCoreApplication::translate("StatusBanner", "No connection. Showing what was already loaded.");
}

QString StatusBanner::offlineEmptyText()
{
    //: Offline banner, nothing loaded
    return QCoreApplication::translate("StatusBanner", "No connection. The conversation loads when it returns.");
}

QString StatusBanner::reconnectingText()
{
    //: Stream reconnecting banner
    return QCoreApplication::translate("StatusBanner", "Reconnecting…");
}

QString StatusBanner::reconnectTitle()
{
    //: Button
    return QCoreApplication::translate("StatusBanner", "Reconnect");
}

bool StatusBanner::isRunActive(const ConversationModel &model)
{
    return model.live() && !model.live()->hasEnded();
}

StatusBanner::StatusBanner(std::shared_ptr<ConversationModel> model, std::shared_ptr<ConnectivityMonitor> connectivity,
                           ErrorViewEnvironment errors, AccessibilityAnnouncer *announcer, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_connectivity(std::move(connectivity)), m_errors(std::move(errors)),
      m_announcer(announcer),
      m_notice(new ConversationSymbolLabel(QString(), QString(), TextStyle::callout, true, this)),
      m_lostRow(new QWidget(this)),
      m_lostTitle(new ConversationSymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), TextStyle::callout,
                                              true, m_lostRow)),
      m_reconnect(new QPushButton(reconnectTitle(), m_lostRow))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_notice);
    auto *lostLayout = new QHBoxLayout(m_lostRow);
    lostLayout->setContentsMargins(0, 0, 0, 0);
    lostLayout->setSpacing(8);
    lostLayout->addWidget(m_lostTitle, 1);
    lostLayout->addWidget(m_reconnect);
    ScaledFont::apply(m_reconnect, TextStyle::callout);
    column->addWidget(m_lostRow);
    connect(m_reconnect, &QPushButton::clicked, this, [this]() { m_model->reconnectLiveRun(); });

    connect(m_model.get(), &Model::changed, this, &StatusBanner::refresh);
    connect(m_model.get(), &ConversationModel::liveChanged, this, &StatusBanner::refresh);
    connect(m_model.get(), &ConversationModel::transcriptChanged, this, &StatusBanner::refresh);
    connect(m_model->activity().get(), &Model::changed, this, &StatusBanner::refresh);
    if (m_connectivity)
        connect(m_connectivity.get(), &Model::changed, this, &StatusBanner::refresh);
    refresh();
}

StatusBanner::~StatusBanner() = default;

QString StatusBanner::noticeText() const
{
    switch (m_shown) {
    case Shown::offline:
    case Shown::reconnecting:
        return m_notice->text();
    case Shown::lost:
        return m_lostTitle->text();
    case Shown::nothing:
    case Shown::actionError:
    case Shown::activityError:
        break;
    }
    return {};
}

void StatusBanner::showNotice(const QString &symbol, const QString &text)
{
    m_notice->setSymbol(symbol);
    m_notice->setText(text);
}

void StatusBanner::refresh()
{
    const ConversationModel &model = *m_model;
    const bool online = !m_connectivity || m_connectivity->isOnline();
    const bool active = isRunActive(model);
    std::optional<AppError> bannerError;
    Shown shown = Shown::nothing;
    if (!online) {
        shown = Shown::offline;
        const auto entries = model.transcriptEntries();
        showNotice(QStringLiteral("wifi.slash"),
                   entries && !entries->isEmpty() ? offlineLoadedText() : offlineEmptyText());
    } else if (active && model.connection().is<StreamConnection::Reconnecting>()) {
        shown = Shown::reconnecting;
        showNotice(QStringLiteral("arrow.triangle.2.circlepath"), reconnectingText());
    } else if (const auto *lost = model.connection().getIf<StreamConnection::Lost>(); active && lost) {
        shown = Shown::lost;
        m_lostTitle->setText(lost->error.title());
    } else if (model.actionError()) {
        shown = Shown::actionError;
        bannerError = model.actionError();
    } else if (const auto &failed = model.activity()->failedAction()) {
        shown = Shown::activityError;
        bannerError = failed->error;
    }
    m_shown = shown;
    m_notice->setVisible(shown == Shown::offline || shown == Shown::reconnecting);
    m_lostRow->setVisible(shown == Shown::lost);

    // One banner per error: the same error keeps its banner (and is spoken
    // once), a new one gets a fresh banner.
    if (m_action && (!bannerError || m_action->error().id != bannerError->id || m_actionShown != shown)) {
        // Later: the dismiss button of this very banner may be what changed the model.
        m_action->hide();
        m_action->deleteLater();
        m_action = nullptr;
    }
    if (bannerError && !m_action) {
        std::weak_ptr<ConversationModel> weak = m_model;
        if (shown == Shown::actionError) {
            m_action = new ActionBanner(
                *bannerError, m_model->retryForActionError(),
                [weak]() {
                    if (const auto model = weak.lock())
                        model->dismissActionError();
                },
                m_errors, m_announcer, this);
        } else {
            const std::weak_ptr<ConversationActivity> activity = m_model->activity();
            m_action = new ActionBanner(
                *bannerError,
                [activity]() {
                    if (const auto model = activity.lock())
                        model->retryFailedAction();
                },
                [activity]() {
                    if (const auto model = activity.lock())
                        model->dismissFailedAction();
                },
                m_errors, m_announcer, this);
        }
        m_actionShown = shown;
        layout()->addWidget(m_action);
    }
    setVisible(shown != Shown::nothing);
}

} // namespace velko
