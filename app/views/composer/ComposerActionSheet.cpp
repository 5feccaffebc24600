#include "app/views/composer/ComposerActionSheet.h"

#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/conversation/InlineTwoFactorCheck.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <limits>

namespace velko {

namespace {

constexpr char sheetContext[] = "ComposerActionSheet";

QString sheetText(const char *text, const char *comment)
{
    return QCoreApplication::translate(sheetContext, text, comment);
}

QLabel *sheetNote(QWidget *parent, TextStyle style)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    ScaledFont::apply(label, style);
    QPalette colours = label->palette();
    QColor secondary = colours.color(QPalette::WindowText);
    secondary.setAlphaF(0.65);
    colours.setColor(QPalette::WindowText, secondary);
    label->setPalette(colours);
    label->hide();
    return label;
}

QLabel *sheetFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    ScaledFont::apply(label, TextStyle::callout, QFont::DemiBold);
    return label;
}

} // namespace

QString ComposerActionSheet::expiryText()
{
    return sheetText("Choose a time in the future to schedule this task.",
                     "Why Schedule Task is disabled: the chosen time has passed");
}

ComposerActionSheet::ComposerActionSheet(std::shared_ptr<ComposerActionModel> model, QString agentName,
                                         ErrorViewEnvironment errors, QWidget *parent,
                                         AccessibilityAnnouncer *announcer)
    : QDialog(parent), m_model(std::move(model)), m_agentName(std::move(agentName)), m_errors(std::move(errors)),
      m_announcer(announcer)
{
    const bool task = m_model->kind() == ComposerActionModel::Kind::schedule;
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(440, task ? 380 : 340);
    resize(560, task ? 520 : 380);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    m_formPage = new QWidget(m_pages);
    m_pages->addWidget(m_formPage);
    auto *stack = new QVBoxLayout(m_formPage);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto *heading = new QLabel(
        task ? sheetText("Schedule Task", "Task sheet title") : sheetText("Remember", "Memory sheet title"), this);
    heading->setWordWrap(true);
    ScaledFont::apply(heading, TextStyle::title2, QFont::DemiBold);
    heading->setAccessibleName(heading->text());
    setWindowTitle(heading->text());
    stack->addWidget(heading);

    m_saved =
        new QLabel(task ? sheetText("Task Scheduled", "Task saved") : sheetText("Memory Saved", "Memory saved"), this);
    m_saved->setAlignment(Qt::AlignCenter);
    ScaledFont::apply(m_saved, TextStyle::title3);
    m_saved->hide();
    stack->addWidget(m_saved, 1);

    auto *scroll = new QScrollArea(m_formPage);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = scroll;
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);

    QLabel *scope = sheetNote(content, TextStyle::callout);
    scope->setText(
        task ? sheetText("A scheduled task for %1.", "Task sheet scope").arg(m_agentName)
             : sheetText("Saved in %1’s memory for all conversations.", "Memory sheet scope").arg(m_agentName));
    scope->show();
    column->addWidget(scope);
    m_uncertain = sheetNote(content, TextStyle::callout);
    m_uncertain->setText(sheetText("Saving may have finished. Try Again repeats the same save. You can edit after the "
                                   "result is confirmed.",
                                   "Uncertain composer action preserves original payload and key"));
    column->addWidget(m_uncertain);

    m_form = new QWidget(content);
    auto *fields = new QVBoxLayout(m_form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    if (task) {
        const QString titleText = sheetText("Task Title", "Task editor");
        fields->addWidget(sheetFieldLabel(titleText, m_form));
        m_title = new QLineEdit(m_model->title(), m_form);
        m_title->setPlaceholderText(titleText);
        m_title->setAccessibleName(titleText);
        fields->addWidget(m_title);
        connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_model->setTitle(text);
            fieldEdited();
        });
        // Return in the title moves on to the instructions.
        connect(m_title, &QLineEdit::returnPressed, this, [this]() { m_content->setFocus(); });
    }
    const QString contentText =
        task ? sheetText("Instructions", "Task editor") : sheetText("What to Remember", "Memory editor");
    fields->addWidget(sheetFieldLabel(contentText, m_form));
    m_content = new QPlainTextEdit(m_form);
    m_content->setPlainText(m_model->content());
    m_content->setMinimumHeight(120);
    m_content->setAccessibleName(contentText);
    m_content->setTabChangesFocus(true);
    fields->addWidget(m_content);
    connect(m_content, &QPlainTextEdit::textChanged, this, [this]() {
        if (m_updating || m_content->toPlainText() == m_model->content())
            return;
        m_model->setContent(m_content->toPlainText());
        fieldEdited();
    });
    m_limit = sheetNote(m_form, TextStyle::caption);
    if (task)
        m_limit->setText(sheetText("Use a title of %1 characters or fewer and instructions of %2 characters or fewer.",
                                   "Task draft validation limits; the arguments are locale-formatted numbers")
                             .arg(QLocale().toString(qlonglong(ComposerActionModel::maxTitleLength)),
                                  QLocale().toString(qlonglong(ComposerActionModel::maxInstructionsLength))));
    else
        m_limit->setText(
            sheetText("Use text of %1 or less.", "Memory ingest byte limit; the argument is the locale-formatted size")
                .arg(QLocale().formattedDataSize(ComposerActionModel::maxMemoryBytes, 0,
                                                 QLocale::DataSizeTraditionalFormat)));
    fields->addWidget(m_limit);
    if (task) {
        const QString whenText = sheetText("When", "Task schedule");
        fields->addWidget(sheetFieldLabel(whenText, m_form));
        m_date = new QDateTimeEdit(m_model->date().toLocalTime(), m_form);
        m_date->setCalendarPopup(true);
        m_date->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
        m_date->setMinimumDateTime(QDateTime::currentDateTime());
        m_date->setAccessibleName(whenText);
        fields->addWidget(m_date);
        connect(m_date, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &when) {
            if (m_updating)
                return;
            m_model->setDate(when.toUTC());
            fieldEdited();
            watchScheduleTime();
        });
        m_expiry = sheetNote(m_form, TextStyle::caption);
        m_expiry->setText(expiryText());
        fields->addWidget(m_expiry);
        const QString repeatText = sheetText("Repeat", "Task schedule");
        fields->addWidget(sheetFieldLabel(repeatText, m_form));
        m_repeat = new QComboBox(m_form);
        m_repeat->addItem(sheetText("Never", "Recurrence"));
        m_repeat->addItem(sheetText("Daily", "Recurrence"));
        m_repeat->addItem(sheetText("Weekly", "Recurrence"));
        m_repeat->setAccessibleName(repeatText);
        m_repeat->setCurrentIndex(int(m_model->repetition()));
        fields->addWidget(m_repeat);
        connect(m_repeat, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (m_updating || index < 0)
                return;
            m_model->setRepetition(ComposerActionModel::Repetition(index));
            fieldEdited();
        });
        QLabel *zone = sheetNote(m_form, TextStyle::caption);
        const QTimeZone local = QTimeZone::systemTimeZone();
        const QString zoneName = local.displayName(QTimeZone::GenericTime, QTimeZone::LongName);
        zone->setText(zoneName.isEmpty() ? QString::fromUtf8(local.id()) : zoneName);
        zone->show();
        fields->addWidget(zone);
        m_confirmation = new QCheckBox(sheetText("Ask before running", "Scheduled task confirmation"), m_form);
        m_confirmation->setChecked(m_model->requiresConfirmation());
        fields->addWidget(m_confirmation);
        connect(m_confirmation, &QCheckBox::toggled, this, [this](bool on) {
            if (m_updating)
                return;
            m_model->setRequiresConfirmation(on);
            fieldEdited();
        });
    }
    column->addWidget(m_form);

    m_failure = sheetNote(content, TextStyle::callout);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_failure);
    m_stepUp = new QWidget(content);
    auto *stepUp = new QHBoxLayout(m_stepUp);
    stepUp->setContentsMargins(0, 0, 0, 0);
    m_confirm = new QPushButton(sheetText("Confirm It's You", "Error title"), m_stepUp);
    stepUp->addWidget(m_confirm);
    m_copyDetails =
        new CopyDetailsButton(AppError(AppError::Kind::unknown, ErrorRecovery::none()), m_announcer, m_stepUp);
    stepUp->addWidget(m_copyDetails);
    stepUp->addStretch(1);
    m_stepUp->hide();
    column->addWidget(m_stepUp);
    connect(m_confirm, &QPushButton::clicked, this, [this]() {
        if (const AppError *error = m_model->state().error())
            openCodeCheck(error->id);
    });
    m_closingNote = sheetNote(content, TextStyle::caption);
    m_closingNote->setText(sheetText("Closing keeps your text for recovery. It won’t cancel a save that has already "
                                     "started.",
                                     "Closing a dispatched composer action does not undo server acceptance"));
    column->addWidget(m_closingNote);
    column->addStretch(1);

    m_progress = sheetNote(m_formPage, TextStyle::callout);
    m_progress->setText(sheetText("Saving…", "Composer action save progress"));
    stack->addWidget(m_progress);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_cancel = new QPushButton(m_formPage);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_action = new QPushButton(task ? sheetText("Schedule Task", "Task scheduling verb, also the sheet title")
                                    : sheetText("Save", "Button"),
                               m_formPage);
    m_action->setDefault(true);
    m_action->setToolTip(task ? sheetText("Schedule Task (Ctrl+Return)", "Task scheduling keyboard shortcut tooltip")
                              : sheetText("Save (Ctrl+Return)", "Tooltip"));
    buttons->addWidget(m_action);
    stack->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_action, &QPushButton::clicked, this, [this]() {
        if (m_action->isEnabled())
            m_model->submit();
    });
    auto *submitShortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Return), this);
    connect(submitShortcut, &QShortcut::activated, m_action, [this]() {
        if (m_action->isVisible() && m_action->isEnabled())
            m_model->submit();
    });

    m_expiryTimer = new QTimer(this);
    m_expiryTimer->setSingleShot(true);
    m_expiryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_expiryTimer, &QTimer::timeout, this, [this]() {
        m_model->noteScheduleTimeReached(m_model->date());
        // A timer may wake a little early: wait for the rest.
        if (!m_model->scheduleTimeExpired() && m_model->isEditable())
            watchScheduleTime();
    });

    connect(m_model.get(), &Model::changed, this, &ComposerActionSheet::refresh);
    refresh();
    watchScheduleTime();
    if (task)
        m_title->setFocus();
    else
        m_content->setFocus();
}

