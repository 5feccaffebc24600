#include "app/views/composer/ComposerView.h"

#include "app/agents/AgentConfiguration.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationModel.h"
#include "app/files/FileDirectory.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/components/FlowLayout.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/composer/ComposerControlButton.h"
#include "app/views/composer/ComposerTextView.h"
#include "app/views/composer/DraftAttachmentChip.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

constexpr char composerContext[] = "ComposerView";

QString composerText(const char *text, const char *comment)
{
    return QCoreApplication::translate(composerContext, text, comment);
}

// The rounded panel behind the composer's rows, with the focus and drop ring.
class ComposerPanel : public QWidget
{
public:
    explicit ComposerPanel(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

    bool focused = false;
    bool dropTargeted = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QColor base = palette().color(QPalette::Base);
        QColor fill = base;
        fill.setAlphaF(0.92);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.12);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds, 18, 18);
        if (focused || dropTargeted) {
            QColor ring = palette().color(QPalette::Highlight);
            if (!dropTargeted)
                ring.setAlphaF(0.55);
            painter.setPen(QPen(ring, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
        }
    }
};

// The spoken form of the shortcut symbols in a note.
QString composerSpokenShortcutText(QString text)
{
    text.replace(QStringLiteral("⌘."), composerText("Ctrl-Period", "Spoken name of the Ctrl+. shortcut"));
    text.replace(QStringLiteral("⌥↩"), composerText("Alt-Return", "Spoken name of the Alt+Return shortcut"));
    text.replace(QStringLiteral("↩"), composerText("Return", "Spoken name of the Return key"));
    text.replace(QStringLiteral(" · "), QStringLiteral(", "));
    return text;
}

bool composerRoleAtLeastDeveloper(const WorkspaceRole &role)
{
    return role.isDeveloperOrHigher();
}

ComposerCommandID composerCommandOf(ComposerCommandQuery::CommandID id)
{
    return id == ComposerCommandQuery::CommandID::remember ? ComposerCommandID::remember : ComposerCommandID::schedule;
}

// A list shown from a load state: the value held, else nothing.
template <class T>
T composerCarried(const LoadState<T> &state)
{
    return state.carriedValue().value_or(T());
}

constexpr int composerMenuToggleLimit = 8;

} // namespace

ComposerView::ComposerView(std::shared_ptr<ConversationModel> model, ComposerEnvironment environment, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_environment(std::move(environment))
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    buildRows();

    connect(m_model.get(), &Model::changed, this, &ComposerView::modelChanged);
    connect(m_model.get(), &ConversationModel::liveChanged, this, &ComposerView::modelChanged);
    connect(m_model.get(), &ConversationModel::outboxChanged, this, &ComposerView::modelChanged);
    connect(&m_model->attachmentStore(), &Model::changed, this, &ComposerView::modelChanged);
    if (NotificationBus *bus = m_environment.bus) {
        connect(bus, &NotificationBus::attachFilesRequested, this, [this](const ObjectIdentity &target) {
            if (target.is(m_model.get()) && canAttachFiles())
                openFileImporter();
        });
        connect(bus, &NotificationBus::attachWorkspaceFilesRequested, this, [this](const ObjectIdentity &target) {
            if (target.is(m_model.get()))
                openWorkspacePicker();
        });
    }
    m_couldAttachFiles = canAttachFiles();
    m_couldAttachWorkspaceFiles = canAttachWorkspaceFiles();
    m_refusalNoteSeen = true;
    m_lastRefusalNote = refusalNote();
    refresh();
}

ComposerView::~ComposerView()
{
    // Closing takes nothing from the model: the draft and its files stay there.
    if (QFileDialog *importer = fileImporter())
        importer->deleteLater();
}

