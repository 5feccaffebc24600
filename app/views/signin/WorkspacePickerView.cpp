#include "app/views/signin/WorkspacePickerView.h"

#include "app/auth/AuthController.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/shell/AppModel.h"
#include "app/views/components/NativeSearchField.h"
#include "app/views/signin/CreateWorkspaceSheet.h"
#include "app/views/signin/InvitationList.h"
#include "app/views/signin/SignInSupport.h"
#include "app/views/signin/WorkspaceBadge.h"

#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

namespace velko {

namespace {

constexpr int workspaceIdRole = Qt::UserRole + 1;

vrax::Task<> pickerOpenWorkspace(std::weak_ptr<AuthController> weak, QString id, bool remember)
{
    if (const auto auth = weak.lock())
        co_await auth->selectWorkspace(std::move(id), remember);
}

vrax::Task<> pickerSignOut(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->signOut(SignOutReason::userRequested);
}

QString pickerCapitalisedWords(const QString &text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word[0] = word.at(0).toUpper();
    return words.join(QLatin1Char(' '));
}

// One company: badge, name, detail line, role and plan; read as one element.
QWidget *workspaceRow(const WorkspaceSummary &workspace, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    layout->addWidget(new WorkspaceBadge(workspace.name, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = signInText(workspace.name, TextStyle::body, row, QFont::DemiBold);
    if (!workspace.isAccessible)
        useSecondaryColour(name);
    texts->addWidget(name);
    const QString detail = WorkspacePickerView::detailLine(workspace);
    QLabel *detailLabel = signInText(detail, TextStyle::caption, row);
    useSecondaryColour(detailLabel);
    texts->addWidget(detailLabel);
    layout->addLayout(texts, 1);
    QLabel *role = signInText(workspace.role.displayName(), TextStyle::caption, row, QFont::DemiBold);
    role->setContentsMargins(8, 3, 8, 3);
    layout->addWidget(role);
    QStringList spoken{workspace.name, detail, role->text()};
    if (workspace.plan) {
        QLabel *plan = signInText(pickerCapitalisedWords(*workspace.plan), TextStyle::caption, row);
        useSecondaryColour(plan);
        layout->addWidget(plan);
        spoken.append(plan->text());
    }
    spoken.removeAll(QString());
    row->setAccessibleName(spoken.join(QStringLiteral(", ")));
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

QString WorkspacePickerView::subtitle(const WorkspaceSelection &selection)
{
    if (selection.lostAccess)
        //: Company picker subtitle after the open company refused this sign-in (removed, or the company is gone).
        return tr("You no longer have access to the company that was open. Choose another one to continue.");
    const int count = int(selection.workspaces.size());
    if (selection.user && selection.user->email)
        return tr("Signed in as %1 · %n companies available", "Picker subtitle", count).arg(*selection.user->email);
    return tr("%n companies available", "Picker subtitle without email", count);
}

QString WorkspacePickerView::detailLine(const WorkspaceSummary &workspace)
{
    QStringList parts;
    if (workspace.memberCount)
        parts.append(tr("%n members", "Member count", int(*workspace.memberCount)));
    if (!workspace.isAccessible)
        //: Inaccessible workspace.
        parts.append(tr("No access right now"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

WorkspacePickerView::WorkspacePickerView(AppModel &model, WorkspaceSelection selection, QWidget *parent)
    : QWidget(parent), m_model(model), m_selection(std::move(selection))
{
    setMinimumSize(640, 520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 20);
    column->setSpacing(12);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(40, 0, 40, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    //: Picker title.
    QLabel *title = signInText(tr("Choose a Company"), TextStyle::title2, this, QFont::Bold);
    title->setAccessibleDescription(QStringLiteral("heading"));
    titles->addWidget(title);
    m_subtitle = signInText(subtitle(m_selection), TextStyle::callout, this);
    m_subtitle->setWordWrap(true);
    useSecondaryColour(m_subtitle);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    //: Button.
    m_signOut = signInButton(tr("Sign Out"), this);
    const std::weak_ptr<AuthController> auth = m_model.auth();
    connect(m_signOut, &QPushButton::clicked, this, [this, auth]() { m_model.tasks().spawn(pickerSignOut(auth)); });
    header->addWidget(m_signOut, 0, Qt::AlignTop);
    column->addLayout(header);

    // Search.
    //: Organization picker search placeholder.
    m_search = new NativeSearchField(tr("Search Companies"), false, this);
    m_search->setAccessibleName(tr("Search Companies"));
    ScaledFont::apply(m_search, TextStyle::body);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(40, 0, 40, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, &WorkspacePickerView::rebuildList);

    // The companies, then the invitations.
    auto *listBox = new QVBoxLayout;
    listBox->setContentsMargins(28, 0, 28, 0);
    listBox->setSpacing(8);
    m_list = new QListWidget(this);
    //: Accessible name of the list of the person's companies.
    m_list->setAccessibleName(tr("Companies"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this]() {
        if (m_rebuilding)
            return;
        const QList<QListWidgetItem *> chosen = m_list->selectedItems();
        // A cleared selection keeps the choice.
        if (!chosen.isEmpty() && chosen.first()->data(workspaceIdRole).isValid())
            m_selectedId = chosen.first()->data(workspaceIdRole).toString();
        refreshEnabling();
    });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        if (item->data(workspaceIdRole).isValid())
            openRow(item->data(workspaceIdRole).toString());
    });
    listBox->addWidget(m_list, 1);
    //: Workspace picker section.
    m_invitationsHeading = signInText(tr("Invitations"), TextStyle::headline, this);
    listBox->addWidget(m_invitationsHeading);
    m_invitations = new InvitationList(m_model, m_selection.invites, true, this);
    connect(m_invitations, &InvitationList::acceptingChanged, this, [this](bool accepting) {
        m_isAccepting = accepting;
        refreshEnabling();
    });
    listBox->addWidget(m_invitations);
    column->addLayout(listBox, 1);

    // Bottom bar.
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(40, 0, 40, 0);
    //: File menu.
    m_newCompany = signInButton(tr("New Company…"), this);
    //: Create workspace help.
    m_newCompany->setToolTip(tr("You become the owner. The Chief of Staff is created automatically."));
    connect(m_newCompany, &QPushButton::clicked, this, &WorkspacePickerView::showCreate);
    bottom->addWidget(m_newCompany);
    bottom->addStretch(1);
    //: Checkbox.
    m_remember = new QCheckBox(tr("Open this company automatically"), this);
    m_remember->setChecked(true);
    ScaledFont::apply(m_remember, TextStyle::body);
    connect(m_remember, &QCheckBox::toggled, m_invitations, &InvitationList::setRemember);
    bottom->addWidget(m_remember);
    //: Button.
    m_continue = signInButton(tr("Continue"), this);
    connect(m_continue, &QPushButton::clicked, this, &WorkspacePickerView::openChosen);
    bindDefaultAction(m_continue);
    bottom->addWidget(m_continue);
    column->addLayout(bottom);

    setTabOrder(m_search, m_list);
    connect(m_model.auth().get(), &Model::changed, this, &WorkspacePickerView::follow);
    rebuildList();
}

CreateWorkspaceSheet *WorkspacePickerView::createSheet() const
{
    return m_createSheet;
}

void WorkspacePickerView::follow()
{
    const WorkspaceSelection *now = m_model.auth()->phase().selection();
    if (!now || *now == m_selection)
        return;
    m_selection = *now;
    m_subtitle->setText(subtitle(m_selection));
    m_invitations->setInvites(m_selection.invites);
    rebuildList();
}

void WorkspacePickerView::rebuildList()
{
    m_rebuilding = true;
    m_list->clear();
    const auto addMessage = [this](const QString &text) {
        auto *item = new QListWidgetItem(text, m_list);
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(palette().color(QPalette::PlaceholderText));
    };
    const QList<WorkspaceSummary> matching = m_selection.workspacesMatching(m_search->text());
    if (m_selection.workspaces.isEmpty())
        //: Organization picker with no organizations.
        addMessage(tr("You don't belong to a company yet. Accept an invitation or create a company."));
    else if (matching.isEmpty())
        //: Organization picker search with no results; the argument is the search text as typed.
        addMessage(tr("No companies match “%1”. Clear the search or try another name.").arg(m_search->text()));
    const std::optional<WorkspaceSummary> chosen = m_selection.selectedWorkspace(m_selectedId, m_search->text());
    for (const WorkspaceSummary &workspace : matching) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(workspaceIdRole, workspace.id);
        item->setFlags(workspace.isAccessible ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled);
        QWidget *row = workspaceRow(workspace, m_list);
        item->setSizeHint(row->sizeHint());
        item->setData(Qt::AccessibleTextRole, row->accessibleName());
        m_list->setItemWidget(item, row);
        if (chosen && chosen->id == workspace.id) {
            item->setSelected(true);
            m_list->setCurrentItem(item);
        }
    }
    m_rebuilding = false;
    const bool hasInvites = !m_selection.invites.isEmpty();
    m_invitationsHeading->setVisible(hasInvites);
    m_invitations->setVisible(hasInvites);
    m_newCompany->setVisible(m_selection.canCreate);
    refreshEnabling();
}

void WorkspacePickerView::refreshEnabling()
{
    const bool chosen = m_selection.selectedWorkspace(m_selectedId, m_search->text()).has_value();
    m_continue->setEnabled(chosen && !m_isAccepting);
    m_signOut->setEnabled(!m_isAccepting);
    m_search->setEnabled(!m_isAccepting);
    m_newCompany->setEnabled(!m_isAccepting);
}

void WorkspacePickerView::chooseInitially()
{
    m_selectedId.reset();
    const WorkspaceSummary *first = nullptr;
    for (const WorkspaceSummary &workspace : std::as_const(m_selection.workspaces)) {
        if (!workspace.isAccessible)
            continue;
        if (!first)
            first = &workspace;
        if (m_selection.rememberedTenantId && workspace.id == *m_selection.rememberedTenantId) {
            m_selectedId = workspace.id;
            break;
        }
    }
    if (!m_selectedId && first)
        m_selectedId = first->id;
    rebuildList();
}

void WorkspacePickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    chooseInitially();
    if (m_selection.lostAccess) {
        if (AccessibilityAnnouncer *announcer = m_model.announcer())
            announcer->announce(subtitle(m_selection), AccessibilityAnnouncer::Priority::normal);
    }
    if (m_selection.workspaces.isEmpty() && m_model.auth()->unexpiredInvites().isEmpty())
        QTimer::singleShot(0, this, &WorkspacePickerView::showCreate);
}

void WorkspacePickerView::openRow(const QString &id)
{
    for (const WorkspaceSummary &workspace : m_selection.workspacesMatching(m_search->text())) {
        if (workspace.id == id && workspace.isAccessible) {
            m_selectedId = id;
            openChosen();
            return;
        }
    }
}

void WorkspacePickerView::openChosen()
{
    if (m_isAccepting)
        return;
    const std::optional<WorkspaceSummary> chosen = m_selection.selectedWorkspace(m_selectedId, m_search->text());
    if (!chosen)
        return;
    m_model.tasks().spawn(pickerOpenWorkspace(m_model.auth(), chosen->id, m_remember->isChecked()));
}

void WorkspacePickerView::showCreate()
{
    if (m_createSheet)
        return;
    m_createSheet = new CreateWorkspaceSheet(m_model, this);
    m_createSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_createSheet->open();
}

} // namespace velko
