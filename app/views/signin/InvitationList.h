#pragma once

// The invitations that wait for the person's answer, one row each: the
// company, who invited and until when, the role offered, and "Decline" and
// "Accept". Answers go through the sign-in controller, each under an
// idempotency key kept until that answer succeeds, so "Try Again" repeats
// the same write. While an invitation is being accepted every row is
// blocked (and the list tells its maker, which blocks its own controls).
// The rows are redrawn at the start of every minute, so an invitation whose
// time runs out turns expired on screen.

#include "app/auth/WorkspaceSelection.h"
#include "app/foundation/service/AppError.h"

#include <QtCore/QHash>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace velko {

class AppModel;

enum class InviteAction { accept, decline };

struct InviteRowState
{
    enum class Kind { working, failed, idle, expired };
    Kind kind = Kind::idle;
    InviteAction action = InviteAction::accept; // working, failed
    std::optional<AppError> error;              // failed

    friend bool operator==(const InviteRowState &, const InviteRowState &) = default;
};

// One invitation.
class InvitationRow : public QWidget
{
    Q_OBJECT
public:
    InvitationRow(const WorkspaceInvite &invite, const InviteRowState &state, bool isBlocked, const QDateTime &now,
                  AppModel &model, QWidget *parent = nullptr);

    // "Invited by …" and the expiry, joined by " · ".
    static QString subtitle(const WorkspaceInvite &invite, bool countsExpired, const QDateTime &now);
    // What a failed answer says, by its status.
    static QString failureMessage(InviteAction action, const AppError &error);

    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *failureLabel() const { return m_failure; }
    // Null where the row's state shows no such button.
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *declineButton() const { return m_decline; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    QPushButton *dismissButton() const { return m_dismiss; }

signals:
    void answer(InviteAction action);
    void dismissError();
    void remove();

private:
    QLabel *m_subtitle = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_decline = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QPushButton *m_dismiss = nullptr;
};

class InvitationList : public QWidget
{
    Q_OBJECT

public:
    InvitationList(AppModel &model, QList<WorkspaceInvite> invites, bool remember, QWidget *parent = nullptr);

    void setInvites(QList<WorkspaceInvite> invites);
    void setRemember(bool remember) { m_remember = remember; }
    bool isAccepting() const { return m_isAccepting; }

    // Starts an answer (nothing while this invitation is being answered or
    // while an invitation of the list is being accepted).
    void answer(const WorkspaceInvite &invite, InviteAction action);

    QList<InvitationRow *> rows() const { return m_rows; }
    InviteRowState state(const QString &inviteKey) const { return m_states.value(inviteKey); }
    // Redraws the rows (also at the start of every minute).
    void refresh();

    // Called by the answer tasks when they end.
    void answerEnded(const QString &rowKey, InviteAction action, const std::optional<AppError> &error);

signals:
    void acceptingChanged(bool accepting);

private:
    void scheduleNextMinute();
    void updateAccepting();

    AppModel &m_model;
    QList<WorkspaceInvite> m_invites;
    bool m_remember;
    bool m_isAccepting = false;
    QHash<QString, InviteRowState> m_states;
    QHash<QString, QString> m_keys;
    QVBoxLayout *m_layout = nullptr;
    QList<InvitationRow *> m_rows;
    QTimer *m_minute = nullptr;
};

// The sheet of every pending invitation, opened from the main window.
class InvitationsSheet : public QDialog
{
    Q_OBJECT
public:
    explicit InvitationsSheet(AppModel &model, QWidget *parent = nullptr);

    InvitationList *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }
    QPushButton *doneButton() const { return m_done; }

protected:
    void reject() override;

private:
    void follow();

    AppModel &m_model;
    InvitationList *m_list = nullptr;
    QWidget *m_scroll = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace velko
