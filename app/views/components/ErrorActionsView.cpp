#include "app/views/components/ErrorActionsView.h"

#include "app/foundation/runtime/Model.h"
#include "app/platform/Preferences.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/FlowLayout.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace velko {

namespace {

vrax::Task<void> checkRefusedCompany(std::function<vrax::Task<void>(AppError, vrax::VRAXClient)> handle, AppError error,
                                     vrax::VRAXClient client)
{
    auto awaited = handle(std::move(error), std::move(client));
    co_await std::move(awaited);
}

} // namespace

ErrorActionsView::ErrorActionsView(const AppError &error, bool wraps, Retry retry, ErrorViewEnvironment environment,
                                   QWidget *parent)
    : QWidget(parent), m_error(error), m_wraps(wraps), m_retry(std::move(retry)),
      m_codeLifetime(std::make_shared<ErrorCodePresentationLifetime>())
{
    m_enterCode = new QPushButton(enterCodeTitle(), this);
    m_recoveryButton = new QPushButton(this);
    m_ownerNote = new QLabel(ownerNoteText(), this);
    m_ownerNote->setForegroundRole(QPalette::PlaceholderText);
    m_copyDetails = new CopyDetailsButton(error, environment.announcer, this);
    for (QWidget *control : {static_cast<QWidget *>(m_enterCode), static_cast<QWidget *>(m_recoveryButton),
                             static_cast<QWidget *>(m_ownerNote)})
        ScaledFont::apply(control, TextStyle::callout);
    connect(m_enterCode, &QPushButton::clicked, this, &ErrorActionsView::pressEnterCode);
    connect(m_recoveryButton, &QPushButton::clicked, this, &ErrorActionsView::pressRecovery);
    setEnvironment(std::move(environment));
    relayout();
}

ErrorActionsView::~ErrorActionsView()
{
    m_refusedCheck.cancel();
    m_codeLifetime->isVisible = false;
    m_codeLifetime->presentationID.reset();
}

QString ErrorActionsView::tryAgainTitle()
{
    return QCoreApplication::translate("ErrorActions", "Try Again", "Error recovery");
}

QString ErrorActionsView::openSettingsTitle()
{
    return QCoreApplication::translate("ErrorActions", "Open Settings…", "Error recovery");
}

QString ErrorActionsView::signInAgainTitle()
{
    return QCoreApplication::translate("ErrorActions", "Sign In Again", "Error recovery");
}

QString ErrorActionsView::enterCodeTitle()
{
    return QCoreApplication::translate("ErrorActions", "Enter Code…", "Error recovery for a two-factor check");
}

QString ErrorActionsView::ownerNoteText()
{
    return QCoreApplication::translate("ErrorActions", "Ask the company owner", "Error recovery note");
}

void ErrorActionsView::setEnvironment(ErrorViewEnvironment environment)
{
    m_environment = std::move(environment);
    QObject::disconnect(m_signInConnection);
    if (m_environment.signInChanges)
        m_signInConnection =
            connect(m_environment.signInChanges.data(), &Model::changed, this, &ErrorActionsView::refresh);
    refresh();
}

void ErrorActionsView::setError(const AppError &error)
{
    const bool newId = error.id != m_error.id;
    m_error = error;
    m_copyDetails->setError(error);
    if (newId) {
        m_codeLifetime->errorID = error.id;
        endCodePresentation();
        if (isVisible())
            startRefusedCompanyCheck();
    }
    refresh();
}

void ErrorActionsView::refresh()
{
    using Kind = ErrorRecovery::Kind;
    const ErrorRecovery recovery = m_error.recovery;

    m_codeClient = m_environment.signedInClient ? m_environment.signedInClient() : std::nullopt;
    m_enterCode->setVisible(m_error.kind == AppError::Kind::mfaRequired && m_retry && m_codeClient
                            && m_environment.presentCodeSheet);

    QString title;
    switch (recovery.kind()) {
    case Kind::retryAfter:
    case Kind::retry:
        if (m_retry)
            title = tryAgainTitle();
        break;
    case Kind::openSettings:
        title = openSettingsTitle();
        break;
    case Kind::signInAgain:
        title = signInAgainTitle();
        break;
    case Kind::contactOwner:
    case Kind::none:
        break;
    }
    m_recoveryButton->setText(title);
    m_recoveryButton->setVisible(!title.isEmpty());
    m_ownerNote->setVisible(recovery.kind() == Kind::contactOwner);
}