void ComposerView::buildRows()
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    m_panel = new ComposerPanel(this);
    m_panel->setMaximumWidth(maximumPanelWidth);
    m_panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    outer->addWidget(m_panel, 1000);
    outer->addStretch(1);

    auto *rows = new QVBoxLayout(m_panel);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(8);

    // Row 1: the chips of the draft's files.
    m_strip = new QScrollArea(m_panel);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setWidgetResizable(true);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_strip->viewport()->setAutoFillBackground(false);
    m_strip->setAccessibleName(composerText(
        "Draft Attachments", "Accessibility label of the scrollable files waiting in the message composer"));
    m_stripContent = new QWidget(m_strip);
    m_stripContent->setAutoFillBackground(false);
    m_flow = new FlowLayout(6, m_stripContent);
    m_flow->setContentsMargins(0, 0, 0, 0);
    m_strip->setWidget(m_stripContent);
    // The panel shows through the strip (setWidget turns the content's filling on).
    m_stripContent->setAutoFillBackground(false);
    m_strip->viewport()->setAutoFillBackground(false);
    QPalette clear = m_strip->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    m_strip->setPalette(clear);
    m_stripContent->setPalette(palette());
    m_strip->setFixedHeight(0);
    m_strip->hide();
    rows->addWidget(m_strip);

    // Row 2: the note.
    m_noteRow = new QWidget(m_panel);
    auto *note = new QHBoxLayout(m_noteRow);
    note->setContentsMargins(4, 0, 4, 0);
    note->setSpacing(6);
    m_noteIcon = new QLabel(m_noteRow);
    m_noteIcon->setAccessibleName(QString());
    note->addWidget(m_noteIcon);
    m_noteLabel = new QLabel(m_noteRow);
    ScaledFont::apply(m_noteLabel, TextStyle::caption);
    m_noteLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    note->addWidget(m_noteLabel, 1);
    m_showDraft = new QPushButton(
        composerText("Show Draft", "Composer button: open the new conversation waiting to be sent"), m_noteRow);
    m_showDraft->setFlat(true);
    m_showDraft->setCursor(Qt::PointingHandCursor);
    ScaledFont::apply(m_showDraft, TextStyle::caption);
    QPalette link = m_showDraft->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    m_showDraft->setPalette(link);
    connect(m_showDraft, &QPushButton::clicked, this, [this]() {
        if (m_model->showDraft)
            m_model->showDraft();
    });
    note->addWidget(m_showDraft);
    m_noteRow->hide();
    rows->addWidget(m_noteRow);

    // Row 3: Add, the field, Stop, Send or Queue.
    auto *input = new QHBoxLayout();
    input->setSpacing(8);
    rows->addLayout(input);

    m_addButton = new ComposerControlButton(ComposerControlButton::Look::add, m_panel);
    m_addButton->setToolTip(
        composerText("Add files or connect a service. Type / for commands.", "Composer Add menu help"));
    m_addButton->setAccessibleName(composerText("Add", "Composer Add menu"));
    m_addMenu = new QMenu(m_addButton);
    connect(m_addMenu, &QMenu::aboutToShow, this, [this]() {
        m_addMenu->clear();
        fillAddMenu(m_addMenu);
    });
    m_addButton->setMenu(m_addMenu);
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    input->addWidget(m_addButton, 0, Qt::AlignBottom);

    auto *field = new QWidget(m_panel);
    auto *fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(0, 3, 0, 3);
    field->setMinimumHeight(28);
    m_textView = new ComposerTextView(field);
    m_textView->setMaxLines(10);
    m_textView->setToolTip(
        composerText("Return to send. Shift-Return or Ctrl-Return for a new line.", "Message field keyboard help"));
    fieldLayout->addWidget(m_textView);
    input->addWidget(field, 1, Qt::AlignBottom);

    m_placeholder = new QLabel(m_textView->viewport());
    m_placeholder->setWordWrap(true);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setFocusPolicy(Qt::NoFocus);
    ScaledFont::apply(m_placeholder, TextStyle::body);
    QPalette secondary = m_placeholder->palette();
    QColor faint = secondary.color(QPalette::WindowText);
    faint.setAlphaF(0.5);
    secondary.setColor(QPalette::WindowText, faint);
    m_placeholder->setPalette(secondary);
    m_placeholder->move(0, 0);

    m_stopButton = new ComposerControlButton(ComposerControlButton::Look::stop, m_panel);
    m_stopButton->setToolTip(composerText("Stop (Ctrl+.)", "Tooltip"));
    m_stopButton->setAccessibleName(composerText("Stop", "Button"));
    QSizePolicy keepsPlace = m_stopButton->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    m_stopButton->setSizePolicy(keepsPlace);
    connect(m_stopButton, &QToolButton::clicked, this, [this]() {
        if (m_model->canCancelRun())
            m_model->cancelRun();
    });
    input->addWidget(m_stopButton, 0, Qt::AlignBottom);

    m_sendButton = new ComposerControlButton(ComposerControlButton::Look::send, m_panel);
    connect(m_sendButton, &QToolButton::clicked, this, &ComposerView::submit);
    input->addWidget(m_sendButton, 0, Qt::AlignBottom);

    m_queueButton = new ComposerControlButton(ComposerControlButton::Look::queue, m_panel);
    m_queueButton->setToolTip(
        composerText("Queue a follow-up after this run. Open the menu to pause and refine.", "Queue send help"));
    m_queueMenu = new QMenu(m_queueButton);
    QAction *queueAction =
        m_queueMenu->addAction(composerText("Queue Message", "Queue a follow-up after the active run"));
    connect(queueAction, &QAction::triggered, this, [this]() {
        if (m_model->canQueueFollowUp())
            m_model->queueDraftAsFollowUp();
    });
    QAction *refineAction =
        m_queueMenu->addAction(composerText("Pause and Refine…", "Explicit pause then note review"));
    connect(refineAction, &QAction::triggered, this, &ComposerView::pauseAndRefine);
    connect(m_queueMenu, &QMenu::aboutToShow, this, [this, queueAction, refineAction]() {
        queueAction->setEnabled(m_model->canQueueFollowUp());
        refineAction->setEnabled(m_model->canPauseAndRefine() && bool(m_environment.pauseAndRefine));
    });
    m_queueButton->setMenu(m_queueMenu);
    connect(m_queueButton, &QToolButton::clicked, this, [this]() {
        // The button's own press (not its menu) queues while queueing is possible.
        if (m_model->canQueueFollowUp())
            m_model->queueDraftAsFollowUp();
    });
    m_queueButton->hide();
    input->addWidget(m_queueButton, 0, Qt::AlignBottom);

    // The field: the model's draft both ways, Return, paste and commands.
    m_textView->onSubmit = [this]() { submit(); };
    m_textView->pasteAttachments = [this](const QMimeData *data) { return pasteAttachments(data); };
    m_textView->onCommand = [this](ComposerCommandID id) { runCommand(id); };
    m_textView->onFind = [this]() {
        if (m_environment.bus)
            m_environment.bus->postFindConversationsRequested();
    };
    m_textView->setCommandContext(m_model.get());
    m_textView->setCompletionAnchor(m_panel);
    connect(m_textView, &ComposerTextView::draftEdited, this, [this](const QString &text) {
        // The person's edit: the model keeps the draft.
        m_model->setDraftText(text);
    });
    connect(m_textView, &ComposerTextView::focusChanged, this, &ComposerView::setFocused);
    m_textView->setDraft(m_model->draftText());
}

