#pragma once

// ComposerView: the message composer at the foot of a conversation. One
// rounded panel, at most 760 pixels wide and centred, holding from top to
// bottom the strip of draft attachment chips, a one-line note row and the
// input row: the Add menu, the message field (ComposerTextView), a Stop slot
// and a Send or Queue slot.
//
// The view keeps only presentation state; the conversation model holds the
// draft and does the sending. The field writes the person's edits into the
// model's draft and shows the model's draft; a send, a stop or a failure
// never clears the field by itself: it empties only when the model has taken
// the draft (a message in the outbox, a queued follow-up).
//
//   auto *composer = new velko::ComposerView(model, environment, conversationView);
//   composer->takeFocusRequest(ConversationSelection::session(id));
//
// Main thread only.

#include "app/conversations/ComposerCommandQuery.h"
#include "app/views/composer/ComposerCommand.h"
#include "app/views/composer/ComposerEnvironment.h"

#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QScrollArea;
class QFileDialog;

namespace velko {

class AgentConfiguration;
class ComposerControlButton;
class ComposerTextView;
class ConversationModel;
class DraftAttachmentChip;
class FlowLayout;

class ComposerView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumPanelWidth = 760;
    static constexpr int maximumStripHeight = 120;

    ComposerView(std::shared_ptr<ConversationModel> model, ComposerEnvironment environment, QWidget *parent = nullptr);
    ~ComposerView() override;

    const std::shared_ptr<ConversationModel> &model() const { return m_model; }
    const ComposerEnvironment &environment() const { return m_environment; }
    // New values from the window (names to mention, the workspace, hooks). A
    // new selection drops open file picks.
    void setEnvironment(ComposerEnvironment environment);

    // A request from another view that the composer of `request` take the
    // focus: true (and focused) when it names this composer's selection.
    bool takeFocusRequest(const ConversationSelection &request);

    // --- What it shows ------------------------------------------------------------
    QString placeholder() const;
    std::optional<QString> statusNote() const;
    std::optional<QString> localCommandNote() const;
    std::optional<QString> refusalNote() const;
    bool isRunActive() const;

    // --- Commands -------------------------------------------------------------------
    // Why "Add Window Screenshot…" is off; none when a window can be captured.
    std::optional<QString> screenshotUnavailableReason() const;
    ComposerCommand command(ComposerCommandID id) const;
    QList<ComposerCommand> commandList() const;
    // The typed invocation of the draft, when its command is enabled.
    std::optional<ComposerCommandQuery::Invocation> enabledTypedCommand() const;
    bool canScheduleTask() const;
    std::shared_ptr<AgentConfiguration> agentConfiguration() const;
    bool canAttachFiles() const;
    bool canAttachWorkspaceFiles() const;

    // --- Operations -------------------------------------------------------------------
    // Return and Send: a typed command runs; else the draft is sent, or queued
    // behind the running run; else nothing.
    void submit();
    void runCommand(ComposerCommandID id, const std::optional<QString> &invocationDraft = std::nullopt);
    void pauseAndRefine();
    // Files or a picture from a paste; false leaves the paste to the field.
    bool pasteAttachments(const QMimeData *data);
    void openFileImporter();
    void openWorkspacePicker();
    // Drops every open pick: a late result is then ignored.
    void resetAttachmentPickers();
    // Fills a menu with the Add menu's items as they stand now.
    void fillAddMenu(QMenu *menu);

    // --- Parts, for the window and tests --------------------------------------------------
    ComposerTextView *textView() const { return m_textView; }
    ComposerControlButton *addButton() const { return m_addButton; }
    ComposerControlButton *stopButton() const { return m_stopButton; }
    ComposerControlButton *sendButton() const { return m_sendButton; }
    ComposerControlButton *queueButton() const { return m_queueButton; }
    QWidget *noteRow() const { return m_noteRow; }
    QLabel *noteLabel() const { return m_noteLabel; }
    QPushButton *showDraftButton() const { return m_showDraft; }
    QLabel *placeholderLabel() const { return m_placeholder; }
    QScrollArea *attachmentStrip() const { return m_strip; }
    QList<DraftAttachmentChip *> chips() const;
    QWidget *panel() const { return m_panel; }
    // The local file chooser while it is open.
    QFileDialog *fileImporter() const;
    bool isFocused() const { return m_isFocused; }
    bool isDropTargeted() const { return m_isDropTargeted; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct PickContext
    {
        QUuid id;
        QUuid viewID;
        const QObject *model = nullptr;
        const QObject *directory = nullptr;
        std::optional<QString> workspaceID;
    };

    void buildRows();
    void modelChanged();
    void refresh();
    void refreshControls();
    void refreshNote();
    void refreshPlaceholder();
    void refreshChips();
    void refreshStripHeight();
    void refreshCompletionInputs();
    void setDropTargeted(bool targeted);
    void setFocused(bool focused);
    void postCommandRequest(ComposerCommandID id, const std::optional<QString> &invocationDraft);
    PickContext makePickContext() const;
    bool isPickContextCurrent(const PickContext &context) const;
    void importFiles(const QStringList &paths, const PickContext &context);
    void closeWorkspacePicker();
    bool keyWindowShowsSheet() const;
    void fillCapabilitiesMenu(QMenu *menu, const std::shared_ptr<AgentConfiguration> &configuration);
    void fillSkillsMenu(QMenu *menu, const std::shared_ptr<AgentConfiguration> &configuration);

    std::shared_ptr<ConversationModel> m_model;
    ComposerEnvironment m_environment;

    QWidget *m_panel = nullptr;
    QScrollArea *m_strip = nullptr;
    QWidget *m_stripContent = nullptr;
    FlowLayout *m_flow = nullptr;
    QWidget *m_noteRow = nullptr;
    QLabel *m_noteIcon = nullptr;
    QLabel *m_noteLabel = nullptr;
    QPushButton *m_showDraft = nullptr;
    ComposerControlButton *m_addButton = nullptr;
    QMenu *m_addMenu = nullptr;
    ComposerTextView *m_textView = nullptr;
    QLabel *m_placeholder = nullptr;
    ComposerControlButton *m_stopButton = nullptr;
    ComposerControlButton *m_sendButton = nullptr;
    ComposerControlButton *m_queueButton = nullptr;
    QMenu *m_queueMenu = nullptr;

    bool m_isFocused = false;
    bool m_isDropTargeted = false;
    bool m_isComposerVisible = false;
    bool m_isPickingFiles = false;
    bool m_workspacePickerOpen = false;
    QUuid m_attachmentContextID = QUuid::createUuid();
    std::optional<PickContext> m_localPickerContext;
    std::optional<PickContext> m_workspacePickerContext;
    std::optional<QString> m_lastRefusalNote;
    bool m_refusalNoteSeen = false;
    bool m_couldAttachFiles = false;
    bool m_couldAttachWorkspaceFiles = false;
};

} // namespace velko