void ErrorActionsView::setWraps(bool wraps)
{
    if (wraps == m_wraps)
        return;
    m_wraps = wraps;
    relayout();
}

void ErrorActionsView::relayout()
{
    delete layout(); // the controls stay
    QLayout *layout;
    if (m_wraps) {
        layout = new FlowLayout(12, this);
    } else {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        layout = row;
    }
    for (QWidget *control : {static_cast<QWidget *>(m_enterCode), static_cast<QWidget *>(m_recoveryButton),
                             static_cast<QWidget *>(m_ownerNote), static_cast<QWidget *>(m_copyDetails)})
        layout->addWidget(control);
    if (auto *row = qobject_cast<QHBoxLayout *>(layout)) {
        for (int i = 0; i < row->count(); ++i)
            row->setAlignment(row->itemAt(i)->widget(), Qt::AlignVCenter);
        row->addStretch(1);
    }
}

void ErrorActionsView::pressEnterCode()
{
    if (!m_codeClient || !m_environment.presentCodeSheet)
        return;
    m_codeLifetime->presentationID = QUuid::createUuid();
    m_asksForCode = true;
    ErrorCodeSheet sheet{m_codeLifetime, m_codeLifetime->presentationID, *m_codeClient, m_error.id, m_retry,
                         m_environment};
    QPointer<ErrorActionsView> self(this);
    m_environment.presentCodeSheet(sheet.operations(), [sheet, self] {
        sheet.contentGone();
        if (self && self->m_codeLifetime->presentationID != sheet.token)
            self->m_asksForCode = self->m_codeLifetime->presentationID.has_value();
    });
}

void ErrorActionsView::pressRecovery()
{
    const ErrorRecovery recovery = m_error.recovery;
    switch (recovery.kind()) {
    case ErrorRecovery::Kind::retryAfter:
    case ErrorRecovery::Kind::retry:
        if (m_retry)
            m_retry();
        break;
    case ErrorRecovery::Kind::openSettings:
        openSettingsPane(recovery.pane());
        break;
    case ErrorRecovery::Kind::signInAgain:
        if (m_environment.signOut)
            m_environment.signOut();
        break;
    case ErrorRecovery::Kind::contactOwner:
    case ErrorRecovery::Kind::none:
        break;
    }
}

void ErrorActionsView::openSettingsPane(SettingsPane pane)
{
    std::optional<CompanySettingsPage> page;
    switch (pane) {
    case SettingsPane::workspace:
        page = CompanySettingsPage::plan;
        break;
    case SettingsPane::approvals:
        page = CompanySettingsPage::approvals;
        break;
    case SettingsPane::integrations:
        page = CompanySettingsPage::connections;
        break;
    default:
        break;
    }
    if (!page) {
        if (m_environment.preferences)
            m_environment.preferences->setValue(QStringLiteral("settings.pane"), settingsPaneStoredValue(pane));
        if (m_environment.openSettings)
            m_environment.openSettings();
        return;
    }
    if (m_environment.showCompanySettings) {
        if (m_environment.showCompanySettings->open)
            m_environment.showCompanySettings->open(*page);
        return;
    }
    if (m_environment.showCompanySettingsInMainWindow)
        m_environment.showCompanySettingsInMainWindow(*page);
}

void ErrorActionsView::startRefusedCompanyCheck()
{
    m_refusedCheck.cancel();
    m_refusedCheck = {};
    if (m_error.status != 403 || !m_environment.handleAccessRefused || !m_environment.signedInClient)
        return;
    const std::optional<vrax::VRAXClient> client = m_environment.signedInClient();
    if (!client)
        return;
    m_refusedCheck = vrax::spawn(checkRefusedCompany(m_environment.handleAccessRefused, m_error, *client));
}

void ErrorActionsView::endCodePresentation()
{
    m_codeLifetime->presentationID.reset();
    m_asksForCode = false;
}

void ErrorActionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const bool wasVisible = m_codeLifetime->isVisible;
    m_codeLifetime->isVisible = true;
    m_codeLifetime->errorID = m_error.id;
    if (!wasVisible)
        startRefusedCompanyCheck();
    refresh();
}

void ErrorActionsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_codeLifetime->isVisible = false;
    endCodePresentation();
    m_refusedCheck.cancel();
    m_refusedCheck = {};
}

} // namespace velko
