#include "app/views/transcript/TranscriptView.h"

#include "app/agents/AgentDirectory.h"
#include "app/company/CompanyModel.h"
#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/files/FileDirectory.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/company/CompanyStarterPrompts.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/components/mascot/AgentAvatar.h"
#include "app/views/transcript/ActivityDecisionCards.h"
#include "app/views/transcript/ApprovalReviewSheet.h"
#include "app/views/transcript/LiveRunRow.h"
#include "app/views/transcript/MessageRows.h"
#include "app/views/transcript/TranscriptEntryRow.h"
#include "app/views/transcript/TranscriptRows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace velko {

namespace {

// How far beyond the viewport rows are made, as a share of its height.
constexpr double transcriptOverscan = 0.5;
// Free rows kept per kind for the next ones that come into view.
constexpr int transcriptPoolSize = 12;
// The longest idle slice spent measuring estimated heights.
constexpr qint64 transcriptMeasureSliceNs = 4'000'000;

QString transcriptLoadingText()
{
    //: Placeholder while a conversation loads
    return QCoreApplication::translate("TranscriptView", "Loading the conversation…");
}

} // namespace

TranscriptView::TranscriptView(std::shared_ptr<ConversationModel> model, TranscriptEnvironment environment,
                               QWidget *parent)
    : QAbstractScrollArea(parent)
{
    m_context.model = std::move(model);
    m_context.environment = std::move(environment);
    m_givenFace = m_context.environment.agentFace;
    if (const auto workspace = m_context.environment.workspace.lock())
        m_context.files.files = workspace->fileStore();
    m_context.files.canReadFiles = m_context.model->canReadFiles();
    m_context.files.openFile = m_context.environment.openFile;
    m_context.rowChanged = [this](QWidget *row) { remeasure(row); };
    const std::weak_ptr<ConversationModel> weak = m_context.model;
    m_context.retry = [weak] {
        auto model = weak.lock();
        if (!model || !model->canTryAgain())
            return;
        if (const auto message = model->lastUserMessage())
            model->enqueue(message->text, message->attachments);
    };

    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, &TranscriptView::noteUserScroll);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderNoAction && !m_settingScroll)
            noteUserScroll();
    });

    m_scrollRest.setSingleShot(true);
    m_scrollRest.setInterval(scrollRestMilliseconds);
    connect(&m_scrollRest, &QTimer::timeout, this, &TranscriptView::userScrollRested);

    m_jump = new QPushButton(this);
    //: Help of the button that scrolls the transcript to its end
    m_jump->setToolTip(QCoreApplication::translate("TranscriptView", "Jump to Latest"));
    m_jump->setIcon(symbolIcon(QStringLiteral("arrow.down"), palette().color(QPalette::ButtonText), 14));
    ScaledFont::apply(m_jump, TextStyle::callout);
    m_jump->hide();
    connect(m_jump, &QPushButton::clicked, this, &TranscriptView::jumpToLatest);

    ConversationModel *source = m_context.model.get();
    connect(source, &Model::changed, this, &TranscriptView::scheduleRefresh);
    connect(source, &ConversationModel::transcriptChanged, this, &TranscriptView::scheduleRefresh);
    connect(source, &ConversationModel::outboxChanged, this, &TranscriptView::scheduleRefresh);
    connect(source, &ConversationModel::liveChanged, this, &TranscriptView::scheduleRefresh);
    connect(source->activity().get(), &Model::changed, this, &TranscriptView::scheduleRefresh);
    // The introduction follows the company's offers and the directory's record of the agent.
    if (const auto workspace = m_context.environment.workspace.lock()) {
        if (workspace->company())
            connect(workspace->company().get(), &Model::changed, this, &TranscriptView::scheduleRefresh);
        if (workspace->agents())
            connect(workspace->agents().get(), &Model::changed, this, &TranscriptView::scheduleRefresh);
    }
    refresh();
}

TranscriptView::~TranscriptView()
{
    if (m_sheet)
        m_sheet->disconnect(this);
}

// --- Items and rows -------------------------------------------------------------------

TranscriptRow *TranscriptView::rowFor(const QString &key) const
{
    return m_made.value(key);
}

