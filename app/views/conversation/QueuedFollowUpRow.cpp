#include "app/views/conversation/QueuedFollowUpRow.h"

#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationModel.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/FlowLayout.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/conversation/ConversationSymbolLabel.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QUndoStack>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QLabel *queuedRowNote(QWidget *parent, TextStyle style)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ScaledFont::apply(label, style);
    useConversationSecondaryColour(label, parent);
    return label;
}

QString queuedReviewTitle()
{
    //: Interrupted local dispatch state
    return QCoreApplication::translate("QueuedFollowUpRow", "Review Queued Message");
}

} // namespace

QString QueuedFollowUpRow::queuedTitle()
{
    //: Local follow-up queue state
    return QCoreApplication::translate("QueuedFollowUpRow", "Queued After This Run");
}

QString QueuedFollowUpRow::stateTitle(const QueuedFollowUp::State &state, bool suspended)
{
    if (suspended)
        return queuedReviewTitle();
    if (state.is<QueuedFollowUp::State::Queued>())
        return queuedTitle();
    if (state.is<QueuedFollowUp::State::Sending>())
        //: Local follow-up dispatch state
        return QCoreApplication::translate("QueuedFollowUpRow", "Sending Queued Message…");
    if (state.is<QueuedFollowUp::State::NeedsReview>())
        return queuedReviewTitle();
    const auto *failed = state.getIf<QueuedFollowUp::State::Failed>();
    if (failed && failed->error.code == QueuedFollowUp::bodyMissingError().code)
        return queuedReviewTitle();
    //: Failed local follow-up
    return QCoreApplication::translate("QueuedFollowUpRow", "Queued Message Wasn't Sent");
}

QString QueuedFollowUpRow::endedNotice()
{
    //: Ended queued message recovery is explicit and may include ambiguous delivery
    return QCoreApplication::translate("QueuedFollowUpRow",
                                       "This conversation has ended. Review your queued text and files before "
                                       "restoring them into a new draft. Check the previous messages first: delivery "
                                       "may already have succeeded.");
}

QString QueuedFollowUpRow::suspendedNotice()
{
    //: Queue suspended after missing chat
    return QCoreApplication::translate("QueuedFollowUpRow",
                                       "This conversation is no longer available. Restore your queued messages using "
                                       "the notice about the conversation.");
}

QString QueuedFollowUpRow::needsReviewNotice()
{
    //: Interrupted queue dispatch warning
    return QCoreApplication::translate(
        "QueuedFollowUpRow", "Check this conversation before trying again. Delivery may already have succeeded.");
}

QString QueuedFollowUpRow::openModelNote()
{
    //: Client queue delivery requires an open chat model
    return QCoreApplication::translate("QueuedFollowUpRow",
                                       "Queued messages send when this conversation is open in Velko AI.");
}

QString QueuedFollowUpRow::memoryQueueNote()
{
    //: Queue without a stable account identity
    return QCoreApplication::translate("QueuedFollowUpRow", "This queue is kept until you close the app or sign out.");
}

