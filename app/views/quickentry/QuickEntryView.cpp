#include "app/views/quickentry/QuickEntryView.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationModel.h"
#include "app/quickentry/QuickEntryController.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QFileInfo>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QString quickEntryDraftTitle(const QuickEntryDraft &draft, int number)
{
    const QString firstLine = draft.text().trimmed().section(u'\n', 0, 0).left(40);
    if (!firstLine.isEmpty())
        return firstLine;
    if (!draft.files().isEmpty())
        return QFileInfo(draft.files().first().toLocalFile()).fileName();
    //: A quick-message draft with neither text nor files; %1 is its number
    return QuickEntryView::tr("Draft %1").arg(number);
}

} // namespace

QuickEntryView::QuickEntryView(std::shared_ptr<QuickEntryController> controller, QWidget *parent)
    : QWidget(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("quickEntryView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    //: Quick message: the label before the agent that receives it
    auto *to = new QLabel(tr("To:"), this);
    ScaledFont::apply(to, TextStyle::headline);
    m_destination = new QComboBox(this);
    //: Accessible name of the quick message's agent picker
    m_destination->setAccessibleName(tr("Agent"));
    m_draftPicker = new QComboBox(this);
    //: Accessible name of the picker between several quick-message drafts
    m_draftPicker->setAccessibleName(tr("Draft"));
    header->addWidget(to);
    header->addWidget(m_destination, 1);
    header->addWidget(m_draftPicker);
    layout->addLayout(header);

    auto *review = new QHBoxLayout;
    //: Quick message: a send was stopped where the message may have reached the agent
    m_review = new QLabel(tr("This message may already have been delivered. Check the conversation before "
                             "sending it again."),
                          this);
    m_review->setWordWrap(true);
    //: Quick message: the person confirms they checked a possibly delivered message
    m_acknowledge = new QPushButton(tr("I Checked"), this);
    review->addWidget(m_review, 1);
    review->addWidget(m_acknowledge);
    layout->addLayout(review);

    auto *noticeRow = new QHBoxLayout;
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    ScaledFont::apply(m_notice, TextStyle::callout);
    //: Quick message: opens the conversation the last quick message created
    m_openConversation = new QPushButton(tr("Open Conversation"), this);
    noticeRow->addWidget(m_notice, 1);
    noticeRow->addWidget(m_openConversation);
    layout->addLayout(noticeRow);

    m_editor = new QPlainTextEdit(this);
    //: Placeholder of the quick message's editor
    m_editor->setPlaceholderText(tr("Write a message…"));
    //: Accessible name of the quick message's editor
    m_editor->setAccessibleName(tr("Message"));
    ScaledFont::apply(m_editor, TextStyle::body);
    layout->addWidget(m_editor, 1);

    auto *filesRow = new QHBoxLayout;
    m_files = new QListWidget(this);
    //: Accessible name of the quick message's attached files
    m_files->setAccessibleName(tr("Attached files"));
    m_files->setMaximumHeight(72);
    //: Quick message: removes the selected attached file
    m_removeFile = new QPushButton(tr("Remove"), this);
    filesRow->addWidget(m_files, 1);
    filesRow->addWidget(m_removeFile, 0, Qt::AlignTop);
    layout->addLayout(filesRow);

    auto *bottom = new QHBoxLayout;
    //: Quick message: opens the file picker
    m_choose = new QPushButton(tr("Choose Files…"), this);
    m_status = new QLabel(this);
    ScaledFont::apply(m_status, TextStyle::footnote);
    //: Quick message: sends the failed upload or message again
    m_retry = new QPushButton(tr("Retry"), this);
    //: Quick message: gives up a send that created nothing and goes back to editing
    m_back = new QPushButton(tr("Back to Draft"), this);
    //: Quick message: stops a send in progress
    m_stop = new QPushButton(tr("Stop Sending"), this);
    //: Quick message: sends the message
    m_send = new QPushButton(tr("Send"), this);
    m_send->setDefault(true);
    bottom->addWidget(m_choose);
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_retry);
    bottom->addWidget(m_back);
    bottom->addWidget(m_stop);
    bottom->addWidget(m_send);
    layout->addLayout(bottom);

    auto *sendShortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Return), this);
    sendShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sendShortcut, &QShortcut::activated, this, [this]() { m_controller->submit(); });

    connect(m_editor, &QPlainTextEdit::textChanged, this, &QuickEntryView::editorChanged);
    connect(m_destination, &QComboBox::activated, this, &QuickEntryView::destinationChosen);
    connect(m_draftPicker, &QComboBox::activated, this, &QuickEntryView::draftChosen);
    connect(m_acknowledge, &QPushButton::clicked, this, [this]() { m_controller->acknowledgeDeliveryReview(); });
    connect(m_openConversation, &QPushButton::clicked, this, [this]() { m_controller->openCreatedConversation(); });
    connect(m_removeFile, &QPushButton::clicked, this, &QuickEntryView::removeSelectedFile);
    connect(m_choose, &QPushButton::clicked, this, &QuickEntryView::chooseFiles);
    connect(m_send, &QPushButton::clicked, this, [this]() { m_controller->submit(); });
    connect(m_stop, &QPushButton::clicked, this, [this]() { m_controller->stopSending(); });
    connect(m_back, &QPushButton::clicked, this, [this]() { m_controller->returnToDraft(); });
    connect(m_retry, &QPushButton::clicked, this, [this]() {
        const auto &submission = m_controller->submission();
        if (!submission)
            return;
        for (const DraftAttachment &attachment : submission->attachmentStore().draftAttachments())
            if (attachment.state.is<DraftAttachment::State::Failed>()) {
                m_controller->retryUpload(attachment.id);
                return;
            }
        for (const OutgoingMessage &message : submission->outbox())
            if (message.state.is<OutgoingMessage::State::Failed>()) {
                m_controller->retryMessage(message.id);
                return;
            }
    });
    connect(m_controller.get(), &Model::changed, this, &QuickEntryView::refresh);
    m_controller->loadRosterIfIdle();
    refresh();
}