void ComposerView::setEnvironment(ComposerEnvironment environment)
{
    const bool newSelection = environment.selection != m_environment.selection;
    const QPointer<NotificationBus> previousBus = m_environment.bus;
    m_environment = std::move(environment);
    if (previousBus != m_environment.bus) {
        if (previousBus)
            previousBus->disconnect(this);
        if (NotificationBus *bus = m_environment.bus) {
            connect(bus, &NotificationBus::attachFilesRequested, this, [this](const ObjectIdentity &target) {
                if (target.is(m_model.get()) && canAttachFiles())
                    openFileImporter();
            });
            connect(bus, &NotificationBus::attachWorkspaceFilesRequested, this, [this](const ObjectIdentity &target) {
                if (target.is(m_model.get()))
                    openWorkspacePicker();
            });
        }
    }
    if (newSelection)
        resetAttachmentPickers();
    refresh();
}

bool ComposerView::takeFocusRequest(const ConversationSelection &request)
{
    if (!m_environment.selection || !(*m_environment.selection == request))
        return false;
    m_textView->setFocus(Qt::OtherFocusReason);
    return true;
}

// --- What it shows ----------------------------------------------------------------------

QString ComposerView::placeholder() const
{
    const bool answering = m_model->isAwaitingAnswer();
    const QString chiefOfStaff = composerText("Chief of Staff", "Company lead agent");
    if (m_environment.agentName == chiefOfStaff)
        return answering ? composerText("Answer the Chief of Staff…",
                                        "Composer placeholder when the Chief of Staff asked a question")
                         : composerText("Message the Chief of Staff…",
                                        "Composer placeholder in a conversation with the Chief of Staff");
    return answering ? composerText("Answer %1…", "Composer placeholder when the agent asked a question")
                           .arg(m_environment.agentName)
                     : composerText("Message %1…", "Composer placeholder").arg(m_environment.agentName);
}

std::optional<QString> ComposerView::refusalNote() const
{
    if (const auto &refusal = m_model->mentionRefusal())
        return refusal->message();
    if (const auto &refusal = m_model->attachmentStore().attachmentRefusal())
        return attachmentRefusalMessage(*refusal);
    return std::nullopt;
}

std::optional<QString> ComposerView::statusNote() const
{
    if (const auto refusal = refusalNote())
        return refusal;
    if (!m_model->isAwaitingAnswer() && m_model->isIncompleteMention())
        return composerText("↩ choose the agent to write to",
                            "Composer hint while only the start of an agent's name follows @");
    return localCommandNote();
}

std::optional<QString> ComposerView::localCommandNote() const
{
    const auto invocation = ComposerCommandQuery::parse(m_model->draftText());
    if (!invocation)
        return std::nullopt;
    const ComposerCommandID id = composerCommandOf(invocation->id);
    if (command(id).isEnabled)
        return std::nullopt;
    const QString title = composerCommandTitle(id).remove(QStringLiteral("…"));
    if (id == ComposerCommandID::remember && m_environment.workspace) {
        if (const auto why = m_environment.workspace->identity.memoryPermissionNote())
            return composerText("%1 isn’t available: %2 Your text stays here and isn’t sent.",
                                "Composer note: a typed local command can't run; first argument is the command, "
                                "second says why")
                .arg(title, *why);
    }
    return composerText("%1 isn’t available in this conversation. Your text stays here and isn’t sent.",
                        "Composer note: a typed local command can't run here and is not sent as a message")
        .arg(title);
}

bool ComposerView::isRunActive() const
{
    const auto &live = m_model->live();
    return live && !live->hasEnded();
}

// --- Commands -------------------------------------------------------------------------------

bool ComposerView::canAttachFiles() const
{
    return m_model->isComposerEnabled() && m_model->canAttachFiles();
}

bool ComposerView::canAttachWorkspaceFiles() const
{
    return m_model->canAttachWorkspaceFiles() && m_environment.canReadFiles && m_environment.fileStore
           && !m_environment.fileStore->isTornDown() && bool(m_environment.presentWorkspacePicker);
}

bool ComposerView::canScheduleTask() const
{
    if (!m_environment.workspace)
        return false;
    const Identity &identity = m_environment.workspace->identity;
    return composerRoleAtLeastDeveloper(identity.role) && identity.allows(QStringLiteral("sessions:write"))
           && !m_model->agentId().isEmpty()
           && (m_model->sessionId().has_value() || identity.allows(QStringLiteral("runs:create")));
}

std::optional<QString> ComposerView::screenshotUnavailableReason() const
{
    if (!m_environment.screenshotUnavailableReason)
        return std::nullopt;
    const auto reason = m_environment.screenshotUnavailableReason();
    if (!reason || reason->isEmpty())
        return std::nullopt;
    return reason;
}