ComposerActionSheet::~ComposerActionSheet() = default;

void ComposerActionSheet::fieldEdited()
{
    m_model->draftChanged();
}

void ComposerActionSheet::watchScheduleTime()
{
    if (m_model->kind() != ComposerActionModel::Kind::schedule)
        return;
    const qint64 wait = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(m_model->date()));
    m_expiryTimer->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void ComposerActionSheet::refresh()
{
    m_updating = true;
    const ComposerActionModel &model = *m_model;
    const ActionState &state = model.state();
    const bool task = model.kind() == ComposerActionModel::Kind::schedule;

    m_saved->setVisible(state.isDone());
    m_body->setVisible(!state.isDone());
    m_form->setEnabled(model.isEditable() && model.isPermitted());
    if (m_title && m_title->text() != model.title())
        m_title->setText(model.title());
    if (m_content->toPlainText() != model.content())
        m_content->setPlainText(model.content());
    m_limit->setVisible(model.contentExceedsLimit() || (task && model.titleExceedsLimit()));
    if (m_expiry) {
        const bool expired = model.scheduleTimeHasPassed() && model.isEditable();
        m_expiry->setVisible(expired);
        if (expired && !m_expiryShown && m_announcer)
            m_announcer->announce(expiryText(), AccessibilityAnnouncer::Priority::normal);
        m_expiryShown = expired;
    }
    m_uncertain->setVisible(model.deliveryIsUncertain());
    m_closingNote->setVisible(state.isWorking() || model.deliveryIsUncertain());
    m_progress->setVisible(state.isWorking());

    const AppError *error = state.error();
    const std::optional<QUuid> errorID = error ? std::optional<QUuid>(error->id) : std::nullopt;
    if (errorID != m_seenErrorID) {
        // A new failure, or none: a check opened for another one closes.
        m_seenErrorID = errorID;
        if (m_codeErrorID && m_codeErrorID != errorID)
            closeCodeCheck();
    }
    const bool stepUp = error && error->kind == AppError::Kind::mfaRequired;
    m_failure->setVisible(error != nullptr);
    m_stepUp->setVisible(stepUp);
    if (stepUp)
        m_copyDetails->setError(*error);
    if (stepUp && m_errorActions) {
        delete m_errorActions;
        m_errorActions = nullptr;
    }
    if (error && !stepUp) {
        m_failure->setText(error->message());
        std::weak_ptr<ComposerActionModel> weak = m_model;
        const QUuid errorID = error->id;
        auto retry = [weak, errorID]() {
            if (const auto held = weak.lock()) {
                held->noteTwoFactorConfirmed(errorID);
                held->dispatch();
            }
        };
        if (!m_errorActions) {
            m_errorActions = new ErrorActionsView(*error, /*wraps=*/true, retry, m_errors, m_failure->parentWidget());
            auto *column = static_cast<QVBoxLayout *>(m_failure->parentWidget()->layout());
            column->insertWidget(column->indexOf(m_failure) + 1, m_errorActions);
        } else if (m_errorActions->error().id != error->id) {
            // A new failure gets fresh controls.
            delete m_errorActions;
            m_errorActions = new ErrorActionsView(*error, /*wraps=*/true, retry, m_errors, m_failure->parentWidget());
            auto *column = static_cast<QVBoxLayout *>(m_failure->parentWidget()->layout());
            column->insertWidget(column->indexOf(m_failure) + 1, m_errorActions);
        }
    } else if (m_errorActions) {
        delete m_errorActions;
        m_errorActions = nullptr;
    }

    if (state.isDone())
        m_cancel->setText(sheetText("Done", "Button"));
    else if (state.isWorking() || model.deliveryIsUncertain())
        m_cancel->setText(sheetText("Close", "Button"));
    else
        m_cancel->setText(sheetText("Cancel", "Button"));
    m_action->setVisible(!state.isDone());
    m_action->setEnabled(model.canSubmit() && !model.scheduleTimeHasPassed());
    m_updating = false;
}