QList<TranscriptRow *> TranscriptView::visibleRows() const
{
    QList<TranscriptRow *> rows;
    for (const TranscriptItem &item : m_items)
        if (TranscriptRow *row = m_made.value(item.key))
            if (row->geometry().intersects(viewport()->rect()))
                rows.append(row);
    return rows;
}

ApprovalReviewSheet *TranscriptView::reviewSheet() const
{
    return m_sheet;
}

void TranscriptView::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshScheduled)
            refresh();
    });
}

void TranscriptView::refreshNow()
{
    refresh();
}

TranscriptRow *TranscriptView::makeRow(TranscriptItemKind kind)
{
    TranscriptRow *row = nullptr;
    switch (kind) {
    case TranscriptItemKind::entry:
        row = new TranscriptEntryRow(m_context, viewport());
        break;
    case TranscriptItemKind::live:
        row = new LiveRunRow(m_context, viewport());
        break;
    case TranscriptItemKind::finishing:
        row = new FinishingNoteRow(m_context, viewport());
        break;
    case TranscriptItemKind::outcome:
        row = new RunOutcomeRow(m_context, viewport());
        break;
    case TranscriptItemKind::outbox:
        row = new OutboxRow(m_context, viewport());
        break;
    case TranscriptItemKind::keptAnswer:
        row = new RecoveredDecisionAnswerRow(m_context, viewport());
        break;
    case TranscriptItemKind::ruleReceipt:
    case TranscriptItemKind::decisionReceipt:
        row = new TranscriptReceiptRow(kind, m_context, viewport());
        break;
    case TranscriptItemKind::decisionCards:
        row = new ActivityDecisionCardsRow(m_context, viewport());
        break;
    case TranscriptItemKind::queuedFollowUp:
        row = new QueuedFollowUpTranscriptRow(m_context, viewport());
        break;
    case TranscriptItemKind::queueBackup:
        row = new QueueBackupRow(m_context, viewport());
        break;
    case TranscriptItemKind::queueRecovery:
    case TranscriptItemKind::reloadFailure:
        row = new InlineErrorRow(kind, m_context, viewport());
        break;
    }
    row->installEventFilter(this);
    return row;
}

TranscriptRow *TranscriptView::takeRow(TranscriptItemKind kind)
{
    QList<TranscriptRow *> &free = m_pool[int(kind)];
    if (!free.isEmpty())
        return free.takeLast();
    return makeRow(kind);
}

void TranscriptView::releaseRow(TranscriptRow *row)
{
    row->hide();
    QList<TranscriptRow *> &free = m_pool[int(row->kind())];
    // The live run's row follows one run's text: it is not kept for another.
    if (row->kind() == TranscriptItemKind::live || free.size() >= transcriptPoolSize) {
        row->deleteLater();
        row->removeEventFilter(this);
        return;
    }
    free.append(row);
}

// --- Refresh --------------------------------------------------------------------------