ComposerCommand ComposerView::command(ComposerCommandID id) const
{
    const auto &workspace = m_environment.workspace;
    const QString &agentId = m_model->agentId();
    const bool agentRead = workspace && workspace->identity.allows(QStringLiteral("agents:read")) && !agentId.isEmpty();
    const bool role = workspace && composerRoleAtLeastDeveloper(workspace->identity.role);
    const bool memory = role && workspace->identity.allows(QStringLiteral("memory:write")) && !agentId.isEmpty();
    const bool hired = workspace && workspace->agentHasHire && workspace->agentHasHire(agentId);
    bool enabled = false;
    switch (id) {
    case ComposerCommandID::files:
        enabled = canAttachFiles();
        break;
    case ComposerCommandID::screenshot:
        enabled = canAttachFiles() && !screenshotUnavailableReason();
        break;
    case ComposerCommandID::workspaceFiles:
        enabled = canAttachWorkspaceFiles();
        break;
    case ComposerCommandID::connectService:
    case ComposerCommandID::agentSettings:
    case ComposerCommandID::integrations:
    case ComposerCommandID::skills:
        enabled = agentRead && !hired;
        break;
    case ComposerCommandID::mcp:
        enabled = agentRead && role && !hired;
        break;
    case ComposerCommandID::remember:
        enabled = memory && !hired;
        break;
    case ComposerCommandID::schedule:
        enabled = canScheduleTask();
        break;
    }
    return ComposerCommand{id, enabled};
}

QList<ComposerCommand> ComposerView::commandList() const
{
    QList<ComposerCommand> commands;
    for (ComposerCommandID id : allComposerCommandIDs())
        commands.append(command(id));
    return commands;
}

std::optional<ComposerCommandQuery::Invocation> ComposerView::enabledTypedCommand() const
{
    auto invocation = ComposerCommandQuery::parse(m_model->draftText());
    if (invocation && command(composerCommandOf(invocation->id)).isEnabled)
        return invocation;
    return std::nullopt;
}

std::shared_ptr<AgentConfiguration> ComposerView::agentConfiguration() const
{
    const auto &workspace = m_environment.workspace;
    if (!workspace || !workspace->identity.allows(QStringLiteral("agents:read")) || m_model->agentId().isEmpty()
        || !workspace->agentConfiguration)
        return nullptr;
    return workspace->agentConfiguration(m_model->agentId());
}

// --- Operations -------------------------------------------------------------------------------

void ComposerView::submit()
{
    if (const auto invocation = enabledTypedCommand()) {
        runCommand(composerCommandOf(invocation->id), m_model->draftText());
        return;
    }
    if (m_model->canSend())
        m_model->send();
    else if (m_model->canQueueFollowUp())
        m_model->queueDraftAsFollowUp();
}

void ComposerView::runCommand(ComposerCommandID id, const std::optional<QString> &invocationDraft)
{
    if (!m_isComposerVisible || m_isPickingFiles || m_workspacePickerOpen)
        return;
    if (!command(id).isEnabled)
        return;
    switch (id) {
    case ComposerCommandID::files:
        openFileImporter();
        return;
    case ComposerCommandID::workspaceFiles:
        openWorkspacePicker();
        return;
    default:
        postCommandRequest(id, invocationDraft);
        return;
    }
}

void ComposerView::postCommandRequest(ComposerCommandID id, const std::optional<QString> &invocationDraft)
{
    if (!m_environment.bus)
        return;
    ComposerCommandRequest request;
    request.command = composerCommandRawValue(id);
    request.invocationDraft = invocationDraft;
    m_environment.bus->postComposerCommandRequested(m_model.get(), request);
}

void ComposerView::pauseAndRefine()
{
    if (!m_isComposerVisible || m_isPickingFiles || m_workspacePickerOpen || keyWindowShowsSheet())
        return;
    if (m_model->canPauseAndRefine() && m_environment.pauseAndRefine)
        m_environment.pauseAndRefine();
}

bool ComposerView::pasteAttachments(const QMimeData *data)
{
    if (!data || !canAttachFiles())
        return false;
    QStringList files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    if (!files.isEmpty()) {
        m_model->attachmentStore().addFiles(files);
        return true;
    }
    // A picture alone; with text beside it, the text is what was meant.
    if (data->hasText())
        return false;
    QImage picture;
    if (data->hasImage())
        picture = qvariant_cast<QImage>(data->imageData());
    if (picture.isNull()) {
        for (const QString &format : data->formats()) {
            if (format.startsWith(QLatin1String("image/"))) {
                picture = QImage::fromData(data->data(format));
                if (!picture.isNull())
                    break;
            }
        }
    }
    if (picture.isNull())
        return false;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return false;
    const QString name =
        composerText("Pasted Image", "File name of an image pasted into the composer") + QStringLiteral(".png");
    m_model->attachmentStore().addData(png, name, QStringLiteral("image/png"));
    return true;
}

bool ComposerView::keyWindowShowsSheet() const
{
    return QApplication::activeModalWidget() != nullptr;
}

ComposerView::PickContext ComposerView::makePickContext() const
{
    return PickContext{QUuid::createUuid(), m_attachmentContextID, m_model.get(), m_environment.fileStore.get(),
                       m_model->workspaceID()};
}

