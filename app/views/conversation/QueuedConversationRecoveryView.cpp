#include "app/views/conversation/QueuedConversationRecoveryView.h"

#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/conversation/ConversationSymbolLabel.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QLabel *recoveryLabel(const QString &text, TextStyle style, QWidget *parent, bool secondary = false,
                      std::optional<QFont::Weight> weight = std::nullopt)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ScaledFont::apply(label, style, weight);
    if (secondary)
        useConversationSecondaryColour(label, parent);
    return label;
}

QLabel *recoveryText(const QString &text, QWidget *parent)
{
    QLabel *label = recoveryLabel(text, TextStyle::body, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QFrame *recoveryDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

} // namespace

QString QueuedConversationRecoveryView::copyText(const QueuedConversationRecovery &recovery)
{
    QStringList texts;
    for (const auto &message : recovery.messages)
        texts.append(message.text);
    texts.append(recovery.sourceDraft ? recovery.sourceDraft->text : QString());
    texts.removeIf([](const QString &text) { return text.isEmpty(); });
    return texts.join(QStringLiteral("\n\n"));
}

QueuedConversationRecoveryView::QueuedConversationRecoveryView(std::shared_ptr<WorkspaceSession> workspace,
                                                               QueuedConversationRecovery recovery,
                                                               ErrorViewEnvironment errors, QWidget *parent)
    : QDialog(parent), m_workspace(std::move(workspace)), m_recovery(std::move(recovery)), m_errors(std::move(errors)),
      m_destination(nullptr), m_reason(nullptr), m_showDraft(nullptr), m_errorText(nullptr), m_listLayout(nullptr),
      m_saving(nullptr),
      //: Button
      m_copy(new QPushButton(QCoreApplication::translate("QueuedConversationRecoveryView", "Copy Text"), this)),
      //: Button
      m_close(new QPushButton(QCoreApplication::translate("QueuedConversationRecoveryView", "Close"), this)),
      //: Explicitly recover own queued messages
      m_restore(new QPushButton(QCoreApplication::translate("QueuedConversationRecoveryView", "Restore Draft"), this))
{
    setWindowModality(Qt::WindowModal);
    //: Preserved missing-chat messages review
    const QString title = QCoreApplication::translate("QueuedConversationRecoveryView", "Queued Messages");
    setWindowTitle(title);
    setMinimumSize(440, 360);
    resize(560, 480);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(recoveryLabel(title, TextStyle::title2, this, false, QFont::DemiBold));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *list = new QWidget;
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(12);

    m_destination = recoveryLabel(QString(), TextStyle::headline, list);
    m_listLayout->addWidget(m_destination);
    //: Uncertain queued delivery before explicit restore
    m_listLayout->addWidget(recoveryLabel(
        QCoreApplication::translate("QueuedConversationRecoveryView",
                                    "Check the previous conversation before sending again. A queued message may "
                                    "already have been delivered."),
        TextStyle::callout, list, true));
    for (const auto &message : m_recovery.messages) {
        auto *block = new QWidget(list);
        auto *blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(8);
        if (!message.text.isEmpty())
            blockLayout->addWidget(recoveryText(message.text, block));
        for (const auto &file : message.attachments)
            blockLayout->addWidget(
                new ConversationSymbolLabel(QStringLiteral("doc"), file.filename, TextStyle::callout, false, block));
        m_listLayout->addWidget(block);
        m_listLayout->addWidget(recoveryDivider(list));
    }
    const auto &draft = m_recovery.sourceDraft;
    if (draft && (!draft->text.isEmpty() || !draft->attachments.isEmpty())) {
        //: Ended recovery includes the original current draft
        m_listLayout->addWidget(recoveryLabel(
            QCoreApplication::translate("QueuedConversationRecoveryView", "Unsent Draft"), TextStyle::headline, list));
        if (!draft->text.isEmpty())
            m_listLayout->addWidget(recoveryText(draft->text, list));
        for (const auto &file : draft->attachments)
            m_listLayout->addWidget(
                new ConversationSymbolLabel(QStringLiteral("doc"), file.filename, TextStyle::callout, false, list));
        m_listLayout->addWidget(recoveryDivider(list));
    }
    m_reason = recoveryLabel(QString(), TextStyle::callout, list, true);
    m_listLayout->addWidget(m_reason);
    //: Review a newer draft without moving it to another agent
    m_showDraft =
        new QPushButton(QCoreApplication::translate("QueuedConversationRecoveryView", "Show Existing Draft"), list);
    m_listLayout->addWidget(m_showDraft, 0, Qt::AlignLeft);
    m_errorText = recoveryLabel(QString(), TextStyle::callout, list);
    m_listLayout->addWidget(m_errorText);
    m_listLayout->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    m_saving = new QWidget(this);
    auto *savingRow = new QHBoxLayout(m_saving);
    savingRow->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_saving);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    savingRow->addWidget(spinner);
    //: Local queue transfer waits for durable storage
    savingRow->addWidget(recoveryLabel(QCoreApplication::translate("QueuedConversationRecoveryView", "Saving…"),
                                       TextStyle::callout, m_saving));
    savingRow->addStretch(1);
    column->addWidget(m_saving);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_restore);
    column->addLayout(buttons);
    m_close->setAutoDefault(false);
    m_copy->setAutoDefault(false);
    m_restore->setDefault(true);
    m_copy->setEnabled(!copyText(m_recovery).isEmpty());

    connect(m_copy, &QPushButton::clicked, this, &QueuedConversationRecoveryView::copyToPasteboard);
    connect(m_close, &QPushButton::clicked, this, &QueuedConversationRecoveryView::close);
    connect(m_restore, &QPushButton::clicked, this, [this]() {
        if (m_restore->isEnabled())
            m_workspace->restoreQueuedRecovery(m_recovery);
    });
    connect(m_showDraft, &QPushButton::clicked, this, &QueuedConversationRecoveryView::showExistingDraft);
    connect(m_workspace.get(), &Model::changed, this, &QueuedConversationRecoveryView::refresh);
    refresh();
}

