#include "app/views/conversation/RunRefinementSheet.h"

#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/conversation/ConversationSymbolLabel.h"
#include "app/views/conversation/InlineTwoFactorCheck.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

using Phase = ConversationRunRefinement::Phase;

QString refinementText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("RunRefinementSheet", text, comment);
}

} // namespace

QString RunRefinementSheet::phaseExplanation(Phase phase)
{
    switch (phase) {
    case Phase::ready:
    case Phase::pausing:
        return refinementText("Pause this run before adding a note. The current action finishes before the run "
                              "pauses.",
                              "Pause boundary explanation");
    case Phase::waitingForPause:
        return refinementText("The pause request was accepted. Waiting for the current action to finish.",
                              "Pause receipt is not a paused run");
    case Phase::paused:
    case Phase::resuming:
        return refinementText("The run is paused. Review your note, then choose Resume with Note.",
                              "Explicit paused refinement step");
    case Phase::accepted:
        return refinementText("Your note was accepted and the run resumed.", "Refinement receipt");
    case Phase::changed:
        break;
    }
    return refinementText("This run changed. Close this review and check the conversation. Your draft is kept.",
                          "Stale refinement review");
}

QString RunRefinementSheet::lengthLimitText()
{
    return refinementText("Use a note of %1 characters or fewer.",
                          "Refinement note length limit; the argument is the locale-formatted number")
        .arg(QLocale().toString(qlonglong(ConversationRunRefinement::maxNoteLength)));
}

RunRefinementSheet::RunRefinementSheet(std::shared_ptr<ConversationRunRefinement> refinement,
                                       std::function<void()> cancel, ErrorViewEnvironment errors,
                                       AccessibilityAnnouncer *announcer, QWidget *parent)
    : QDialog(parent), m_refinement(std::move(refinement)), m_cancelAction(std::move(cancel)),
      m_errors(std::move(errors)), m_announcer(announcer), m_pages(new QStackedWidget(this)),
      m_form(new QWidget(m_pages))
{
    setWindowTitle(refinementText("Pause and Refine", "Refinement sheet title"));
    setMinimumSize(440, 360);
    resize(560, 480);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->addWidget(m_pages);

    auto *column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *title = conversationTextLabel(m_form, TextStyle::title2, false);
    ScaledFont::apply(title, TextStyle::title2, QFont::DemiBold);
    title->setText(refinementText("Pause and Refine", "Refinement sheet title"));
    column->addWidget(title);

    auto *scroll = new QScrollArea(m_form);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(12);
    m_explanation = conversationTextLabel(body, TextStyle::callout, true);
    bodyLayout->addWidget(m_explanation);
    auto *heading = conversationTextLabel(body, TextStyle::callout, false);
    ScaledFont::apply(heading, TextStyle::callout, QFont::DemiBold);
    heading->setText(refinementText("Refinement", "Refinement note field"));
    bodyLayout->addWidget(heading);
    m_note = new QPlainTextEdit(body);
    m_note->setMinimumHeight(140);
    m_note->setAccessibleName(refinementText("Refinement", "Refinement note field"));
    ScaledFont::apply(m_note, TextStyle::body);
    m_note->setPlainText(m_refinement->note());
    bodyLayout->addWidget(m_note);
    m_length = conversationTextLabel(body, TextStyle::caption, true);
    m_length->setText(lengthLimitText());
    bodyLayout->addWidget(m_length);
    auto *attachments = conversationTextLabel(body, TextStyle::caption, true);
    attachments->setText(
        refinementText("Attachments remain in your draft for a later message.", "Resume only supports a text note"));
    bodyLayout->addWidget(attachments);
    m_errorLayout = new QVBoxLayout;
    m_errorLayout->setSpacing(8);
    m_error = conversationTextLabel(body, TextStyle::callout, true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLayout->addWidget(m_error);
    m_confirm = new QPushButton(refinementText("Confirm It's You", "Error title"), body);
    m_errorLayout->addWidget(m_confirm, 0, Qt::AlignLeft);
    bodyLayout->addLayout(m_errorLayout);
    m_checkPause =
        new QPushButton(refinementText("Check Pause Status", "Read-only refresh after acknowledged pause"), body);
    bodyLayout->addWidget(m_checkPause, 0, Qt::AlignLeft);
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *spinner = new QProgressBar(m_form);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    spinner->setAccessibleName(refinementText("In Progress", "Accessibility label of a progress indicator"));
    m_spinner = spinner;
    buttons->addWidget(m_spinner);
    buttons->addStretch(1);
    m_cancel = new QPushButton(m_form);
    m_primary = new QPushButton(m_form);
    m_cancel->setAutoDefault(false);
    m_primary->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_primary);
    column->addLayout(buttons);
    m_pages->addWidget(m_form);

    connect(m_note, &QPlainTextEdit::textChanged, this, [this]() {
        if (m_note->toPlainText() != m_refinement->note())
            m_refinement->setNote(m_note->toPlainText());
    });
    connect(m_cancel, &QPushButton::clicked, this, &RunRefinementSheet::reject);
    connect(m_primary, &QPushButton::clicked, this, [this]() {
        const Phase phase = m_refinement->phase();
        if (phase == Phase::ready || phase == Phase::pausing)
            m_refinement->pause();
        else
            m_refinement->resumeWithNote();
    });
    connect(m_checkPause, &QPushButton::clicked, this, [this]() { m_refinement->readPausedState(); });
    connect(m_confirm, &QPushButton::clicked, this, [this]() {
        if (m_refinement->actionError())
            openCodeCheck(m_refinement->actionError()->id);
    });
    connect(m_refinement.get(), &Model::changed, this, &RunRefinementSheet::refresh);
    if (m_refinement->actionError())
        m_seenErrorID = m_refinement->actionError()->id;
    refresh();
    m_note->setFocus();
}