void ComposerActionSheet::openCodeCheck(const QUuid &errorID)
{
    closeCodeCheck();
    m_codeErrorID = errorID;
    std::weak_ptr<ComposerActionModel> weak = m_model;
    const auto stillFailing = [weak, errorID]() {
        const auto model = weak.lock();
        const AppError *error = model ? model->state().error() : nullptr;
        return model && !model->isClosed() && error && error->id == errorID;
    };
    TwoFactorVerification::Operations operations;
    operations.contextIsCurrent = stillFailing;
    useWeakTwoFactorCodes(operations, weak, errorID, &ComposerActionModel::verifyCode,
                          &ComposerActionModel::verifyRecoveryCode);
    operations.onRecoveryUsed = [](int) {};
    QPointer<ComposerActionSheet> self(this);
    operations.onConfirmed = [self, weak, stillFailing]() {
        const auto model = weak.lock();
        if (!self || !model || !stillFailing())
            return;
        // Back to the form, and the save goes again under a new key.
        self->closeCodeCheck();
        model->dispatch();
    };
    operations.acceptedNoteDuration = std::chrono::milliseconds(1500);
    auto verification = makeModel<TwoFactorVerification>(operations);
    m_check = new InlineTwoFactorCheck(
        verification, true, sheetText("Back", "Button"),
        [self]() {
            if (self)
                self->closeCodeCheck();
        },
        m_announcer, m_pages);
    m_pages->addWidget(m_check);
    m_pages->setCurrentWidget(m_check);
}