QuickEntryView::~QuickEntryView() = default;

bool QuickEntryView::isChoosingFiles() const
{
    return m_picker && m_picker->isVisible();
}

void QuickEntryView::focusEditor()
{
    m_editor->setFocus(Qt::OtherFocusReason);
}

void QuickEntryView::refresh()
{
    m_refreshing = true;
    const auto &draft = m_controller->currentDraft();
    if (m_editor->toPlainText() != draft->text())
        m_editor->setPlainText(draft->text());

    const QList<AgentInfo> agents = m_controller->agents();
    m_destination->clear();
    if (agents.isEmpty())
        //: Quick message: no agent can be chosen (signed out, or none active)
        m_destination->addItem(m_controller->isSignedIn() ? tr("No agents available") : tr("Sign in to send"));
    for (const AgentInfo &agent : agents) {
        m_destination->addItem(agent.name.trimmed().isEmpty() ? agent.id : agent.name.trimmed(), agent.id);
        if (m_controller->selectedAgentID() == agent.id)
            m_destination->setCurrentIndex(m_destination->count() - 1);
    }
    if (!m_controller->selectedAgentID() && !agents.isEmpty()) {
        //: Quick message: the agent picker before a choice
        m_destination->insertItem(0, tr("Choose an Agent"));
        m_destination->setCurrentIndex(0);
    }
    m_destination->setEnabled(!agents.isEmpty() && !m_controller->submission());

    const auto &drafts = m_controller->drafts();
    m_draftPicker->clear();
    for (qsizetype i = 0; i < drafts.size(); ++i)
        m_draftPicker->addItem(quickEntryDraftTitle(*drafts.at(i), int(i + 1)), drafts.at(i)->id());
    m_draftPicker->setVisible(drafts.size() > 1);
    m_draftPicker->setEnabled(!m_controller->submission());

    m_review->setVisible(draft->requiresDeliveryReview());
    m_acknowledge->setVisible(draft->requiresDeliveryReview());
    m_notice->setText(m_controller->notice().value_or(QString()));
    m_notice->setVisible(m_controller->notice().has_value());
    m_openConversation->setVisible(m_controller->createdConversation().has_value());

    m_files->clear();
    for (const QUrl &file : draft->files())
        m_files->addItem(QFileInfo(file.toLocalFile()).fileName());
    m_files->setVisible(!draft->files().isEmpty());
    m_removeFile->setVisible(!draft->files().isEmpty());

    const auto &submission = m_controller->submission();
    const bool sending = submission != nullptr;
    m_editor->setReadOnly(sending);
    m_choose->setEnabled(!sending);
    m_removeFile->setEnabled(!sending);
    bool failed = false;
    if (submission) {
        for (const DraftAttachment &attachment : submission->attachmentStore().draftAttachments())
            failed = failed || attachment.state.is<DraftAttachment::State::Failed>();
        for (const OutgoingMessage &message : submission->outbox())
            failed = failed || message.state.is<OutgoingMessage::State::Failed>();
    }
    QString status;
    if (m_controller->isWaitingForConnection())
        //: Quick message: the send waits until the network is back
        status = tr("Waiting for the network…");
    else if (sending && failed)
        //: Quick message: an upload or the message failed
        status = tr("Sending failed.");
    else if (sending)
        //: Quick message: the send is in progress
        status = tr("Sending…");
    m_status->setText(status);
    m_retry->setVisible(sending && failed && !m_controller->isPreparing());
    m_back->setVisible(sending && !m_controller->isPreparing() && !submission->sessionId()
                       && submission->outbox().isEmpty());
    m_stop->setVisible(sending);
    m_send->setEnabled(m_controller->canSubmit());
    m_refreshing = false;
}