bool ComposerView::isPickContextCurrent(const PickContext &context) const
{
    return m_isComposerVisible && context.viewID == m_attachmentContextID && context.model == m_model.get()
           && context.directory == m_environment.fileStore.get() && context.workspaceID == m_model->workspaceID();
}

QFileDialog *ComposerView::fileImporter() const
{
    return findChild<QFileDialog *>(QStringLiteral("composerFileImporter"));
}

void ComposerView::openFileImporter()
{
    if (!m_isComposerVisible || !canAttachFiles() || m_isPickingFiles || m_workspacePickerOpen || keyWindowShowsSheet())
        return;
    const PickContext context = makePickContext();
    m_localPickerContext = context;
    m_isPickingFiles = true;
    auto *importer = new QFileDialog(this, composerText("Choose Files", "Title of the file chooser of the composer"));
    importer->setObjectName(QStringLiteral("composerFileImporter"));
    importer->setAttribute(Qt::WA_DeleteOnClose);
    importer->setFileMode(QFileDialog::ExistingFiles);
    importer->setWindowModality(Qt::WindowModal);
    connect(importer, &QFileDialog::filesSelected, this,
            [this, context](const QStringList &paths) { importFiles(paths, context); });
    connect(importer, &QFileDialog::finished, this, [this, context](int) {
        if (m_localPickerContext && m_localPickerContext->id == context.id) {
            m_localPickerContext.reset();
            m_isPickingFiles = false;
        }
    });
    importer->open();
}

void ComposerView::importFiles(const QStringList &paths, const PickContext &context)
{
    // A pick made for another conversation, workspace or composer is dropped.
    if (!m_localPickerContext || m_localPickerContext->id != context.id || !isPickContextCurrent(context)
        || !canAttachFiles())
        return;
    m_localPickerContext.reset();
    m_isPickingFiles = false;
    QStringList files;
    for (const QString &path : paths)
        if (!path.isEmpty())
            files.append(path);
    if (!files.isEmpty())
        m_model->attachmentStore().addFiles(files);
}

void ComposerView::openWorkspacePicker()
{
    if (!m_isComposerVisible || !canAttachWorkspaceFiles() || m_isPickingFiles || m_workspacePickerOpen
        || keyWindowShowsSheet() || !m_model->workspaceID())
        return;
    const PickContext context = makePickContext();
    m_workspacePickerContext = context;
    m_workspacePickerOpen = true;
    QPointer<ComposerView> self(this);
    ComposerWorkspacePick pick;
    pick.isCurrent = [self, context]() {
        return self && self->m_workspacePickerContext && self->m_workspacePickerContext->id == context.id
               && self->isPickContextCurrent(context) && self->canAttachWorkspaceFiles();
    };
    pick.add = [self, context](const QList<WorkspaceFileItem> &items, const WorkspaceFiles &catalog) {
        if (!self || !self->m_workspacePickerContext || self->m_workspacePickerContext->id != context.id
            || !self->isPickContextCurrent(context) || !self->m_environment.canReadFiles
            || !self->m_model->canAttachWorkspaceFiles())
            return;
        self->m_model->attachWorkspaceFiles(items, catalog);
        self->closeWorkspacePicker();
        self->m_textView->setFocus(Qt::OtherFocusReason);
    };
    pick.cancel = [self]() {
        if (self)
            self->closeWorkspacePicker();
    };
    m_environment.presentWorkspacePicker(pick);
}

void ComposerView::closeWorkspacePicker()
{
    m_workspacePickerOpen = false;
    m_workspacePickerContext.reset();
}

void ComposerView::resetAttachmentPickers()
{
    m_attachmentContextID = QUuid::createUuid();
    m_isPickingFiles = false;
    m_localPickerContext.reset();
    if (QFileDialog *importer = fileImporter())
        importer->reject();
    closeWorkspacePicker();
}

// --- The Add menu ----------------------------------------------------------------------------

