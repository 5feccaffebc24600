#include "app/views/signin/CreateWorkspaceSheet.h"

#include "app/auth/AuthController.h"
#include "app/auth/SignInRules.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/shell/AppModel.h"
#include "app/views/components/InlineNote.h"
#include "app/views/signin/SignInErrorLabel.h"
#include "app/views/signin/SignInSupport.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/CancellationError.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace velko {

namespace {

vrax::Task<> createWorkspaceRequested(QPointer<CreateWorkspaceSheet> sheet, std::weak_ptr<AuthController> weak,
                                      QString name, QString key)
{
    const auto auth = weak.lock();
    if (!auth)
        co_return;
    std::optional<AppError> failure;
    try {
        co_await auth->createCompany(name, std::nullopt, vrax::JSONObject(), key);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (sheet)
        sheet->creationEnded(failure);
}

} // namespace

CreateWorkspaceSheet::CreateWorkspaceSheet(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setWindowModality(Qt::WindowModal);
    //: Sheet title.
    setWindowTitle(tr("New Company"));
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    QLabel *title = signInText(tr("New Company"), TextStyle::title2, this, QFont::DemiBold);
    title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title);
    QLabel *help = signInText(
        //: New-company sheet help.
        tr("Give it a name. The Chief of Staff is created automatically."), TextStyle::body, this);
    help->setWordWrap(true);
    useSecondaryColour(help);
    column->addWidget(help);
    m_name = new QLineEdit(this);
    //: Field.
    m_name->setPlaceholderText(tr("Name"));
    m_name->setAccessibleName(tr("Name"));
    ScaledFont::apply(m_name, TextStyle::body);
    connect(m_name, &QLineEdit::textChanged, this, &CreateWorkspaceSheet::nameChanged);
    column->addWidget(m_name);
    m_limit = signInText(
        //: Note under a company name at its length limit; the argument is the limit.
        tr("A company name can be up to %1 characters.").arg(nameLimit), TextStyle::caption, this);
    useSecondaryColour(m_limit);
    column->addWidget(m_limit);
    m_errorSlot = new QVBoxLayout;
    m_errorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_errorSlot);

    auto *controls = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumSize(60, 10);
    //: Accessible name of the progress while a company is created.
    m_progress->setAccessibleName(tr("Creating the company"));
    controls->addWidget(m_progress);
    controls->addStretch(1);
    //: Button.
    m_cancel = signInButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    controls->addWidget(m_cancel);
    //: Button.
    m_create = signInButton(tr("Create"), this);
    m_create->setDefault(true);
    connect(m_create, &QPushButton::clicked, this, &CreateWorkspaceSheet::create);
    controls->addWidget(m_create);
    column->addLayout(controls);
    m_name->setFocus();
    refresh();
}

QString CreateWorkspaceSheet::trimmedName() const
{
    const QString &text = m_name->text();
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

void CreateWorkspaceSheet::nameChanged()
{
    const QString cut = truncatedToUTF16Length(m_name->text(), nameLimit);
    if (cut != m_name->text()) {
        m_name->setText(cut); // comes back here with nothing to cut
        return;
    }
    m_error.reset();
    refresh();
}

void CreateWorkspaceSheet::create()
{
    const QString name = trimmedName();
    if (name.isEmpty() || m_isWorking)
        return;
    // The same name retried keeps its key: a reply lost on the way must not
    // make a second company.
    const QString signature = name;
    if (!m_attempt || m_attempt->first != signature)
        m_attempt = std::make_pair(signature, vrax::newUUIDString());
    m_isWorking = true;
    m_error.reset();
    refresh();
    m_model.tasks().spawn(
        createWorkspaceRequested(QPointer<CreateWorkspaceSheet>(this), m_model.auth(), name, m_attempt->second));
}

void CreateWorkspaceSheet::creationEnded(const std::optional<AppError> &error)
{
    if (!error) {
        accept(); // still working while it closes
        return;
    }
    m_error = error;
    m_isWorking = false;
    refresh();
}

void CreateWorkspaceSheet::refresh()
{
    m_name->setEnabled(!m_isWorking);
    m_limit->setVisible(m_name->text().size() >= nameLimit);
    m_progress->setVisible(m_isWorking);
    m_cancel->setEnabled(!m_isWorking);
    m_create->setEnabled(!m_isWorking && !trimmedName().isEmpty());

    delete m_errorLabel;
    m_errorLabel = nullptr;
    delete m_conflict;
    m_conflict = nullptr;
    if (m_error) {
        if (m_error->status == 409) {
            const QString text =
                //: The platform refused a company name whose web address another company has.
                tr("Another company already has the web address made from this name. Try a different name.");
            m_conflict = new InlineNote(text, InlineNote::Kind::error, this);
            m_errorSlot->addWidget(m_conflict);
            if (AccessibilityAnnouncer *announcer = m_model.announcer())
                announcer->announce(text, AccessibilityAnnouncer::Priority::normal);
        } else {
            m_errorLabel = new SignInErrorLabel(*m_error, m_model.announcer(), this);
            m_errorSlot->addWidget(m_errorLabel);
        }
    }
    adjustSize();
}

} // namespace velko