void TranscriptView::refresh()
{
    m_refreshScheduled = false;
    // The follow-up queue may be attached after the view was made.
    const auto &queue = m_context.model->followUpQueue();
    if (queue.get() != m_watchedQueue) {
        disconnect(m_queueConnection);
        m_watchedQueue = queue.get();
        if (queue)
            m_queueConnection = connect(queue.get(), &Model::changed, this, &TranscriptView::scheduleRefresh);
    }
    updateAgentFace();
    updatePlaceholder();
    updateReviewSheet();
    announceChanges();
    if (m_placeholder && !m_placeholder->isHidden()) {
        for (TranscriptRow *row : std::as_const(m_made))
            releaseRow(row);
        m_made.clear();
        m_items.clear();
        m_itemCache.valid = false;
        m_entryCount = -1;
        m_slots.clear();
        m_tops.clear();
        m_indexOfKey.clear();
        m_contentHeight = 0;
        updateScrollRange();
        updateJumpButton();
        return;
    }

    // What stands at the top of the viewport, to hold it still.
    const int scroll = verticalScrollBar()->value();
    QString anchorKey;
    int anchorOffset = 0;
    if (m_isAway && !m_items.isEmpty()) {
        const qsizetype index = indexAt(scroll);
        anchorKey = m_items[index].key;
        anchorOffset = scroll - m_tops[size_t(index)];
    }

    const int width = rowWidth();
    const auto slotFor = [this, width](const TranscriptItem &item) {
        const auto cached = m_heightCache.constFind(item.key);
        if (cached != m_heightCache.constEnd() && cached->revision == item.revision && cached->measuredWidth == width)
            return *cached;
        return Slot{estimate(item, width), -1, item.revision};
    };
    const auto workspace = m_context.environment.workspace.lock();
    const AgentDirectory *directory = workspace ? workspace->agents().get() : nullptr;
    QStringList missingAgents;
    std::optional<QList<TranscriptItem>> entries =
        transcriptEntryItems(*m_context.model, &m_itemCache, directory, &missingAgents);
    qsizetype firstNew = 0;
    if (!entries && m_entryCount >= 0 && m_entryCount <= m_items.size()) {
        // The saved entries stand as they were: only the sections after them are made again.
        for (qsizetype i = m_entryCount; i < m_items.size(); ++i)
            m_indexOfKey.remove(m_items[i].key);
        m_items.resize(m_entryCount);
        m_slots.resize(size_t(m_entryCount));
        firstNew = m_entryCount;
    } else {
        if (!entries) {
            m_itemCache.valid = false;
            entries = transcriptEntryItems(*m_context.model, &m_itemCache, directory, &missingAgents);
        }
        m_items = std::move(*entries);
        m_entryCount = m_items.size();
        m_slots.assign(size_t(m_items.size()), Slot{});
        m_indexOfKey.clear();
        m_indexOfKey.reserve(m_items.size() + 8);
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            m_indexOfKey.insert(m_items[i].key, i);
            m_slots[size_t(i)] = slotFor(m_items[i]);
        }
    }
    loadTaskAgents(missingAgents);
    for (TranscriptItem &item : transcriptTailItems(*m_context.model)) {
        m_indexOfKey.insert(item.key, m_items.size());
        m_slots.push_back(slotFor(item));
        m_items.append(std::move(item));
    }
    // Rows whose item went, or changed kind, go back to the pool; the others are bound afresh.
    for (auto it = m_made.begin(); it != m_made.end();) {
        const qsizetype index = m_indexOfKey.value(it.key(), -1);
        if (index < 0 || m_items[index].kind != it.value()->kind()) {
            releaseRow(it.value());
            it = m_made.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it) {
        const qsizetype index = m_indexOfKey.value(it.key());
        it.value()->bind(m_items[index]);
    }
    recomputeTops(firstNew);

    if (!anchorKey.isEmpty() && m_indexOfKey.contains(anchorKey))
        setScrollValue(m_tops[size_t(m_indexOfKey.value(anchorKey))] + anchorOffset);
    layoutRows();
    updateJumpButton();
    if (unmeasuredCount() > 0 && !m_measureTimer.isActive())
        m_measureTimer.start(0, this);
}

void TranscriptView::announceChanges()
{
    const ConversationModel &model = *m_context.model;
    AccessibilityAnnouncer *announcer = m_context.environment.announcer;
    QHash<QUuid, AppError> failures;
    for (const OutgoingMessage &message : model.outbox())
        if (const auto *failed = message.state.getIf<OutgoingMessage::State::Failed>())
            failures.insert(message.id, failed->error);
    for (auto it = failures.cbegin(); it != failures.cend(); ++it) {
        const auto before = m_sendFailures.constFind(it.key());
        if (before != m_sendFailures.cend() && *before == it.value())
            continue;
        if (announcer)
            //: Announcement of a message that was not sent; followed by the error's title and message
            announcer->announce(QCoreApplication::translate("TranscriptView", "Your message wasn't sent")
                                    + QStringLiteral(". ") + it.value().title() + QStringLiteral(". ")
                                    + it.value().message(),
                                AccessibilityAnnouncer::Priority::normal);
    }
    m_sendFailures = failures;

    QList<QUuid> kept;
    for (const auto &answer : model.recoveredDecisionAnswers())
        kept.append(answer.id);
    const bool arrived =
        std::any_of(kept.cbegin(), kept.cend(), [this](const QUuid &id) { return !m_keptAnswers.contains(id); });
    if (arrived && announcer)
        //: Title of retained answer text after a decision request failed
        announcer->announce(QCoreApplication::translate("RecoveredDecisionAnswerRow", "Saved Answer"),
                            AccessibilityAnnouncer::Priority::normal);
    m_keptAnswers = kept;
}