void ComposerView::fillAddMenu(QMenu *menu)
{
    const auto &workspace = m_environment.workspace;
    const bool hired = workspace && workspace->agentHasHire && workspace->agentHasHire(m_model->agentId());
    const auto run = [this](ComposerCommandID id) { return [this, id]() { runCommand(id); }; };

    QAction *files = menu->addAction(composerText("Choose Files…", "Attachment source: files from this computer"));
    files->setEnabled(canAttachFiles());
    connect(files, &QAction::triggered, this, &ComposerView::openFileImporter);
    QAction *company =
        menu->addAction(composerText("Company Files…", "Attachment source: existing uploaded organization files"));
    company->setEnabled(canAttachWorkspaceFiles());
    connect(company, &QAction::triggered, this, &ComposerView::openWorkspacePicker);
    QAction *screenshot = menu->addAction(composerCommandTitle(ComposerCommandID::screenshot));
    screenshot->setEnabled(command(ComposerCommandID::screenshot).isEnabled);
    if (const auto reason = screenshotUnavailableReason()) {
        // The item stays in its place, off, and says why.
        screenshot->setToolTip(*reason);
        screenshot->setStatusTip(*reason);
        menu->setToolTipsVisible(true);
    }
    connect(screenshot, &QAction::triggered, this, run(ComposerCommandID::screenshot));

    if (!hired) {
        menu->addSeparator();
        QAction *connectService = menu->addAction(composerCommandTitle(ComposerCommandID::connectService));
        connectService->setEnabled(command(ComposerCommandID::connectService).isEnabled);
        connect(connectService, &QAction::triggered, this, run(ComposerCommandID::connectService));
        const bool agentRead = command(ComposerCommandID::agentSettings).isEnabled;
        if (const auto configuration = agentConfiguration()) {
            fillCapabilitiesMenu(
                menu->addMenu(composerText("Capabilities for %1", "Composer menu of what the agent can use")
                                  .arg(m_environment.agentName)),
                configuration);
            fillSkillsMenu(
                menu->addMenu(composerText("Skills for %1", "Composer skill menu").arg(m_environment.agentName)),
                configuration);
            QAction *whenToAsk = menu->addAction(composerText("When to Ask…", "Agent configuration action"));
            whenToAsk->setEnabled(agentRead);
            connect(whenToAsk, &QAction::triggered, this, run(ComposerCommandID::agentSettings));
        } else {
            QMenu *settings = menu->addMenu(composerText("Agent Settings", "Agent configuration title"));
            settings->setEnabled(agentRead);
            connect(settings->addAction(composerText("When to Ask…", "Agent configuration action")),
                    &QAction::triggered, this, run(ComposerCommandID::agentSettings));
            connect(settings->addAction(composerCommandTitle(ComposerCommandID::skills)), &QAction::triggered, this,
                    run(ComposerCommandID::skills));
            QAction *mcp = settings->addAction(composerCommandTitle(ComposerCommandID::mcp));
            mcp->setEnabled(workspace && composerRoleAtLeastDeveloper(workspace->identity.role));
            connect(mcp, &QAction::triggered, this, run(ComposerCommandID::mcp));
        }
    }
    menu->addSeparator();
    if (!hired) {
        QAction *remember = menu->addAction(composerCommandTitle(ComposerCommandID::remember));
        remember->setEnabled(command(ComposerCommandID::remember).isEnabled);
        connect(remember, &QAction::triggered, this, run(ComposerCommandID::remember));
    }
    QAction *schedule = menu->addAction(composerCommandTitle(ComposerCommandID::schedule));
    schedule->setEnabled(command(ComposerCommandID::schedule).isEnabled);
    connect(schedule, &QAction::triggered, this, run(ComposerCommandID::schedule));
}

void ComposerView::fillCapabilitiesMenu(QMenu *menu, const std::shared_ptr<AgentConfiguration> &configuration)
{
    std::weak_ptr<AgentConfiguration> weak = configuration;
    const QList<AgentIntegrationChoice> integrations = composerCarried(configuration->integrations());
    for (qsizetype i = 0; i < std::min<qsizetype>(integrations.size(), composerMenuToggleLimit); ++i) {
        const AgentIntegrationChoice &choice = integrations.at(i);
        const QString title = choice.status == QLatin1String("active")
                                  ? choice.name
                                  : composerText("%1 · Needs Attention", "Inactive service menu item").arg(choice.name);
        QAction *toggle = menu->addAction(title);
        toggle->setCheckable(true);
        const bool saved = choice.effectiveAccess == AgentIntegrationChoice::EffectiveAccess::explicit_
                           || choice.effectiveAccess == AgentIntegrationChoice::EffectiveAccess::inherited;
        toggle->setChecked(configuration->displayedIntegrationAssigned(choice.id, saved));
        toggle->setEnabled(configuration->canToggleIntegration(choice.id));
        const QString id = choice.id;
        connect(toggle, &QAction::triggered, this, [weak, id](bool on) {
            if (const auto held = weak.lock())
                held->perform(AgentConfiguration::Intent::integration(id, on));
        });
    }
    connect(menu->addAction(composerCommandTitle(ComposerCommandID::integrations)), &QAction::triggered, this,
            [this]() { runCommand(ComposerCommandID::integrations); });
    if (configuration->canReadMCP()) {
        menu->addSeparator();
        QMenu *technical = menu->addMenu(
            composerText("Technical Details (MCP)", "Submenu with the MCP servers behind an agent's capabilities"));
        const QList<AgentMCPChoice> servers = composerCarried(configuration->mcpServers());
        for (qsizetype i = 0; i < std::min<qsizetype>(servers.size(), composerMenuToggleLimit); ++i) {
            const AgentMCPChoice &server = servers.at(i);
            const bool unavailable =
                server.hasWorkspaceMetadata && (!server.isEnabled || server.status == QLatin1String("error"));
            QAction *toggle = technical->addAction(
                unavailable ? composerText("%1 · Unavailable", "Unavailable MCP server menu item").arg(server.name)
                            : server.name);
            toggle->setCheckable(true);
            toggle->setChecked(configuration->displayedMCPEnabled(server.id, server.isConnected));
            toggle->setEnabled(configuration->canToggleMCP(server.id));
            const QString id = server.id;
            connect(toggle, &QAction::triggered, this, [weak, id](bool on) {
                if (const auto held = weak.lock())
                    held->perform(AgentConfiguration::Intent::mcp(id, on));
            });
        }
        connect(technical->addAction(composerCommandTitle(ComposerCommandID::mcp)), &QAction::triggered, this,
                [this]() { runCommand(ComposerCommandID::mcp); });
    }
}

