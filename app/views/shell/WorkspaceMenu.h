#pragma once

// WorkspaceMenu: the company menu at the top of a main window's sidebar. Its
// label shows the company's monogram, its status line ("Company", or
// "Company · Draft"/"Paused") and its name; its menu holds the role line,
// "Company Settings", pausing or resuming the company, the other companies
// (up to ten; more go to "All Companies…" and its search sheet), "New
// Company…" for a person's sign-in, waiting "Invitations" and "Sign Out".
// Switching goes through the root model, which asks first when unsent work
// would be lost.

#include "app/auth/Identity.h"
#include "app/views/shell/CompanySearchSheet.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>

class QMenu;

namespace velko {

class AppModel;
class CompanyModel;

class WorkspaceMenu : public QToolButton
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> requestPause; // opens the window's pause sheet
        std::function<void()> showSettings; // selects the company settings page
        std::function<void()> newCompany;   // opens the new-company sheet
        std::function<void()> invitations;  // opens the invitations sheet
    };

    WorkspaceMenu(AppModel &model, Identity identity, std::shared_ptr<CompanyModel> company, Actions actions,
                  QWidget *parent = nullptr);
    ~WorkspaceMenu() override;

    // "Owner · Team Plus": the role, and the plan with each word capitalised.
    static QString roleLine(const Identity &identity);
    QString statusLine() const;
    // The menu as it would open now (rebuilt each time it opens).
    QMenu *companyMenu() const { return m_menu; }
    void rebuildMenu();
    CompanySearchSheet *searchSheet() const { return m_search; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override;

private:
    void switchTo(const QString &id);
    void findCompany();

    AppModel &m_model;
    Identity m_identity;
    std::shared_ptr<CompanyModel> m_company;
    Actions m_actions;
    QMenu *m_menu = nullptr;
    QPointer<CompanySearchSheet> m_search;
    vrax::TaskHandle<> m_refresh;
    bool m_refreshed = false;
};

} // namespace velko
