#pragma once

// The screen of a company whose Chief of Staff (its head agent) is missing:
// what is wrong, "Set Up Chief of Staff" for the owner, the progress of the
// set-up, its failure with "Try Again" where trying again can help, and
// always a way out (back to the companies, or sign out). It holds no state:
// everything comes from the phase, and it follows each new one.

#include "app/auth/AuthPhase.h"

#include <QtWidgets/QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velko {

class AppModel;

class WorkspaceProvisioningView : public QWidget
{
    Q_OBJECT

public:
    WorkspaceProvisioningView(AppModel &model, WorkspaceProvisioning provisioning, QWidget *parent = nullptr);

    const WorkspaceProvisioning &provisioning() const { return m_provisioning; }
    // The explanation of a company without its Chief of Staff.
    static QString explanation(const WorkspaceProvisioning &provisioning);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    // Null where the state shows no such button.
    QPushButton *actionButton() const { return m_action; }
    QPushButton *wayOutButton() const { return m_wayOut; }

private:
    void follow();
    void rebuild();

    AppModel &m_model;
    WorkspaceProvisioning m_provisioning;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_action = nullptr;
    QPushButton *m_wayOut = nullptr;
};

} // namespace velko