void QuickEntryView::editorChanged()
{
    if (m_refreshing || m_controller->submission())
        return;
    m_controller->currentDraft()->setText(m_editor->toPlainText());
}

void QuickEntryView::destinationChosen(int index)
{
    const QVariant id = m_destination->itemData(index);
    if (id.isValid())
        m_controller->setSelectedAgentID(id.toString());
}

void QuickEntryView::draftChosen(int index)
{
    const QVariant id = m_draftPicker->itemData(index);
    if (id.isValid())
        m_controller->selectDraft(id.toUuid());
}

void QuickEntryView::removeSelectedFile()
{
    const int row = m_files->currentRow();
    const QList<QUrl> &files = m_controller->currentDraft()->files();
    if (row >= 0 && row < files.size())
        m_controller->removeFile(files.at(row));
}

void QuickEntryView::chooseFiles()
{
    const std::optional<QuickEntryFileChoice> choice = m_controller->fileChoice();
    if (!choice || isChoosingFiles())
        return;
    //: Title of the quick message's file picker
    auto *picker = new QFileDialog(window(), tr("Choose Files"));
    picker->setFileMode(QFileDialog::ExistingFiles);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    m_picker = picker;
    const QuickEntryFileChoice taken = *choice;
    connect(picker, &QFileDialog::filesSelected, this,
            [this, taken](const QStringList &paths) { picked(paths, taken); });
    picker->open();
}

void QuickEntryView::picked(const QStringList &paths, const QuickEntryFileChoice &choice)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    if (const auto refusal = m_controller->addChosenFiles(urls, choice)) {
        //: Title of the alert when chosen files can't join the quick message
        auto *alert = new QMessageBox(QMessageBox::Warning, tr("Files Not Added"), refusal->description(),
                                      QMessageBox::Ok, window());
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
    }
}

} // namespace velko