void ComposerActionSheet::closeCodeCheck()
{
    m_codeErrorID.reset();
    m_pages->setCurrentWidget(m_formPage);
    if (m_check) {
        m_pages->removeWidget(m_check);
        m_check->hide();
        m_check->deleteLater();
        m_check = nullptr;
    }
}

void ComposerActionSheet::done(int result)
{
    // However the sheet goes, the wait stops; a write already sent stays uncertain.
    if (!m_interrupted) {
        m_interrupted = true;
        m_model->interrupt();
    }
    QDialog::done(result);
}

namespace {

// A schedule's suggested title: the first line that holds more than white
// space, cut to 80 characters without splitting a character in two.
QString scheduleTitle(const QString &content)
{
    constexpr qsizetype titleLength = 80;
    const QStringList lines = content.split(QRegularExpression(QStringLiteral("\\R")));
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        QString title = line.left(titleLength);
        if (title.size() == titleLength && title.back().isHighSurrogate())
            title.chop(1);
        return title;
    }
    return {};
}

} // namespace

ComposerActionSheet::Factory ComposerActionSheet::factory(std::weak_ptr<WorkspaceSession> session,
                                                          ErrorViewEnvironment errors,
                                                          AccessibilityAnnouncer *announcer)
{
    return [session, errors, announcer](ComposerActionModel::Kind kind,
                                        const std::shared_ptr<ConversationModel> &conversation, const QString &content,
                                        QWidget *parent) -> QDialog * {
        const auto workspace = session.lock();
        if (!workspace || !conversation)
            return nullptr;
        std::shared_ptr<ComposerActionModel> action;
        if (auto kept = conversation->retainedComposerAction(kind);
            kept && !kept->isClosed() && kept->deliveryIsUncertain() && kept->isPermitted()) {
            action = kept;
        } else {
            conversation->releaseComposerAction(kind);
            ComposerActionModel::Setup setup;
            setup.kind = kind;
            setup.agentID = conversation->agentId();
            setup.client = conversation->client();
            setup.identity = workspace->identity();
            std::weak_ptr<ConversationModel> weakConversation = conversation;
            std::weak_ptr<WorkspaceSession> weakSession = session;
            setup.contextIsCurrent = [weakConversation, weakSession]() {
                const auto held = weakConversation.lock();
                return held && !weakSession.expired() && held->canWrite() && !held->isEnded();
            };
            setup.currentSessionID = [weakConversation]() -> std::optional<QString> {
                const auto held = weakConversation.lock();
                return held ? held->sessionId() : std::nullopt;
            };
            // A saved task or memory shows in the conversation's activity.
            setup.didSave = [weakConversation]() {
                if (const auto held = weakConversation.lock(); held && held->activity())
                    held->activity()->refresh();
            };
            action = makeModel<ComposerActionModel>(setup);
            action->onSessionEnded = [weakConversation]() {
                if (const auto held = weakConversation.lock(); held && held->onSessionEnded)
                    held->onSessionEnded();
            };
            if (kind == ComposerActionModel::Kind::schedule)
                action->setTitle(scheduleTitle(content));
            action->setContent(content);
        }
        auto *sheet =
            new ComposerActionSheet(action, workspace->agentName(conversation->agentId()), errors, parent, announcer);
        std::weak_ptr<ConversationModel> weakConversation = conversation;
        QObject::connect(sheet, &QDialog::finished, sheet, [action, weakConversation](int) {
            const auto held = weakConversation.lock();
            if (held && !action->isClosed() && action->deliveryIsUncertain())
                held->retainComposerAction(action);
            else
                action->close();
        });
        return sheet;
    };
}

} // namespace velko