RunRefinementSheet::~RunRefinementSheet() = default;

QString RunRefinementSheet::explanation() const
{
    return m_explanation->text();
}

QString RunRefinementSheet::lengthWarning() const
{
    return m_length->isHidden() ? QString() : m_length->text();
}

QString RunRefinementSheet::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void RunRefinementSheet::refresh()
{
    const ConversationRunRefinement &refinement = *m_refinement;
    const Phase phase = refinement.phase();
    const bool working = refinement.isWorking();
    m_explanation->setText(phaseExplanation(phase));
    if (m_note->toPlainText() != refinement.note())
        m_note->setPlainText(refinement.note());
    m_note->setEnabled(!working && phase != Phase::accepted && phase != Phase::changed);
    m_length->setVisible(refinement.note().size() > ConversationRunRefinement::maxNoteLength);

    const auto &error = refinement.actionError();
    const std::optional<QUuid> errorID = error ? std::optional<QUuid>(error->id) : std::nullopt;
    if (errorID != m_seenErrorID) {
        // A new error, or none: a check opened for another error closes.
        m_seenErrorID = errorID;
        if (m_codeErrorID && m_codeErrorID != errorID)
            closeCodeCheck();
    }
    m_error->setText(error ? error->message() : QString());
    m_error->setVisible(error.has_value());
    const bool stepUp = error && error->kind == AppError::Kind::mfaRequired;
    m_confirm->setVisible(stepUp);
    if (m_errorActions && (!error || stepUp || m_errorActions->error().id != error->id)) {
        m_errorActions->hide();
        m_errorActions->deleteLater();
        m_errorActions = nullptr;
    }
    if (error && !stepUp && !m_errorActions) {
        m_errorActions = new ErrorActionsView(*error, /*wraps=*/true, m_refinement->retryAction(), m_errors,
                                              m_error->parentWidget());
        m_errorLayout->addWidget(m_errorActions);
    }

    m_checkPause->setVisible(phase == Phase::waitingForPause && !working);
    m_spinner->setVisible(working);
    m_cancel->setText(phase == Phase::accepted ? refinementText("Done", "Button") : refinementText("Cancel", "Button"));
    if (phase == Phase::ready || phase == Phase::pausing) {
        m_primary->setText(refinementText("Pause Run", "Explicit pause before refinement"));
        m_primary->setVisible(true);
        m_primary->setEnabled(refinement.canPause());
    } else if (phase == Phase::paused || phase == Phase::resuming) {
        m_primary->setText(refinementText("Resume with Note", "Explicit resume with reviewed note"));
        m_primary->setVisible(true);
        m_primary->setEnabled(refinement.canResume());
    } else {
        m_primary->setVisible(false);
    }
}

void RunRefinementSheet::openCodeCheck(const QUuid &errorID)
{
    const auto retry = m_refinement->retryAction();
    if (!retry)
        return; // without a retry the form stays
    closeCodeCheck();
    m_codeErrorID = errorID;
    std::weak_ptr<ConversationRunRefinement> weak = m_refinement;
    TwoFactorVerification::Operations operations;
    operations.contextIsCurrent = [weak, errorID]() {
        const auto refinement = weak.lock();
        return refinement && refinement->actionError() && refinement->actionError()->id == errorID
               && refinement->phase() != Phase::changed;
    };
    useWeakTwoFactorCodes(operations, weak, errorID, &ConversationRunRefinement::verifyStepUpCode,
                          &ConversationRunRefinement::verifyStepUpRecoveryCode);
    operations.onRecoveryUsed = [](int) {};
    QPointer<RunRefinementSheet> self(this);
    operations.onConfirmed = [self, weak, errorID]() {
        const auto refinement = weak.lock();
        if (!self || !refinement || !refinement->actionError() || refinement->actionError()->id != errorID)
            return;
        const auto again = refinement->retryAction();
        self->closeCodeCheck();
        if (again)
            again();
    };
    operations.acceptedNoteDuration = std::chrono::milliseconds(1500);
    auto verification = makeModel<TwoFactorVerification>(operations);
    m_check = new InlineTwoFactorCheck(
        verification, true, refinementText("Back", "Button"),
        [self]() {
            if (self)
                self->closeCodeCheck();
        },
        m_announcer, m_pages);
    m_pages->addWidget(m_check);
    m_pages->setCurrentWidget(m_check);
}

void RunRefinementSheet::closeCodeCheck()
{
    m_codeErrorID.reset();
    m_pages->setCurrentWidget(m_form);
    if (m_check) {
        m_pages->removeWidget(m_check);
        m_check->hide();
        m_check->deleteLater();
        m_check = nullptr;
    }
}

void RunRefinementSheet::reject()
{
    if (m_cancelAction)
        m_cancelAction();
    QDialog::reject();
}

void RunRefinementSheet::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        m_refinement->close();
}

} // namespace velko