QueuedConversationRecoveryView::~QueuedConversationRecoveryView() = default;

QString QueuedConversationRecoveryView::destinationText() const
{
    return m_destination->text();
}

QString QueuedConversationRecoveryView::blockReasonText() const
{
    return m_reason->isHidden() ? QString() : m_reason->text();
}

bool QueuedConversationRecoveryView::isSaving() const
{
    return !m_saving->isHidden();
}

void QueuedConversationRecoveryView::copyToPasteboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(copyText(m_recovery));
}

void QueuedConversationRecoveryView::close()
{
    m_workspace->setQueuedRecoveryReview(std::nullopt);
}

void QueuedConversationRecoveryView::reject()
{
    // Escape, or the window's close button: the review ends; the recovery stays.
    close();
}

void QueuedConversationRecoveryView::showExistingDraft()
{
    const auto workspace = m_workspace;
    workspace->setQueuedRecoveryReview(std::nullopt);
    if (workspace->isTornDown())
        return;
    if (workspace->draftModel())
        workspace->showDraft();
    else
        workspace->startNewConversation(std::optional<QString>());
}

void QueuedConversationRecoveryView::retryRestore(const QUuid &errorID)
{
    const auto &review = m_workspace->queuedRecoveryReview();
    const auto &error = m_workspace->queuedRecoveryError();
    if (!review || review->id != m_recovery.id || !error || error->id != errorID || m_workspace->queuedRecoveryIsBusy())
        return;
    m_workspace->restoreQueuedRecovery(m_recovery);
}

void QueuedConversationRecoveryView::refresh()
{
    const WorkspaceSession &workspace = *m_workspace;
    //: Unknown recovered queue destination
    m_destination->setText(m_recovery.agentID
                               ? workspace.agentName(m_recovery.agentID)
                               : QCoreApplication::translate("QueuedConversationRecoveryView", "Agent Not Available"));
    const auto reason = workspace.queuedRecoveryBlockReason(m_recovery);
    m_reason->setText(reason.value_or(QString()));
    m_reason->setVisible(reason.has_value());
    m_showDraft->setVisible(reason.has_value() && workspace.hasDraft());

    const auto &error = workspace.queuedRecoveryError();
    m_errorText->setText(error ? error->message() : QString());
    m_errorText->setVisible(error.has_value());
    if (m_errorActions && (!error || m_errorActions->error().id != error->id)) {
        m_errorActions->hide();
        m_errorActions->deleteLater();
        m_errorActions = nullptr;
    }
    if (error && !m_errorActions) {
        const QUuid errorID = error->id;
        QPointer<QueuedConversationRecoveryView> self(this);
        m_errorActions = new ErrorActionsView(
            *error, /*wraps=*/true,
            [self, errorID]() {
                if (self)
                    self->retryRestore(errorID);
            },
            m_errors, m_errorText->parentWidget());
        m_listLayout->insertWidget(m_listLayout->indexOf(m_errorText) + 1, m_errorActions);
    }

    const bool busy = workspace.queuedRecoveryIsBusy();
    m_saving->setVisible(busy);
    m_restore->setEnabled(!busy && !reason);
}

QueuedConversationRecoveryHost::QueuedConversationRecoveryHost(std::shared_ptr<WorkspaceSession> workspace,
                                                               ErrorViewEnvironment errors, QWidget *window)
    : QObject(window), m_workspace(workspace), m_errors(std::move(errors)), m_window(window)
{
    connect(workspace.get(), &Model::changed, this, &QueuedConversationRecoveryHost::refresh);
    refresh();
}

QueuedConversationRecoveryHost::~QueuedConversationRecoveryHost()
{
    delete m_sheet.data();
}

void QueuedConversationRecoveryHost::refresh()
{
    const auto workspace = m_workspace.lock();
    const auto review = workspace ? workspace->queuedRecoveryReview() : std::nullopt;
    if (m_sheet && (!review || review->id != m_sheet->recovery().id)) {
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (review && !m_sheet && m_window) {
        m_sheet = new QueuedConversationRecoveryView(workspace, *review, m_errors, m_window);
        m_sheet->open();
    }
}

} // namespace velko