void ComposerView::fillSkillsMenu(QMenu *menu, const std::shared_ptr<AgentConfiguration> &configuration)
{
    std::weak_ptr<AgentConfiguration> weak = configuration;
    const auto snapshot = configuration->configuration().carriedValue();
    const QList<AgentConfiguredSkill> skills = snapshot ? snapshot->skills() : QList<AgentConfiguredSkill>();
    for (qsizetype i = 0; i < std::min<qsizetype>(skills.size(), composerMenuToggleLimit); ++i) {
        const AgentConfiguredSkill &skill = skills.at(i);
        const QString id = skill.id();
        QAction *toggle = menu->addAction(humanizedIdentifier(id));
        toggle->setCheckable(true);
        const auto enabled = skill.raw.value(QStringLiteral("enabled"));
        const bool saved = enabled && enabled->boolValue() ? *enabled->boolValue() : true;
        toggle->setChecked(configuration->displayedSkillEnabled(id, saved));
        toggle->setEnabled(!id.isEmpty() && configuration->canToggleSkill(id));
        connect(toggle, &QAction::triggered, this, [weak, id](bool on) {
            if (const auto held = weak.lock())
                held->perform(AgentConfiguration::Intent::skill(id, on));
        });
    }
    connect(menu->addAction(composerCommandTitle(ComposerCommandID::skills)), &QAction::triggered, this,
            [this]() { runCommand(ComposerCommandID::skills); });
}

// --- Refreshing ----------------------------------------------------------------------------------

void ComposerView::modelChanged()
{
    refresh();
}

void ComposerView::refresh()
{
    m_textView->setDraft(m_model->draftText());
    refreshCompletionInputs();
    refreshPlaceholder();
    refreshNote();
    refreshControls();
    refreshChips();

    const bool attachFiles = canAttachFiles();
    if (m_couldAttachFiles && !attachFiles) {
        m_isPickingFiles = false;
        m_localPickerContext.reset();
        if (QFileDialog *importer = fileImporter())
            importer->reject();
    }
    m_couldAttachFiles = attachFiles;
    const bool attachWorkspace = canAttachWorkspaceFiles();
    if (m_couldAttachWorkspaceFiles && !attachWorkspace)
        closeWorkspacePicker();
    m_couldAttachWorkspaceFiles = attachWorkspace;

    const auto refusal = refusalNote();
    if (refusal != m_lastRefusalNote) {
        m_lastRefusalNote = refusal;
        if (refusal && m_environment.announcer)
            m_environment.announcer->announce(*refusal, AccessibilityAnnouncer::Priority::normal);
    }
}

void ComposerView::refreshCompletionInputs()
{
    m_textView->setCommands(commandList());
    // The window's names, else the conversation's own (they follow the agent directory as it loads).
    if (!m_environment.mentionableAgents.isEmpty() || !m_model->mentionNames)
        m_textView->setMentionNames(m_environment.mentionableAgents);
    else
        m_textView->setMentionNames(m_model->mentionNames());
    m_textView->setMentionRoutingNames(m_environment.mentionRoutingNames);
}

void ComposerView::refreshPlaceholder()
{
    const QString text = placeholder();
    if (m_placeholder->text() != text) {
        m_placeholder->setText(text);
        m_textView->setAccessibleName(text);
    }
    const bool empty = m_model->draftText().isEmpty();
    m_placeholder->setVisible(empty);
    const int width = std::max(0, m_textView->viewport()->width());
    const int lineHeight = m_placeholder->fontMetrics().lineSpacing();
    const int height = std::min(m_placeholder->heightForWidth(width), 2 * lineHeight);
    m_placeholder->setGeometry(0, 0, width, std::max(height, lineHeight));
    m_textView->setEmptyHeight(empty ? std::max(height, lineHeight) + 2 : 0);
}

void ComposerView::refreshNote()
{
    const auto note = statusNote();
    m_noteRow->setVisible(note.has_value());
    if (!note)
        return;
    const bool refused = m_model->mentionRefusal() || m_model->attachmentStore().attachmentRefusal();
    m_noteIcon->setVisible(refused);
    if (refused) {
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(0.6);
        m_noteIcon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.circle"), ink, 12).pixmap(12, 12));
    }
    QPalette secondary = m_noteLabel->palette();
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.6);
    secondary.setColor(QPalette::WindowText, faint);
    m_noteLabel->setPalette(secondary);
    m_noteLabel->setToolTip(*note);
    m_noteLabel->setAccessibleName(composerSpokenShortcutText(*note));
    const int width = std::max(40, m_noteLabel->width());
    m_noteLabel->setText(m_noteLabel->fontMetrics().elidedText(*note, Qt::ElideRight, width));
    const auto &mention = m_model->mentionRefusal();
    m_showDraft->setVisible(mention && mention->kind == MentionRefusal::Kind::draftWaiting && bool(m_model->showDraft));
}