void TranscriptView::updateReviewSheet()
{
    const auto &review = m_context.model->approvalReview();
    if (review && (!m_sheet || m_sheetReview != review->id)) {
        if (m_sheet) {
            m_sheet->disconnect(this);
            m_sheet->close();
            m_sheet->deleteLater();
        }
        m_sheetReview = review->id;
        m_sheet = new ApprovalReviewSheet(m_context.model, *review, m_context.environment.agentName, {}, {}, this);
        const QUuid id = review->id;
        const std::weak_ptr<ConversationModel> weak = m_context.model;
        connect(m_sheet, &QDialog::finished, this, [this, weak, id] {
            // Dismissing the sheet clears the request the model still holds.
            if (auto model = weak.lock())
                if (model->approvalReview() && model->approvalReview()->id == id)
                    model->dismissApprovalReview(id);
            if (m_sheet)
                m_sheet->deleteLater();
        });
        m_sheet->open();
    } else if (!review && m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->close();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}

void TranscriptView::loadTaskAgents(const QStringList &agentIds)
{
    // Asked once each: a load that fails is not started again on every refresh.
    QStringList ask;
    for (const QString &id : agentIds)
        if (!m_askedAgents.contains(id)) {
            m_askedAgents.insert(id);
            ask.append(id);
        }
    if (ask.isEmpty())
        return;
    if (const auto workspace = m_context.environment.workspace.lock(); workspace && workspace->agents())
        workspace->agents()->loadAgents(ask);
}

std::optional<AgentFace> TranscriptView::resolvedAgentFace() const
{
    if (m_givenFace)
        return m_givenFace;
    // The agent's look as its directory record gives it, when known.
    AgentFace face;
    face.agentId = m_context.model->agentId();
    face.isHeadAgent = m_context.environment.isWithHeadAgent;
    if (const auto workspace = m_context.environment.workspace.lock(); workspace && workspace->agents())
        if (const auto info = workspace->agents()->agentInfo(face.agentId))
            face.ui = info->ui;
    return face;
}

void TranscriptView::updateAgentFace()
{
    const std::optional<AgentFace> face = resolvedAgentFace();
    if (m_faceBound && face == m_context.environment.agentFace)
        return;
    m_faceBound = true;
    m_context.environment.agentFace = face;
    // The mood starts again from the new agent's resting mood.
    m_context.model->affect()->bind(face ? dropGenome(*face) : std::nullopt);
    // Rows made (and pooled) with the former face take the new one.
    for (AgentMessageLayout *layout : viewport()->findChildren<AgentMessageLayout *>())
        layout->setFace(face);
    m_placeholderState = -2; // the introduction's mascot is drawn again
}

// --- Placeholder ------------------------------------------------------------------------

void TranscriptView::updatePlaceholder()
{
    const ConversationModel &model = *m_context.model;
    const bool shows = showsTranscriptPlaceholder(model);
    // 0 loading, 1 introduction, 2 failure
    const int state = !shows ? -1 : model.transcript().isLoaded() ? 1 : model.transcript().isFailed() ? 2 : 0;
    // The introduction holds the cards of waiting tasks and missions: made afresh while there are any.
    const bool cards = state == 1 && ActivityDecisionCards::hasCards(*model.activity());
    bool offersPrompts = false;
    const QString intro = state == 1 ? introductionText(&offersPrompts) : QString();
    if (state == m_placeholderState && intro == m_placeholderIntro && !cards && !m_placeholderHadCards)
        return;
    m_placeholderHadCards = cards;
    m_placeholderState = state;
    m_placeholderIntro = intro;
    delete m_placeholder;
    m_placeholder = nullptr;
    if (state < 0)
        return;

    m_placeholder = new QWidget(viewport());
    auto *column = new QVBoxLayout(m_placeholder);
    column->setContentsMargins(28, 20, 28, 12);
    column->setSpacing(state == 0 ? 8 : 10);
    column->addStretch(1);
    const auto centred = [](QLabel *label) {
        label->setAlignment(Qt::AlignHCenter);
        return label;
    };
    // A widget of bounded width in the middle of the line: it takes the width it may and
    // wraps to its height there.
    const auto centredLine = [](QWidget *widget) {
        auto *line = new QHBoxLayout;
        line->addStretch(1);
        line->addWidget(widget, 100);
        line->addStretch(1);
        return line;
    };
    if (state == 0) {
        auto *spin = transcript::spinner(m_placeholder);
        column->addWidget(spin, 0, Qt::AlignHCenter);
        column->addWidget(centred(transcript::label(transcriptLoadingText(), int(TextStyle::callout), true)));
        //: Spoken label of the loading placeholder
        m_placeholder->setAccessibleName(QCoreApplication::translate("TranscriptView", "Loading the conversation"));
    } else if (state == 1) {
        const QString &name = m_context.environment.agentName;
        // The agent's mascot, still and without a mood.
        column->addWidget(new AgentAvatar(m_context.environment.agentFace, 56, m_placeholder), 0, Qt::AlignHCenter);
        auto *title = centred(transcript::label(name, int(TextStyle::title3)));
        ScaledFont::apply(title, TextStyle::title3, QFont::DemiBold);
        column->addWidget(title);
        auto *text = centred(transcript::label(intro, int(TextStyle::callout), true));
        text->setMaximumWidth(int(360 * m_context.environment.markdown.textScale));
        column->addLayout(centredLine(text));
        if (offersPrompts) {
            column->addSpacing(6);
            column->addWidget(
                new CompanyStarterPrompts(m_context.model, m_context.environment.focusComposer, m_placeholder), 0,
                Qt::AlignHCenter);
        }
        if (cards) {
            column->addStretch(1);
            auto *waiting = new ActivityDecisionCards(m_context.model->activity(), name, m_context.environment.errors,
                                                      m_placeholder);
            waiting->setMaximumWidth(640);
            column->addLayout(centredLine(waiting));
        }
    } else {
        const AppError &error = *model.transcript().error();
        auto *title = centred(transcript::label(error.title(), int(TextStyle::title3)));
        ScaledFont::apply(title, TextStyle::title3, QFont::DemiBold);
        column->addWidget(title);
        auto *message = centred(transcript::label(error.message(), int(TextStyle::callout), true));
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(message);
        const std::weak_ptr<ConversationModel> weak = m_context.model;
        ErrorActionsView::Retry retry;
        if (error.kind != AppError::Kind::notFound)
            retry = [weak] {
                if (auto model = weak.lock())
                    model->load();
            };
        column->addWidget(new ErrorActionsView(error, true, retry, m_context.environment.errors, m_placeholder), 0,
                          Qt::AlignHCenter);
    }
    column->addStretch(1);
    m_placeholder->setGeometry(viewport()->rect());
    m_placeholder->show();
}

QString TranscriptView::introductionText(bool *offersPrompts) const
{
    const QString &name = m_context.environment.agentName;
    const auto workspace = m_context.environment.workspace.lock();
    *offersPrompts = false;
    if (m_context.environment.isWithHeadAgent) {
        if (workspace && workspace->company() && workspace->company()->offersProposals()) {
            *offersPrompts = true;
            return QCoreApplication::translate("TranscriptView",
                                               "Describe the business you want to build. The Chief of Staff proposes "
                                               "teams and work; you review the changes, budget and rules before "
                                               "applying them.");
        }
        return QCoreApplication::translate("TranscriptView", "AI agent. Describe a task and %1 will bring in the "
                                                             "agents it needs and report back. Check important "
                                                             "answers.")
            .arg(name);
    }
    if (workspace && workspace->agents()) {
        if (const auto info = workspace->agents()->agentInfo(m_context.model->agentId()); info && info->hire)
            //: Introduction of a hired agent; the arguments are the hire's caption and the agent's name
            return QCoreApplication::translate("TranscriptView", "%1. You talk to %2 directly, without the Chief of "
                                                                 "Staff. It works on your computer, with your own "
                                                                 "account.")
                .arg(info->hire->label(name), name);
    }
    return QCoreApplication::translate("TranscriptView", "AI agent. You talk to %1 directly, without the "
                                                         "Chief of Staff. Check important answers.")
        .arg(name);
}

// --- Layout -----------------------------------------------------------------------------

int TranscriptView::rowWidth() const
{
    return std::max(40, std::min(columnWidth, viewport()->width()) - 2 * sidePadding);
}

int TranscriptView::rowX() const
{
    return (viewport()->width() - std::min(columnWidth, viewport()->width())) / 2 + sidePadding;
}

int TranscriptView::estimate(const TranscriptItem &item, int width) const
{
    const QFontMetrics metrics(font());
    const int line = metrics.lineSpacing();
    const int perLine = std::max(1, (width - 60) / std::max(1, metrics.averageCharWidth()));
    switch (item.kind) {
    case TranscriptItemKind::entry: {
        const TranscriptEntry &entry = *item.entry;
        if (entry.role.is(TranscriptRoleKind::toolResult) && !m_context.environment.showsAgentDetails)
            return 0;
        const qsizetype breaks = entry.text.count(QLatin1Char('\n'));
        const qsizetype lines = entry.text.size() / perLine + breaks + 1;
        const int chrome = entry.role.is(TranscriptRoleKind::assistant) ? 2 * line + 8 : 18 + line;
        return int(std::min<qsizetype>(lines, 4000)) * line + chrome;
    }
    case TranscriptItemKind::live:
        return 4 * line;
    case TranscriptItemKind::finishing:
        return line;
    default:
        return 5 * line;
    }
}

void TranscriptView::recomputeTops(qsizetype from)
{
    m_tops.resize(m_slots.size());
    int y = topPadding;
    if (from > 0 && size_t(from) <= m_slots.size()) {
        const Slot &previous = m_slots[size_t(from - 1)];
        y = m_tops[size_t(from - 1)] + (previous.height > 0 ? previous.height + rowSpacing : 0);
    } else {
        from = 0;
    }
    for (size_t i = size_t(from); i < m_slots.size(); ++i) {
        m_tops[i] = y;
        if (m_slots[i].height > 0)
            y += m_slots[i].height + rowSpacing;
    }
    const bool any = y > topPadding;
    m_contentHeight = (any ? y - rowSpacing : y) + bottomPadding;
}

qsizetype TranscriptView::indexAt(int y) const
{
    if (m_tops.empty())
        return 0;
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    return std::max<qsizetype>(0, qsizetype(it - m_tops.cbegin()) - 1);
}

bool TranscriptView::measureRow(qsizetype index, TranscriptRow *row)
{
    const int width = rowWidth();
    int height = row->heightForWidth(width);
    if (height < 0)
        height = row->sizeHint().height();
    Slot &slot = m_slots[size_t(index)];
    const bool changed = slot.height != height;
    slot.height = height;
    slot.measuredWidth = width;
    slot.revision = m_items[index].revision;
    m_heightCache.insert(m_items[index].key, slot);
    return changed;
}

void TranscriptView::updateScrollRange()
{
    const int maximum = std::max(0, m_contentHeight - viewport()->height());
    m_settingScroll = true;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, maximum);
    m_settingScroll = false;
}

