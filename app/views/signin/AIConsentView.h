#pragma once

// The page that asks, before a company opens, whether the person's data may
// be shared with the AI models that run the agents. Two choices: "Allow"
// (recorded by the sign-in controller, which then opens the company) or
// "Decline and Sign Out…" (after a confirmation). Nothing is recorded for a
// decline, so the page comes back at the next sign-in.
//
// Return allows, but not a Return that began on the screen before: a key
// held down (its repeats) or pressed within a second of the page appearing
// is ignored, so nobody grants consent without having seen the page.

#include "app/auth/Identity.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;

namespace velko {

class AppModel;

class AIConsentView : public QWidget
{
    Q_OBJECT

public:
    // How long after the page appears a Return is still taken for one meant
    // for the screen before.
    static constexpr int returnGuardMilliseconds = 1000;

    AIConsentView(AppModel &model, std::optional<Identity> identity, QWidget *parent = nullptr);

    QLabel *scopeLabel() const { return m_scope; }
    QPushButton *allowButton() const { return m_allow; }
    QPushButton *declineButton() const { return m_decline; }
    QPushButton *privacyLink() const { return m_privacy; }
    // The sign-out confirmation while it is open.
    QMessageBox *signOutConfirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void allow();
    void returnPressed();
    void confirmSignOut();

    AppModel &m_model;
    QLabel *m_scope = nullptr;
    QPushButton *m_allow = nullptr;
    QPushButton *m_decline = nullptr;
    QPushButton *m_privacy = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QElapsedTimer m_shownFor;
};

} // namespace velko
