#pragma once

// "Choose a Company": the signed-in person's companies, searchable by name,
// with the one to open chosen ("Continue", Return or a double click), the
// choice whether it opens by itself next time, the pending invitations, a
// new company, and signing out. Every action goes through the sign-in
// controller. The screen follows later values of its phase (an invitation
// answered, the memberships reloaded) and keeps the person's search, choice
// and checkbox while it stays.

#include "app/auth/WorkspaceSelection.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace velko {

class AppModel;
class CreateWorkspaceSheet;
class InvitationList;
class NativeSearchField;

class WorkspacePickerView : public QWidget
{
    Q_OBJECT

public:
    WorkspacePickerView(AppModel &model, WorkspaceSelection selection, QWidget *parent = nullptr);

    // The subtitle under the title.
    static QString subtitle(const WorkspaceSelection &selection);
    // A row's detail line: the member count and "No access right now".
    static QString detailLine(const WorkspaceSummary &workspace);

    const WorkspaceSelection &selection() const { return m_selection; }
    const std::optional<QString> &selectedId() const { return m_selectedId; }

    QLabel *subtitleLabel() const { return m_subtitle; }
    NativeSearchField *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    QCheckBox *rememberBox() const { return m_remember; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *signOutButton() const { return m_signOut; }
    QPushButton *newCompanyButton() const { return m_newCompany; }
    InvitationList *invitations() const { return m_invitations; }
    CreateWorkspaceSheet *createSheet() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void follow();
    void rebuildList();
    void chooseInitially();
    void openChosen();
    void openRow(const QString &id);
    void showCreate();
    void refreshEnabling();

    AppModel &m_model;
    WorkspaceSelection m_selection;
    std::optional<QString> m_selectedId;
    bool m_isAccepting = false;
    bool m_rebuilding = false;

    QLabel *m_subtitle = nullptr;
    QPushButton *m_signOut = nullptr;
    NativeSearchField *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_invitationsHeading = nullptr;
    InvitationList *m_invitations = nullptr;
    QPushButton *m_newCompany = nullptr;
    QCheckBox *m_remember = nullptr;
    QPushButton *m_continue = nullptr;
    QPointer<CreateWorkspaceSheet> m_createSheet;
};

} // namespace velko