void TranscriptView::setScrollValue(int value)
{
    m_settingScroll = true;
    verticalScrollBar()->setValue(value);
    m_settingScroll = false;
}

void TranscriptView::layoutRows(bool keepsLatest)
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    const int width = rowWidth();
    const int x = rowX();
    const int height = viewport()->height();
    const int overscan = int(height * transcriptOverscan);
    // Content and size changes keep the newest content in view while the view follows it; the
    // person's own scrolling moves freely.
    const bool follows = keepsLatest && !m_isAway;

    QSet<QString> wanted;
    // Made rows are measured; a changed height moves what follows and, unless the
    // view follows the latest, the scroll position keeps the content above still.
    for (int pass = 0; pass < 4; ++pass) {
        updateScrollRange();
        if (follows)
            setScrollValue(verticalScrollBar()->maximum());
        const int scroll = verticalScrollBar()->value();
        const qsizetype anchorIndex = indexAt(scroll);
        const int anchorOffset = m_items.isEmpty() ? 0 : scroll - m_tops[size_t(anchorIndex)];
        const int top = scroll - overscan;
        const int bottom = scroll + height + overscan;
        wanted.clear();
        qsizetype firstChanged = -1;
        for (qsizetype i = indexAt(std::max(0, top)); i < m_items.size() && m_tops[size_t(i)] <= bottom; ++i) {
            const TranscriptItem &item = m_items[i];
            wanted.insert(item.key);
            TranscriptRow *row = m_made.value(item.key);
            if (!row) {
                row = takeRow(item.kind);
                row->bind(item);
                m_made.insert(item.key, row);
            }
            const Slot &slot = m_slots[size_t(i)];
            if (slot.measuredWidth != width || slot.revision != item.revision
                || item.kind == TranscriptItemKind::live) {
                if (measureRow(i, row) && firstChanged < 0)
                    firstChanged = i;
            }
        }
        if (firstChanged < 0)
            break;
        recomputeTops(firstChanged);
        updateScrollRange();
        if (!follows && firstChanged <= anchorIndex && !m_items.isEmpty())
            setScrollValue(m_tops[size_t(anchorIndex)] + anchorOffset);
    }
    for (auto it = m_made.begin(); it != m_made.end();) {
        if (!wanted.contains(it.key())) {
            releaseRow(it.value());
            it = m_made.erase(it);
        } else {
            ++it;
        }
    }
    const int scroll = verticalScrollBar()->value();
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it) {
        const qsizetype index = m_indexOfKey.value(it.key());
        TranscriptRow *row = it.value();
        row->setGeometry(x, m_tops[size_t(index)] - scroll, width, m_slots[size_t(index)].height);
        if (row->isHidden())
            row->show();
    }
    m_inLayout = false;
}

