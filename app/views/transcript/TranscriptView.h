#pragma once

// The middle of the conversation window: one column with everything a
// conversation model holds for the person (TranscriptItem's order), or a
// placeholder while there is nothing to show ("Loading the conversation…",
// an introduction, a full-page failure).
//
// Virtualised: the column is a list of items with heights, real row widgets
// exist only for the items near the viewport and go back to a pool of their
// kind when they leave it. Heights start as estimates and are measured in
// idle slices (nearest to the viewport first); when a height above the
// viewport changes, the visible content stays where it is.
//
// Scrolling: the view follows the newest content while the person stays
// within 160 points of the bottom. Whether the person is scrolling is
// inferred from wheel, scroll bar and keys with an idle timer (X11 wheel
// events carry no phase); once they rest more than 160 points above the
// bottom, following stops and "Jump to Latest" ("New Activity Below" while a
// run streams) takes them back.
//
//   auto *transcript = new TranscriptView(model, environment, parent);

#include "app/views/transcript/TranscriptItem.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractScrollArea>

#include <memory>
#include <vector>

class QDialog;
class QPushButton;

namespace velko {

class ApprovalReviewSheet;

class TranscriptView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int columnWidth = 820;
    static constexpr int sidePadding = 28;
    static constexpr int topPadding = 20;
    static constexpr int bottomPadding = 12;
    static constexpr int rowSpacing = 18;
    static constexpr int awayDistance = 160;

    TranscriptView(std::shared_ptr<ConversationModel> model, TranscriptEnvironment environment,
                   QWidget *parent = nullptr);
    ~TranscriptView() override;

    const std::shared_ptr<ConversationModel> &model() const { return m_context.model; }

    // What the column shows now, in order.
    const QList<TranscriptItem> &items() const { return m_items; }
    // The row widget of an item while it is made (near the viewport), else null.
    TranscriptRow *rowFor(const QString &key) const;
    QList<TranscriptRow *> visibleRows() const;
    // The placeholder standing instead of the column, while it does.
    QWidget *placeholder() const { return m_placeholder; }
    QPushButton *jumpButton() const { return m_jump; }
    ApprovalReviewSheet *reviewSheet() const;

    bool isAwayFromLatest() const { return m_isAway; }
    bool isUserScrolling() const { return m_isUserScrolling; }
    // Points between the bottom of the viewport and the end of the content.
    int distanceFromLatest() const;
    int contentHeight() const { return m_contentHeight; }
    // How many items still stand with an estimated height.
    qsizetype unmeasuredCount() const;
    // Measures every item now (tests and benchmarks; the view does it in idle slices).
    void measureAll();
    // How long the person must rest before a scroll counts as over.
    static constexpr int scrollRestMilliseconds = 180;

    // Goes back to the newest content.
    void jumpToLatest();
    // Rebuilds the column from the model now instead of on the next turn of the event loop.
    void refreshNow();

protected:
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Slot
    {
        int height = 0;
        int measuredWidth = -1; // the width the height was measured at; -1: estimated
        size_t revision = 0;
    };

    void scheduleRefresh();
    void refresh();
    void updatePlaceholder();
    // The introduction's text, and whether the company's starter prompts go with it.
    QString introductionText(bool *offersPrompts) const;
    void updateReviewSheet();
    void announceChanges();
    // Asks the workspace's directory for agents behind task results that it does not know.
    void loadTaskAgents(const QStringList &agentIds);
    // The face of the conversation's agent: the environment's, else made from its directory record.
    std::optional<AgentFace> resolvedAgentFace() const;
    // Takes a new face: into the mascot's mood (its genome) and every agent's avatar.
    void updateAgentFace();

    int rowWidth() const;
    int rowX() const;
    int estimate(const TranscriptItem &item, int width) const;
    void recomputeTops(qsizetype from);
    qsizetype indexAt(int y) const;
    void layoutRows(bool keepsLatest = true);
    TranscriptRow *takeRow(TranscriptItemKind kind);
    void releaseRow(TranscriptRow *row);
    TranscriptRow *makeRow(TranscriptItemKind kind);
    // Measures a made row; true when its height changed.
    bool measureRow(qsizetype index, TranscriptRow *row);
    void measureIdleSlice();
    void remeasure(QObject *row);
    void updateScrollRange();
    void setScrollValue(int value);
    void noteUserScroll();
    void userScrollRested();
    void updateAway(bool away);
    void updateJumpButton();
    void placeJumpButton();

    TranscriptRowContext m_context;
    QList<TranscriptItem> m_items;
    TranscriptItemCache m_itemCache;
    qsizetype m_entryCount = -1; // items of saved entries at the start of m_items
    std::vector<Slot> m_slots;
    std::vector<int> m_tops;
    QHash<QString, qsizetype> m_indexOfKey;
    QHash<QString, TranscriptRow *> m_made;    // key -> row
    QHash<int, QList<TranscriptRow *>> m_pool; // kind -> free rows
    QHash<QString, Slot> m_heightCache;        // key -> last measured height
    int m_contentHeight = 0;
    int m_layoutWidth = -1;
    bool m_refreshScheduled = false;
    bool m_inLayout = false;
    bool m_settingScroll = false;
    bool m_heightsChanged = false;

    QWidget *m_placeholder = nullptr;
    int m_placeholderState = -1;
    QString m_placeholderIntro;
    bool m_placeholderHadCards = false;
    QPushButton *m_jump = nullptr;
    bool m_isAway = false;
    bool m_isUserScrolling = false;
    QTimer m_scrollRest;
    QBasicTimer m_measureTimer;
    QPointer<ApprovalReviewSheet> m_sheet;
    QUuid m_sheetReview;

    const void *m_watchedQueue = nullptr;
    QMetaObject::Connection m_queueConnection;
    QHash<QUuid, AppError> m_sendFailures;
    std::optional<AgentFace> m_givenFace;
    bool m_faceBound = false;
    QSet<QString> m_askedAgents;
    QList<QUuid> m_keptAnswers;
};

} // namespace velko
