#include "app/views/signin/InvitationList.h"

#include "app/auth/AuthController.h"
#include "app/shell/AppModel.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/MetadataLine.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/signin/SignInSupport.h"
#include "app/views/signin/WorkspaceBadge.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace velko {

namespace {

vrax::Task<> invitationAnswered(QPointer<InvitationList> list, std::weak_ptr<AuthController> weak,
                                WorkspaceInvite invite, InviteAction action, QString key, bool remember)
{
    const auto auth = weak.lock();
    if (!auth)
        co_return;
    std::optional<AppError> failure;
    try {
        if (action == InviteAction::accept)
            co_await auth->acceptInvite(invite, key, remember);
        else
            co_await auth->declineInvite(invite, key);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (list)
        list->answerEnded(invite.key(), action, failure);
}

bool isRefusal(const AppError &error)
{
    return error.status == 403 || error.status == 404 || error.status == 409;
}

QString inviteActionName(InviteAction action)
{
    return action == InviteAction::accept ? QStringLiteral("accept") : QStringLiteral("decline");
}

} // namespace

// --- InvitationRow -----------------------------------------------------------------

QString InvitationRow::subtitle(const WorkspaceInvite &invite, bool countsExpired, const QDateTime &now)
{
    QStringList parts;
    if (invite.invitedBy)
        //: Invitation: who sent it.
        parts.append(tr("Invited by %1").arg(*invite.invitedBy));
    const bool past = invite.expiresAt && *invite.expiresAt <= now;
    if (!countsExpired && invite.expiresAt)
        //: Invitation expiry in the future; the argument is relative, such as "in 3 days".
        parts.append(tr("Expires %1").arg(relativeTimeText(*invite.expiresAt, now)));
    else if (countsExpired && past)
        //: Invitation expiry in the past; the argument is relative, such as "2 days ago".
        parts.append(tr("Expired %1").arg(relativeTimeText(*invite.expiresAt, now)));
    else if (countsExpired)
        //: Invitation that expired, without a date.
        parts.append(tr("Expired"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString InvitationRow::failureMessage(InviteAction action, const AppError &error)
{
    if (error.status == 409)
        return action == InviteAction::decline
                   //: Invitation decline refused: not pending.
                   ? tr("This invitation was already answered or withdrawn.")
                   //: Invitation accept refused: not pending.
                   : tr("This invitation was already used or withdrawn, or you're already a member of this company.");
    if (error.status == 404)
        //: Invitation refused: not found.
        return tr("This invitation no longer exists.");
    if (error.status == 403)
        //: Invitation refused: addressed to another email.
        return tr("This invitation was sent to a different email address. Sign in with that address to answer it.");
    return error.message();
}

InvitationRow::InvitationRow(const WorkspaceInvite &invite, const InviteRowState &state, bool isBlocked,
                             const QDateTime &now, AppModel &model, QWidget *parent)
    : QWidget(parent)
{
    const bool countsExpired =
        state.kind == InviteRowState::Kind::expired || (invite.expiresAt && *invite.expiresAt <= now);
    const bool refused = state.kind == InviteRowState::Kind::failed && state.error && isRefusal(*state.error);
    const bool working = state.kind == InviteRowState::Kind::working;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(6);
    auto *main = new QHBoxLayout;
    main->setSpacing(14);
    main->addWidget(new WorkspaceBadge(invite.workspaceName, this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = signInText(invite.workspaceName, TextStyle::body, this, QFont::DemiBold);
    if (countsExpired)
        useSecondaryColour(name);
    texts->addWidget(name);
    m_subtitle = signInText(subtitle(invite, countsExpired, now), TextStyle::caption, this);
    useSecondaryColour(m_subtitle);
    texts->addWidget(m_subtitle);
    main->addLayout(texts, 1);
    QLabel *role = signInText(invite.role.displayName(), TextStyle::caption, this, QFont::DemiBold);
    role->setContentsMargins(8, 3, 8, 3);
    main->addWidget(role);

    if (countsExpired || refused) {
        m_remove = new QPushButton(this);
        m_remove->setIcon(symbolIcon(QStringLiteral("xmark"), palette().color(QPalette::WindowText), 14));
        m_remove->setFlat(true);
        m_remove->setMinimumSize(28, 28);
        //: Tooltip of the button that drops a dead invitation.
        m_remove->setToolTip(tr("Remove from the list"));
        m_remove->setAccessibleName(tr("Remove from the list"));
        connect(m_remove, &QPushButton::clicked, this, &InvitationRow::remove);
        main->addWidget(m_remove);
    } else {
        if (working) {
            auto *progress = new QProgressBar(this);
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setMaximumSize(40, 10);
            progress->setAccessibleName(state.action == InviteAction::accept
                                            //: Accessibility label while accepting an invitation.
                                            ? tr("Joining the company")
                                            //: Accessibility label while declining an invitation.
                                            : tr("Declining the invitation"));
            main->addWidget(progress);
        }
        //: Invitation button.
        m_decline = signInButton(tr("Decline"), this);
        //: Accessibility hint of the Decline invitation button.
        m_decline->setAccessibleDescription(tr("Declines the invitation to %1").arg(invite.workspaceName));
        m_decline->setEnabled(!working && !isBlocked);
        connect(m_decline, &QPushButton::clicked, this, [this]() { emit answer(InviteAction::decline); });
        main->addWidget(m_decline);
        //: Invitation button.
        m_accept = signInButton(tr("Accept"), this);
        //: Accessibility hint of the Accept invitation button.
        m_accept->setAccessibleDescription(tr("Joins %1 and opens it").arg(invite.workspaceName));
        m_accept->setEnabled(!working && !isBlocked);
        connect(m_accept, &QPushButton::clicked, this, [this]() { emit answer(InviteAction::accept); });
        main->addWidget(m_accept);
    }
    column->addLayout(main);

    if (state.kind == InviteRowState::Kind::failed && state.error) {
        const AppError &error = *state.error;
        auto *line = new QHBoxLayout;
        line->setSpacing(12);
        m_failure = signInText(failureMessage(state.action, error), TextStyle::caption, this);
        m_failure->setWordWrap(true);
        line->addWidget(m_failure, 1);
        const ErrorRecovery::Kind recovery = error.recovery.kind();
        if (!isRefusal(error)
            && (recovery == ErrorRecovery::Kind::retry || recovery == ErrorRecovery::Kind::retryAfter)) {
            //: Error recovery.
            m_tryAgain = signInButton(tr("Try Again"), this);
            m_tryAgain->setEnabled(!isBlocked);
            const InviteAction action = state.action;
            connect(m_tryAgain, &QPushButton::clicked, this, [this, action]() { emit answer(action); });
            line->addWidget(m_tryAgain);
        }
        line->addWidget(new CopyDetailsButton(error, model.announcer(), this));
        if (!isRefusal(error)) {
            m_dismiss = new QPushButton(this);
            m_dismiss->setIcon(symbolIcon(QStringLiteral("xmark"), palette().color(QPalette::WindowText), 12));
            m_dismiss->setFlat(true);
            //: Button that clears an invitation's failure.
            m_dismiss->setToolTip(tr("Dismiss"));
            m_dismiss->setAccessibleName(tr("Dismiss"));
            connect(m_dismiss, &QPushButton::clicked, this, &InvitationRow::dismissError);
            line->addWidget(m_dismiss);
        }
        column->addLayout(line);
    }
}

// --- InvitationList ----------------------------------------------------------------

InvitationList::InvitationList(AppModel &model, QList<WorkspaceInvite> invites, bool remember, QWidget *parent)
    : QWidget(parent), m_model(model), m_invites(std::move(invites)), m_remember(remember)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_minute = new QTimer(this);
    m_minute->setSingleShot(true);
    connect(m_minute, &QTimer::timeout, this, [this]() {
        refresh();
        scheduleNextMinute();
    });
    scheduleNextMinute();
    refresh();
}

void InvitationList::scheduleNextMinute()
{
    const QDateTime now = vrax::Clock::current().wallNow();
    const qint64 intoMinute = now.toMSecsSinceEpoch() % 60000;
    m_minute->start(int(60000 - intoMinute));
}

void InvitationList::setInvites(QList<WorkspaceInvite> invites)
{
    if (invites == m_invites)
        return;
    m_invites = std::move(invites);
    refresh();
}

void InvitationList::refresh()
{
    const bool hadFocus = isAncestorOf(focusWidget());
    for (InvitationRow *row : std::as_const(m_rows)) {
        m_layout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    const QDateTime now = vrax::Clock::current().wallNow();
    for (const WorkspaceInvite &invite : std::as_const(m_invites)) {
        auto *row = new InvitationRow(invite, m_states.value(invite.key()), m_isAccepting, now, m_model, this);
        connect(row, &InvitationRow::answer, this, [this, invite](InviteAction action) { answer(invite, action); });
        const QString key = invite.key();
        connect(row, &InvitationRow::dismissError, this, [this, key]() {
            m_states.remove(key);
            QTimer::singleShot(0, this, &InvitationList::refresh);
        });
        connect(row, &InvitationRow::remove, this, [this, invite]() {
            if (const auto auth = m_model.auth())
                auth->forgetInvite(invite);
        });
        m_layout->addWidget(row);
        m_rows.append(row);
    }
    if (hadFocus)
        setFocus();
}

void InvitationList::updateAccepting()
{
    bool accepting = false;
    for (const InviteRowState &state : std::as_const(m_states))
        accepting = accepting || (state.kind == InviteRowState::Kind::working && state.action == InviteAction::accept);
    if (accepting == m_isAccepting)
        return;
    m_isAccepting = accepting;
    emit acceptingChanged(accepting);
}

void InvitationList::answer(const WorkspaceInvite &invite, InviteAction action)
{
    const QString rowKey = invite.key();
    if (m_states.value(rowKey).kind == InviteRowState::Kind::working || m_isAccepting)
        return;
    const QString answerKey = rowKey + QLatin1Char('#') + inviteActionName(action);
    QString key = m_keys.value(answerKey);
    if (key.isEmpty())
        key = vrax::newUUIDString();
    m_keys.insert(answerKey, key);
    m_states.insert(rowKey, InviteRowState{InviteRowState::Kind::working, action, std::nullopt});
    updateAccepting();
    QTimer::singleShot(0, this, &InvitationList::refresh);
    m_model.tasks().spawn(
        invitationAnswered(QPointer<InvitationList>(this), m_model.auth(), invite, action, key, m_remember));
}

void InvitationList::answerEnded(const QString &rowKey, InviteAction action, const std::optional<AppError> &error)
{
    if (!error) {
        m_keys.remove(rowKey + QLatin1Char('#') + inviteActionName(action));
        m_states.remove(rowKey);
    } else if (error->status == 410) {
        m_states.insert(rowKey, InviteRowState{InviteRowState::Kind::expired, action, std::nullopt});
    } else {
        m_states.insert(rowKey, InviteRowState{InviteRowState::Kind::failed, action, *error});
    }
    updateAccepting();
    refresh();
}

// --- InvitationsSheet --------------------------------------------------------------

InvitationsSheet::InvitationsSheet(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setWindowModality(Qt::WindowModal);
    //: Title of the invitations sheet.
    setWindowTitle(tr("Invitations"));
    setFixedWidth(560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    //: Heading of the invitations sheet.
    QLabel *heading = signInText(tr("Invitations"), TextStyle::headline, this);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(heading);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(120);
    scroll->setMaximumHeight(360);
    m_list = new InvitationList(model, model.auth()->pendingInvites(), true, scroll);
    scroll->setWidget(m_list);
    m_scroll = scroll;
    column->addWidget(scroll);
    //: Invitations sheet when none are left.
    m_empty = signInText(tr("No invitations are waiting for you."), TextStyle::body, this);
    m_empty->setContentsMargins(0, 12, 0, 12);
    useSecondaryColour(m_empty);
    column->addWidget(m_empty);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    //: Button that closes a sheet.
    m_done = signInButton(tr("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(m_done);
    column->addLayout(row);
    connect(m_list, &InvitationList::acceptingChanged, this,
            [this](bool accepting) { m_done->setEnabled(!accepting); });
    connect(model.auth().get(), &Model::changed, this, &InvitationsSheet::follow);
    follow();
}

void InvitationsSheet::follow()
{
    const QList<WorkspaceInvite> &invites = m_model.auth()->pendingInvites();
    m_list->setInvites(invites);
    m_scroll->setVisible(!invites.isEmpty());
    m_empty->setVisible(invites.isEmpty());
}

void InvitationsSheet::reject()
{
    // Escape does nothing while an invitation is being accepted.
    if (m_list->isAccepting())
        return;
    QDialog::reject();
}

} // namespace velko