qsizetype TranscriptView::unmeasuredCount() const
{
    const int width = rowWidth();
    return std::count_if(m_slots.cbegin(), m_slots.cend(), [width](const Slot &s) { return s.measuredWidth != width; });
}

void TranscriptView::measureIdleSlice()
{
    QElapsedTimer clock;
    clock.start();
    const int width = rowWidth();
    const qsizetype centre = indexAt(verticalScrollBar()->value());
    qsizetype firstChanged = -1;
    bool any = false;
    // Outward from the viewport, those above first: they move what is seen.
    for (qsizetype distance = 0; distance < m_items.size(); ++distance) {
        for (const qsizetype index : {centre - distance, centre + distance + 1}) {
            if (index < 0 || index >= m_items.size() || m_slots[size_t(index)].measuredWidth == width)
                continue;
            any = true;
            const TranscriptItem &item = m_items[index];
            TranscriptRow *row = m_made.value(item.key);
            const bool borrowed = !row;
            if (borrowed) {
                row = takeRow(item.kind);
                row->bind(item);
            }
            if (measureRow(index, row) && (firstChanged < 0 || index < firstChanged))
                firstChanged = index;
            if (borrowed)
                releaseRow(row);
            if (clock.nsecsElapsed() > transcriptMeasureSliceNs)
                break;
        }
        if (clock.nsecsElapsed() > transcriptMeasureSliceNs)
            break;
    }
    if (firstChanged >= 0) {
        const int scroll = verticalScrollBar()->value();
        const qsizetype anchorIndex = indexAt(scroll);
        const int anchorOffset = scroll - m_tops[size_t(anchorIndex)];
        recomputeTops(firstChanged);
        updateScrollRange();
        if (m_isAway && firstChanged <= anchorIndex)
            setScrollValue(m_tops[size_t(anchorIndex)] + anchorOffset);
        layoutRows();
    }
    if (!any)
        m_measureTimer.stop();
}