QueuedFollowUpRow::QueuedFollowUpRow(std::shared_ptr<ConversationModel> model, const QUuid &messageID,
                                     std::function<void()> focusComposer, ErrorViewEnvironment errors,
                                     QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_messageID(messageID), m_focusComposer(std::move(focusComposer)),
      m_errors(std::move(errors)), m_undoStack(undoStack),
      m_title(new ConversationSymbolLabel(QStringLiteral("text.bubble"), QString(), TextStyle::callout, false, this)),
      m_text(new QLabel(this)), m_files(new QWidget(this)), m_filesLayout(new QVBoxLayout(m_files)),
      m_notice(queuedRowNote(this, TextStyle::callout)),
      //: Open preserved missing-chat queue
      m_review(new QPushButton(QCoreApplication::translate("QueuedFollowUpRow", "Review Queued Messages…"), this)),
      //: Error recovery
      m_tryAgain(new QPushButton(QCoreApplication::translate("QueuedFollowUpRow", "Try Again"), this)),
      m_explanationNote(queuedRowNote(this, TextStyle::callout)),
      m_openModelNote(queuedRowNote(this, TextStyle::caption)), m_memoryNote(queuedRowNote(this, TextStyle::caption)),
      m_sending(new QProgressBar(this)),
      //: Button
      m_edit(new QPushButton(QCoreApplication::translate("QueuedFollowUpRow", "Edit"), this)),
      //: Explicitly discard an unsent queued message
      m_remove(new QPushButton(QCoreApplication::translate("QueuedFollowUpRow", "Remove from Queue"), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    ScaledFont::apply(m_title->textLabel(), TextStyle::callout, QFont::DemiBold);
    column->addWidget(m_title);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ScaledFont::apply(m_text, TextStyle::body);
    column->addWidget(m_text);
    m_filesLayout->setContentsMargins(0, 0, 0, 0);
    m_filesLayout->setSpacing(4);
    column->addWidget(m_files);
    column->addWidget(m_notice);
    column->addWidget(m_review, 0, Qt::AlignLeft);
    column->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    column->addWidget(m_explanationNote);
    m_openModelNote->setText(openModelNote());
    column->addWidget(m_openModelNote);
    m_memoryNote->setText(memoryQueueNote());
    column->addWidget(m_memoryNote);

    auto *bar = new QWidget(this);
    auto *flow = new FlowLayout(12, bar);
    flow->setContentsMargins(0, 0, 0, 0);
    auto *progress = static_cast<QProgressBar *>(m_sending);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(16, 16);
    //: Accessibility label of a progress indicator
    progress->setAccessibleName(QCoreApplication::translate("QueuedFollowUpRow", "In Progress"));
    flow->addWidget(m_sending);
    flow->addWidget(m_edit);
    flow->addWidget(m_remove);
    for (QPushButton *button : {m_edit, m_remove, m_review, m_tryAgain})
        ScaledFont::apply(button, TextStyle::callout);
    column->addWidget(bar);

    connect(m_edit, &QPushButton::clicked, this, [this]() {
        m_model->editQueuedFollowUp(m_messageID);
        if (m_focusComposer)
            m_focusComposer();
    });
    connect(m_remove, &QPushButton::clicked, this,
            [this]() { m_model->removeQueuedFollowUp(m_messageID, m_undoStack.data()); });
    connect(m_tryAgain, &QPushButton::clicked, this, [this]() { m_model->retryQueuedFollowUp(m_messageID); });
    connect(m_review, &QPushButton::clicked, this, [this]() { m_model->recoverQueuedMessages(); });

    connect(m_model.get(), &Model::changed, this, &QueuedFollowUpRow::refresh);
    if (const auto &queue = m_model->followUpQueue())
        connect(queue.get(), &Model::changed, this, &QueuedFollowUpRow::refresh);
    refresh();
}

QueuedFollowUpRow::~QueuedFollowUpRow() = default;

std::optional<QueuedFollowUp> QueuedFollowUpRow::message() const
{
    const auto &queue = m_model->followUpQueue();
    if (!queue)
        return std::nullopt;
    for (const auto &message : queue->messages()) {
        if (message.id == m_messageID)
            return message;
    }
    return std::nullopt;
}

QString QueuedFollowUpRow::title() const
{
    return m_title->text();
}

QString QueuedFollowUpRow::messageText() const
{
    return m_text->isHidden() ? QString() : m_text->text();
}

QStringList QueuedFollowUpRow::attachmentNames() const
{
    return m_shownFiles;
}

QString QueuedFollowUpRow::noticeText() const
{
    return m_notice->isHidden() ? QString() : m_notice->text();
}

QStringList QueuedFollowUpRow::queueNotes() const
{
    QStringList notes;
    for (const QLabel *note : {m_explanationNote, m_openModelNote, m_memoryNote}) {
        if (!note->isHidden())
            notes.append(note->text());
    }
    return notes;
}

void QueuedFollowUpRow::refresh()
{
    const auto current = message();
    if (!current) {
        hide();
        return;
    }
    const ConversationModel &model = *m_model;
    const auto &queue = model.followUpQueue();
    const bool suspended = queue && queue->isSuspendedForRecovery();
    const bool isFirst = queue && !queue->messages().isEmpty() && queue->messages().first().id == m_messageID;
    const bool sending = current->state.is<QueuedFollowUp::State::Sending>();
    const bool ended = model.isEnded();

    m_title->setText(stateTitle(current->state, suspended));
    m_text->setText(current->text);
    m_text->setVisible(!current->text.isEmpty());

    QStringList files;
    for (const auto &attachment : current->attachments)
        files.append(attachment.filename);
    if (files != m_shownFiles) {
        m_shownFiles = files;
        while (QLayoutItem *item = m_filesLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto &name : files) {
            auto *label = new ConversationSymbolLabel(QStringLiteral("doc"), name, TextStyle::caption, true, m_files);
            m_filesLayout->addWidget(label);
        }
    }
    m_files->setVisible(!files.isEmpty());

    // The state notice: the first that applies.
    const auto *failed = current->state.getIf<QueuedFollowUp::State::Failed>();
    std::optional<AppError> shownError;
    m_review->hide();
    m_tryAgain->hide();
    if (ended) {
        m_notice->setText(endedNotice());
        m_review->setVisible(isFirst);
        m_review->setEnabled(model.canRecoverQueuedMessages());
    } else if (suspended) {
        m_notice->setText(suspendedNotice());
    } else if (current->state.is<QueuedFollowUp::State::NeedsReview>()) {
        m_notice->setText(needsReviewNotice());
        m_tryAgain->show();
        m_tryAgain->setEnabled(model.canWrite());
    } else if (failed) {
        m_notice->setText(failed->error.message());
        shownError = failed->error;
    } else {
        m_notice->setText(QString());
    }
    m_notice->setVisible(!m_notice->text().isEmpty());

    if (m_errorActions && (!shownError || m_errorActions->error().id != shownError->id)) {
        m_errorActions->hide();
        m_errorActions->deleteLater();
        m_errorActions = nullptr;
    }
    if (shownError && !m_errorActions) {
        m_errorActions =
            new ErrorActionsView(*shownError, /*wraps=*/true,
                                 m_model->queuedFollowUpRetryAction(m_messageID, shownError->id), m_errors, this);
        auto *column = static_cast<QVBoxLayout *>(layout());
        column->insertWidget(column->indexOf(m_notice) + 1, m_errorActions);
    }

    // The queue notes, on the first message of a queue that is not suspended.
    const bool notes = isFirst && !suspended;
    const auto explanation = notes && !ended ? model.followUpQueueNote() : std::nullopt;
    m_explanationNote->setText(explanation.value_or(QString()));
    m_explanationNote->setVisible(explanation.has_value());
    m_openModelNote->setVisible(notes && !ended && (current->state.is<QueuedFollowUp::State::Queued>() || sending));
    m_memoryNote->setVisible(notes && queue && !queue->isPersistent());

    m_sending->setVisible(sending);
    m_edit->setEnabled(!ended && !suspended && !sending && model.canWrite());
    m_remove->setEnabled(!suspended && !sending && model.canWrite());
    show();
}

} // namespace velko