void ComposerView::refreshControls()
{
    const bool active = isRunActive();
    m_stopButton->setVisible(active);
    m_stopButton->setEnabled(active && m_model->canCancelRun());

    const auto typed = enabledTypedCommand();
    const bool queueSlot = active && !m_model->isAwaitingAnswer() && !typed;
    m_queueButton->setVisible(queueSlot);
    m_sendButton->setVisible(!queueSlot);
    if (queueSlot) {
        const bool canQueue = m_model->canQueueFollowUp();
        m_queueButton->setEnabled(canQueue || (m_model->canPauseAndRefine() && bool(m_environment.pauseAndRefine)));
        m_queueButton->setPopupMode(canQueue ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
        m_queueButton->setAccessibleName(canQueue
                                             ? composerText("Queue Message", "Queue a follow-up after the active run")
                                             : composerText("Message Actions", "Queue or pause and refine menu"));
        return;
    }
    m_sendButton->setEnabled(m_model->canSend() || typed.has_value());
    std::optional<QString> reason;
    if (typed)
        reason = composerCommandTitle(composerCommandOf(typed->id));
    else if (const auto note = localCommandNote())
        reason = note;
    else
        reason = m_model->followUpQueueNote();
    m_sendButton->setToolTip(reason.value_or(composerText("Send (↩)", "Tooltip")));
    m_sendButton->setAccessibleName(typed ? composerCommandTitle(composerCommandOf(typed->id))
                                          : composerText("Send", "Button"));
    m_sendButton->setAccessibleDescription(reason.value_or(QString()));
}

QList<DraftAttachmentChip *> ComposerView::chips() const
{
    QList<DraftAttachmentChip *> list;
    for (int i = 0; i < m_flow->count(); ++i)
        if (auto *chip = qobject_cast<DraftAttachmentChip *>(m_flow->itemAt(i)->widget()))
            list.append(chip);
    return list;
}

void ComposerView::refreshChips()
{
    const QList<DraftAttachment> &attachments = m_model->attachmentStore().draftAttachments();
    QList<DraftAttachmentChip *> existing = chips();
    bool same = existing.size() == attachments.size();
    for (qsizetype i = 0; same && i < attachments.size(); ++i)
        same = existing.at(i)->attachment() == attachments.at(i);
    if (same)
        return;

    QHash<QUuid, DraftAttachmentChip *> byID;
    for (DraftAttachmentChip *chip : existing)
        byID.insert(chip->attachment().id, chip);
    while (m_flow->count() > 0)
        delete m_flow->takeAt(0);
    QPointer<ComposerView> self(this);
    for (const DraftAttachment &attachment : attachments) {
        DraftAttachmentChip *chip = byID.take(attachment.id);
        if (chip) {
            chip->setAttachment(attachment);
        } else {
            chip = new DraftAttachmentChip(attachment, m_environment.errors, m_stripContent);
            const QUuid id = attachment.id;
            chip->remove = [self, id]() {
                if (self)
                    self->m_model->attachmentStore().remove(id, self->m_environment.undoStack);
            };
            chip->announce = [self](const QString &text) {
                if (self && self->m_environment.announcer)
                    self->m_environment.announcer->announce(text, AccessibilityAnnouncer::Priority::normal);
            };
        }
        const QUuid id = attachment.id;
        chip->retry = canAttachFiles() ? std::function<void()>([self, id]() {
            if (self)
                self->m_model->attachmentStore().retryUpload(id);
        })
                                       : std::function<void()>();
        if (attachment.source && m_environment.previewFile) {
            const QString path = *attachment.source;
            chip->quickLook = [self, path]() {
                if (self && self->m_environment.previewFile)
                    self->m_environment.previewFile(path);
            };
        } else {
            chip->quickLook = nullptr;
        }
        m_flow->addWidget(chip);
        chip->show();
    }
    for (DraftAttachmentChip *gone : std::as_const(byID))
        gone->deleteLater();
    m_strip->setVisible(!attachments.isEmpty());
    refreshStripHeight();
}

void ComposerView::refreshStripHeight()
{
    if (m_flow->count() == 0) {
        m_strip->setFixedHeight(0);
        return;
    }
    const int width = std::max(1, m_strip->viewport()->width());
    const int content = m_flow->heightForWidth(width);
    m_strip->setFixedHeight(std::min(content, maximumStripHeight));
}

// --- Events -------------------------------------------------------------------------------------

void ComposerView::setFocused(bool focused)
{
    m_isFocused = focused;
    static_cast<ComposerPanel *>(m_panel)->focused = focused;
    m_panel->update();
}

void ComposerView::setDropTargeted(bool targeted)
{
    m_isDropTargeted = targeted;
    static_cast<ComposerPanel *>(m_panel)->dropTargeted = targeted;
    m_panel->update();
}

void ComposerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_isComposerVisible = true;
    refreshPlaceholder();
    refreshStripHeight();
}

void ComposerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_isComposerVisible = false;
    resetAttachmentPickers();
}

void ComposerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QPointer<ComposerView> self(this);
    // After the layout has given the children their new widths.
    QTimer::singleShot(0, this, [self]() {
        if (!self)
            return;
        self->refreshPlaceholder();
        self->refreshNote();
        self->refreshStripHeight();
    });
}

void ComposerView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data && (data->hasUrls() || data->hasImage())) {
        setDropTargeted(canAttachFiles());
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void ComposerView::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void ComposerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void ComposerView::dropEvent(QDropEvent *event)
{
    setDropTargeted(false);
    // The attachment store decides, by its own permission check; only local files and pictures are taken.
    if (m_model->attachmentStore().acceptMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace velko