void TranscriptView::measureAll()
{
    while (unmeasuredCount() > 0)
        measureIdleSlice();
}

// --- Events -----------------------------------------------------------------------------

bool TranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == verticalScrollBar()) {
        if (event->type() == QEvent::Wheel || event->type() == QEvent::MouseButtonPress)
            noteUserScroll();
        return false;
    }
    if (event->type() == QEvent::LayoutRequest)
        remeasure(watched);
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TranscriptView::remeasure(QObject *watched)
{
    if (m_inLayout)
        return;
    // A made row whose content grew (a streamed reply, an opened disclosure).
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it) {
        if (it.value() != watched)
            continue;
        const qsizetype index = m_indexOfKey.value(it.key(), -1);
        if (index < 0)
            return;
        const int scroll = verticalScrollBar()->value();
        const qsizetype anchorIndex = indexAt(scroll);
        const int anchorOffset = scroll - m_tops[size_t(anchorIndex)];
        if (measureRow(index, it.value())) {
            recomputeTops(index);
            updateScrollRange();
            if (m_isAway && index < anchorIndex)
                setScrollValue(m_tops[size_t(anchorIndex)] + anchorOffset);
            layoutRows();
        }
        return;
    }
}

bool TranscriptView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Wheel)
        noteUserScroll();
    return QAbstractScrollArea::viewportEvent(event);
}

