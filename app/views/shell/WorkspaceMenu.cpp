#include "app/views/shell/WorkspaceMenu.h"

#include "app/auth/AuthController.h"
#include "app/company/CompanyModel.h"
#include "app/shell/AppModel.h"
#include "app/views/components/MenuText.h"
#include "app/views/shell/CompanySearchSheet.h"

#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QMenu>

namespace velko {

namespace {

// More accessible companies than this go to the search sheet.
constexpr qsizetype companyMenuListLimit = 10;

QString capitalisedWords(const QString &text)
{
    QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (QString &word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

QList<WorkspaceSummary> accessibleCompanies(const Identity &identity)
{
    QList<WorkspaceSummary> companies;
    for (const WorkspaceSummary &w : identity.memberships)
        if (w.isAccessible)
            companies.append(w);
    return companies;
}

vrax::Task<> workspaceMenuSignOut(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->signOut(SignOutReason::userRequested);
}

vrax::Task<> workspaceMenuRefresh(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->refreshMemberships();
}

vrax::Task<> workspaceMenuResume(std::weak_ptr<CompanyModel> weak)
{
    if (const auto company = weak.lock())
        co_await company->resume();
}

} // namespace

WorkspaceMenu::WorkspaceMenu(AppModel &model, Identity identity, std::shared_ptr<CompanyModel> company, Actions actions,
                             QWidget *parent)
    : QToolButton(parent), m_model(model), m_identity(std::move(identity)), m_company(std::move(company)),
      m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("WorkspaceMenu"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_menu = new QMenu(this);
    // A disabled item says why it is disabled (the pause item, for a member who may not pause).
    m_menu->setToolTipsVisible(true);
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &WorkspaceMenu::rebuildMenu);
    //: Accessible label of the company menu; %1 is the company's name.
    setAccessibleName(tr("Company: %1").arg(m_identity.workspace.name));
    setAccessibleDescription(roleLine(m_identity));
    if (m_company)
        connect(m_company.get(), &Model::changed, this, qOverload<>(&QWidget::update));
    rebuildMenu();
}

WorkspaceMenu::~WorkspaceMenu()
{
    m_refresh.cancel();
}

void WorkspaceMenu::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    if (m_refreshed)
        return;
    m_refreshed = true;
    m_refresh = vrax::spawn(workspaceMenuRefresh(m_model.auth()));
}

QString WorkspaceMenu::roleLine(const Identity &identity)
{
    const QString role = identity.role.displayName();
    const std::optional<QString> &plan = identity.workspace.plan;
    if (!plan || plan->trimmed().isEmpty())
        return role;
    return role + QStringLiteral(" · ") + capitalisedWords(*plan);
}

QString WorkspaceMenu::statusLine() const
{
    //: First line of the company menu's label.
    const QString company = tr("Company");
    if (!m_company)
        return company;
    const std::optional<CompanyProfile> profile = m_company->profile().carriedValue();
    if (!profile)
        return company;
    switch (profile->status.kind()) {
    case CompanyStatus::Kind::draft:
        //: Status of a company that has not been launched.
        return company + QStringLiteral(" · ") + tr("Draft");
    case CompanyStatus::Kind::paused:
        //: Status of a paused company.
        return company + QStringLiteral(" · ") + tr("Paused");
    default:
        return company;
    }
}

void WorkspaceMenu::rebuildMenu()
{
    m_menu->clear();
    m_menu->addSection(roleLine(m_identity));
    //: Company menu item that opens the company settings page.
    QAction *settings = m_menu->addAction(tr("Company Settings"));
    settings->setObjectName(QStringLiteral("companySettings"));
    connect(settings, &QAction::triggered, this, [this]() {
        if (m_actions.showSettings)
            m_actions.showSettings();
    });

    // Pausing and resuming, where the platform offers it.
    if (m_company && m_company->offersPause()) {
        const std::optional<CompanyProfile> profile = m_company->profile().carriedValue();
        const bool active = profile && profile->status.kind() == CompanyStatus::Kind::active;
        const bool paused = profile && profile->status.kind() == CompanyStatus::Kind::paused;
        if (active || paused) {
            QAction *item = m_menu->addAction(active
                                                  //: Company menu item that pauses the company.
                                                  ? tr("Pause Company…")
                                                  //: Company menu item that resumes the company.
                                                  : tr("Resume Company"));
            item->setObjectName(QStringLiteral("pauseCompany"));
            const bool canManage = m_company->canManageCompany();
            item->setEnabled(canManage && !m_company->isChangingPause());
            if (!canManage)
                //: Why the pause item is disabled.
                item->setToolTip(tr("Administrators and the owner pause and resume the company."));
            const std::weak_ptr<CompanyModel> weak = m_company;
            TaskRegistry *tasks = &m_model.tasks();
            connect(item, &QAction::triggered, this, [this, active, weak, tasks]() {
                if (active) {
                    if (m_actions.requestPause)
                        m_actions.requestPause();
                } else {
                    tasks->spawn(workspaceMenuResume(weak));
                }
            });
        }
    }

    // The other companies.
    const QList<WorkspaceSummary> companies = accessibleCompanies(m_identity);
    const bool another = std::any_of(companies.cbegin(), companies.cend(),
                                     [this](const WorkspaceSummary &w) { return w.id != m_identity.workspace.id; });
    if (another) {
        //: Section of the company menu listing the person's companies.
        m_menu->addSection(tr("Companies"));
        auto *group = new QActionGroup(m_menu);
        group->setExclusive(true);
        for (const WorkspaceSummary &w : companies) {
            if (companies.size() > companyMenuListLimit && w.id != m_identity.workspace.id)
                continue;
            QAction *row = m_menu->addAction(menuText(w.name));
            row->setObjectName(QStringLiteral("company:") + w.id);
            row->setCheckable(true);
            row->setChecked(w.id == m_identity.workspace.id);
            group->addAction(row);
            const QString id = w.id;
            connect(row, &QAction::triggered, this, [this, id]() { switchTo(id); });
        }
        if (companies.size() > companyMenuListLimit) {
            //: Company menu item that opens the search of all companies.
            QAction *all = m_menu->addAction(tr("All Companies…"));
            all->setObjectName(QStringLiteral("allCompanies"));
            connect(all, &QAction::triggered, this, &WorkspaceMenu::findCompany);
        }
    }
    if (m_identity.authMethod.isUserSession()) {
        //: Company menu item that creates a company.
        QAction *create = m_menu->addAction(tr("New Company…"));
        create->setObjectName(QStringLiteral("newCompany"));
        connect(create, &QAction::triggered, this, [this]() {
            if (m_actions.newCompany)
                m_actions.newCompany();
        });
    }
    const qsizetype invites = m_model.auth()->unexpiredInvites().size();
    if (invites > 0) {
        //: Company menu item with the number of waiting invitations.
        QAction *invitations = m_menu->addAction(tr("Invitations (%1)").arg(invites));
        invitations->setObjectName(QStringLiteral("invitations"));
        connect(invitations, &QAction::triggered, this, [this]() {
            if (m_actions.invitations)
                m_actions.invitations();
        });
    }
    m_menu->addSeparator();
    //: Company menu item that signs out.
    QAction *signOut = m_menu->addAction(tr("Sign Out"));
    signOut->setObjectName(QStringLiteral("signOut"));
    const std::weak_ptr<AuthController> auth = m_model.auth();
    TaskRegistry *tasks = &m_model.tasks();
    connect(signOut, &QAction::triggered, this, [auth, tasks]() { tasks->spawn(workspaceMenuSignOut(auth)); });
}

void WorkspaceMenu::switchTo(const QString &id)
{
    if (id == m_identity.workspace.id)
        return;
    for (const WorkspaceSummary &w : m_identity.memberships)
        if (w.id == id) {
            m_model.confirmWorkspaceSwitch(w);
            return;
        }
}

void WorkspaceMenu::findCompany()
{
    if (m_search)
        return;
    AppModel *model = &m_model;
    m_search = new CompanySearchSheet(
        accessibleCompanies(m_identity), m_identity.workspace.id,
        [model](const WorkspaceSummary &w) { model->confirmWorkspaceSwitch(w); }, window());
    m_search->setAttribute(Qt::WA_DeleteOnClose);
    m_search->open();
}

QSize WorkspaceMenu::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(220, 10 + metrics.height() * 2 + 1);
}

void WorkspaceMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect().adjusted(4, 5, -4, -5);
    const int square = 22;
    const QRectF mono(area.left(), area.center().y() - square / 2.0, square, square);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(underMouse() ? 0.16 : 0.10);
    QPainterPath rounded;
    rounded.addRoundedRect(mono, 5.94, 5.94);
    painter.fillPath(rounded, fill);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(mono, Qt::AlignCenter, m_identity.workspace.name.left(1).toUpper());

    const int textLeft = int(mono.right()) + 10;
    const QRect textArea(textLeft, area.top(), area.right() - textLeft - 16, area.height());
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.85);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    painter.setFont(small);
    painter.setPen(secondary);
    const QFontMetrics smallMetrics(small);
    painter.drawText(QRect(textArea.left(), textArea.top(), textArea.width(), smallMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, statusLine());
    QFont name = font();
    name.setWeight(QFont::DemiBold);
    painter.setFont(name);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics nameMetrics(name);
    painter.drawText(
        QRect(textArea.left(), textArea.top() + smallMetrics.height() + 1, textArea.width(), nameMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(m_identity.workspace.name, Qt::ElideRight, textArea.width()));
    painter.setPen(secondary);
    painter.setFont(small);
    painter.drawText(QRect(area.right() - 14, area.top(), 14, area.height()), Qt::AlignCenter, QStringLiteral("⌄"));
}

} // namespace velko
