#pragma once

// The sidebar's rows as one item model for one QTreeView: the top items,
// then the sections (Pinned, Projects with their groups, Other Drafts, the
// date sections or, while searching, Conversations, the Archive and More
// Matches), each a top-level row whose children are its rows.
//
// The tree is derived from the workspace session's models and the sidebar's
// presentation state (SidebarViewState) and built again whenever one of
// them changes, once per turn of the event loop. When the rows are the same
// as before, only their data is announced changed; otherwise the model is
// reset. What a conversation row shows (unread, marks, subtitle) is worked
// out when the row is painted, so only visible rows pay for it.
//
//   SidebarItemModel model(session, &state, &folds);
//   model.rebuild();                          // at once (tests); changes schedule it
//   const SidebarNode *node = model.node(index);
//
// Main thread only.

#include "app/conversations/ConversationSearch.h"
#include "app/conversations/ConversationSelection.h"
#include "app/conversations/ConversationSummary.h"
#include "app/conversations/ProjectItem.h"
#include "app/conversations/SidebarFilter.h"
#include "app/conversations/SidebarSections.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/async/Task.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velko {

class ConversationModel;
class SidebarFoldState;
class WorkspaceSession;

// The sidebar's presentation state, shared by the view and its item model.
struct SidebarViewState
{
    SidebarFilter filter = SidebarFilter::all;
    QDateTime today = QDateTime::currentDateTime();
    Calendar calendar = Calendar::current();
    // Conversations selected besides the window's selection.
    QSet<QString> extraSelection;
    QString renameText;
    std::optional<QString> dropTargetProjectId;
    bool isHoveringProjectsHeader = false;
};

enum class SidebarRowKind {
    topItem,      // Company, Needs You, Company Settings
    chiefOfStaff, // a button: opens the head agent's conversation
    header,       // a section
    projectGroup, // a project, or the archived projects
    conversation,
    draft,
    keptDraft,
    banner,  // a failed load with its retry
    spinner, // a load in progress
    note,    // a line of secondary text
    action,  // a row that does something when clicked (New Conversation, Show More, Show All Conversations)
};

struct SidebarNode
{
    SidebarRowKind kind = SidebarRowKind::note;
    // Unique in the tree. A conversation row of the sections keeps the bare
    // conversation identifier (no text made per row); its full key is
    // SidebarItemModel::conversationKey of it.
    QString key;
    bool keyIsConversationId = false;
    // Headers and groups: the identifier in the fold state, and whether it is
    // a group (unfolded when listed) rather than a section (folded when listed).
    QString foldId;
    bool isGroup = false;
    bool isFoldable = false;
    QString title;
    QString symbol;
    qint64 count = 0; // a folded header's unread count; a badge; the archive count
    bool showsCount = false;
    bool isBusy = false;   // a header with a spinner
    bool isFailed = false; // a kept draft whose message failed
    // Into the model's current sections (or search matches); valid until the next build.
    const ConversationSummary *conversation = nullptr;
    std::optional<QString> caption;
    std::optional<ConversationSelection> selection;
    std::optional<QUuid> preservedId;
    std::shared_ptr<const ProjectItem> project;
    std::shared_ptr<const AppError> error;
    // Banners: the retry; action rows: what a click does; spinners: the load
    // to start when the row comes into view.
    std::function<void()> action;

    SidebarNode *parent = nullptr;
    int row = 0;
    std::vector<SidebarNode *> children;

    bool isSelectable() const
    {
        return kind == SidebarRowKind::topItem || kind == SidebarRowKind::conversation || kind == SidebarRowKind::draft
               || kind == SidebarRowKind::keptDraft;
    }
};

// The rows of one build, made in blocks (one allocation for many rows, kept
// together in memory) at addresses that never move; in the order made.
class SidebarNodeStore
{
public:
    SidebarNode *add()
    {
        if (m_count % blockSize == 0)
            m_blocks.push_back(std::make_unique<SidebarNode[]>(blockSize));
        return &m_blocks.back()[m_count++ % blockSize];
    }
    size_t size() const { return m_count; }
    SidebarNode &operator[](size_t i) const { return m_blocks[i / blockSize][i % blockSize]; }

private:
    static constexpr size_t blockSize = 256;
    std::vector<std::unique_ptr<SidebarNode[]>> m_blocks;
    size_t m_count = 0;
};

// What a conversation row shows, worked out when it is painted.
struct SidebarConversationLook
{
    QString title;
    QString subtitle; // computed even when the subtitle line is hidden (the tooltip)
    bool showsSubtitle = false;
    bool isUnread = false;
    bool isSelected = false;
    bool isWaiting = false; // the hand
    bool isWorking = false; // the spinner
    QString time;           // the trailing time when neither
    bool isRenaming = false;
};

class SidebarItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        ConversationIdRole,
        FoldIdRole,
    };

    // `run` keeps the reads the rows start (retries, pages, spinners).
    SidebarItemModel(std::shared_ptr<WorkspaceSession> session, SidebarViewState *state, SidebarFoldState *folds,
                     std::function<void(vrax::Task<void>)> run = {}, QObject *parent = nullptr);
    ~SidebarItemModel() override;

    const std::shared_ptr<WorkspaceSession> &session() const { return m_session; }
    SidebarViewState &state() const { return *m_state; }
    SidebarFoldState &folds() const { return *m_folds; }

    // Builds the rows now.
    void rebuild();
    // Builds them on the next turn of the event loop (many changes, one build).
    void scheduleRebuild();
    bool isRebuildPending() const { return m_rebuildPending; }

    // --- Derived values ----------------------------------------------------------
    const SidebarSections &sections() const { return m_sections; }
    bool passesFilter(const ConversationSummary &summary) const;
    bool canSendMessages() const;
    bool canWriteConversations() const;
    bool showsProjectsSection() const;
    bool draftIsInKnownProject() const;
    // The conversations in the order the list shows them (unfolded sections only).
    QList<QString> visibleConversationOrder() const;
    // The window's conversation first, then the extra ones in display order.
    QList<QString> selectedConversationIds() const;
    SidebarConversationLook look(const SidebarNode &node) const;
    // What assistive technologies read of a row (its name) and its value.
    QString accessibleText(const SidebarNode &node) const;
    QString accessibleValue(const SidebarNode &node) const;
    // Of a conversation row's look, only what decides its height (cheap: for sizes).
    bool showsSubtitle(const SidebarNode &node) const;
    bool isSpinning(const SidebarNode &node) const;
    // What the overlay over the list shows, when anything.
    enum class Overlay { none, loading, empty, failed, noSearchResults, agentFilterEmpty };
    Overlay overlay() const;
    bool showsNoSearchResults() const;
    // Sections building the same way but without the row filter and the draft's place.
    SidebarSections unfilteredSections() const;

    // --- Rows ---------------------------------------------------------------------
    const SidebarNode *node(const QModelIndex &index) const;
    const SidebarNode *root() const { return m_root; }
    QModelIndex indexOf(const SidebarNode *node) const;
    QModelIndex indexForKey(const QString &key) const;
    QModelIndex indexForConversation(const QString &id) const;
    QModelIndex indexForSelection(const ConversationSelection &selection) const;
    QModelIndex indexForPreservedDraft(const QUuid &id) const;
    // Depth-first over every row.
    void forEachNode(const std::function<void(const SidebarNode &)> &visit) const;

    static QString conversationKey(const QString &id) { return QStringLiteral("conversation:") + id; }
    static QString keyOf(const SidebarNode &node)
    {
        return node.keyIsConversationId ? conversationKey(node.key) : node.key;
    }

    // --- QAbstractItemModel -------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

signals:
    // After every build (the view then folds, selects and places its widgets again).
    void rebuilt(bool wasReset);

private:
    struct Tree;

    void observeModels();
    void observeOpenModels();
    SidebarSections buildSections() const;
    void addConversationRow(Tree &tree, SidebarNode *parent, const ConversationSummary &summary,
                            const std::optional<QString> &caption = std::nullopt);
    void addDraftRow(Tree &tree, SidebarNode *parent);
    void addProjectsSection(Tree &tree);
    void addProjectGroup(Tree &tree, SidebarNode *parent, const ProjectItem &project);
    void addSearchSections(Tree &tree);
    void addListFooter(Tree &tree, SidebarNode *parent);
    qint64 unreadCount(const SidebarRows &items) const;
    QString agentNameUnlessHead(const std::optional<QString> &agentId) const;
    void run(vrax::Task<void> task) const;

    std::shared_ptr<WorkspaceSession> m_session;
    SidebarViewState *m_state;
    SidebarFoldState *m_folds;
    std::function<void(vrax::Task<void>)> m_run;
    SidebarSections m_sections;
    QList<ConversationSearchMatch> m_matches; // the rows of More Matches point into it
    SidebarNodeStore m_nodes;
    SidebarNode *m_root = nullptr;
    QHash<QString, SidebarNode *> m_byKey; // every row but the conversation rows of the sections
    // Those by conversation identifier, made at the first lookup after a build.
    mutable QHash<QString, SidebarNode *> m_byConversation;
    mutable bool m_hasConversationIndex = false;
    bool m_rebuildPending = false;
    // Agent names looked up since the last build (the session's lookup reads the whole list).
    mutable QHash<QString, QString> m_agentNames;
    std::vector<QMetaObject::Connection> m_openModelConnections;
    // The marks of the open models as last built: a change rebuilds.
    QHash<QString, std::pair<bool, bool>> m_openModelMarks;
};

} // namespace velko