void TranscriptView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Home:
        noteUserScroll();
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        noteUserScroll();
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        noteUserScroll();
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_placeholder)
        m_placeholder->setGeometry(viewport()->rect());
    if (rowWidth() != m_layoutWidth) {
        m_layoutWidth = rowWidth();
        // Heights measured at another width are estimates again until measured.
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            Slot &slot = m_slots[size_t(i)];
            if (slot.measuredWidth != m_layoutWidth && slot.measuredWidth >= 0)
                slot.height = std::max(slot.height, estimate(m_items[i], m_layoutWidth) / 2);
        }
        recomputeTops(0);
        if (!m_measureTimer.isActive() && !m_items.isEmpty())
            m_measureTimer.start(0, this);
    }
    layoutRows();
    placeJumpButton();
}

void TranscriptView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    layoutRows();
    placeJumpButton();
}

void TranscriptView::scrollContentsBy(int, int)
{
    if (m_isUserScrolling)
        updateAway(distanceFromLatest() > awayDistance);
    if (!m_inLayout)
        layoutRows(false);
}

void TranscriptView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_measureTimer.timerId()) {
        measureIdleSlice();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

// --- Following the latest ----------------------------------------------------------------

int TranscriptView::distanceFromLatest() const
{
    return std::max(0, m_contentHeight - (verticalScrollBar()->value() + viewport()->height()));
}

void TranscriptView::noteUserScroll()
{
    if (m_settingScroll)
        return;
    m_isUserScrolling = true;
    m_scrollRest.start();
}

void TranscriptView::userScrollRested()
{
    m_isUserScrolling = false;
    updateAway(distanceFromLatest() > awayDistance);
}

void TranscriptView::updateAway(bool away)
{
    if (away == m_isAway)
        return;
    m_isAway = away;
    updateJumpButton();
}

void TranscriptView::updateJumpButton()
{
    const bool live = bool(m_context.model->live());
    m_jump->setText(live ?
                         //: Button over the transcript while a run streams below the viewport
                        QCoreApplication::translate("TranscriptView", "New Activity Below")
                         : QCoreApplication::translate("TranscriptView", "Jump to Latest"));
    m_jump->setVisible(m_isAway && !m_items.isEmpty());
    placeJumpButton();
}

void TranscriptView::placeJumpButton()
{
    m_jump->adjustSize();
    const QRect area = viewport()->geometry();
    m_jump->move(area.left() + (area.width() - m_jump->width()) / 2, area.bottom() - 10 - m_jump->height());
    m_jump->raise();
}

void TranscriptView::jumpToLatest()
{
    updateAway(false);
    m_isUserScrolling = false;
    m_scrollRest.stop();
    if (m_context.environment.reduceMotion) {
        setScrollValue(verticalScrollBar()->maximum());
        // Rows made on the way down are measured; the end stays in view.
        layoutRows(true);
        return;
    }
    auto *animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation->setDuration(220);
    animation->setEndValue(verticalScrollBar()->maximum());
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        if (!m_isAway)
            layoutRows(true);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace velko
