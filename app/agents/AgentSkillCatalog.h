#pragma once

// AgentSkillCatalog: the skill registry as one agent's configuration browses
// it. It searches the registry 30 skills a page at a time (a non-empty search
// waits 0.25 s first, so a burst of keystrokes sends one request) and keeps,
// for the selected skill, its install review and its readme side by side. It
// installs nothing: the configuration's install write does, with the review
// loaded here and the permissions the person turned on.
//
//   auto catalog = configuration->makeSkillCatalog();
//   catalog->search(QString());
//   catalog->select(skill);          // review and readme load together
//   if (catalog->ownsError(id)) catalog->retry(id);
//   catalog->close();                // the configuration view went away
//
// Results that are no longer current (a newer search, another selection, a
// closed catalog, a context that no longer holds) are dropped. Main thread only.

#include "app/agents/AgentSkillInstallReview.h"

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QList>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace velko {

class AgentSkillCatalog : public Model
{
    Q_OBJECT

public:
    static constexpr int pageSize = 30;
    static constexpr std::chrono::milliseconds searchDebounce{250};

    // Use makeModel<AgentSkillCatalog>(client, contextIsCurrent).
    AgentSkillCatalog(vrax::VRAXClient client, std::function<bool()> contextIsCurrent);
    ~AgentSkillCatalog() override;

    const LoadState<QList<AgentCatalogSkill>> &items() const { return m_items; }
    const PageLoadState &pageState() const { return m_pageState; }
    bool hasMore() const { return m_hasMore; }
    const LoadState<AgentSkillInstallReview> &review() const { return m_review; }
    const LoadState<QString> &readme() const { return m_readme; }
    const QString &query() const { return m_query; }
    const std::optional<AgentCatalogSkill> &selected() const { return m_selected; }
    bool isClosed() const { return m_closed; }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    void search(const QString &text);
    void loadMore();
    void select(const AgentCatalogSkill &skill);
    void clearSelection();
    bool ownsError(const QUuid &errorId) const;
    void retry(const QUuid &errorId);
    void close();

private:
    bool isOpen() const;
    bool isPageCurrent(quint64 generation, const QString &query) const;
    bool isReviewCurrent(quint64 generation, const AgentCatalogSkill &skill) const;
    void reportSessionEnded(const AppError &error);

    static vrax::Task<void> runPage(WeakModel<AgentSkillCatalog> weak, bool debounce, QString query, quint64 generation,
                                    std::optional<QString> cursor);
    // The client for a review read, none once its skill is no longer the one shown.
    static std::optional<vrax::VRAXClient> reviewClient(const WeakModel<AgentSkillCatalog> &weak, quint64 generation,
                                                        const AgentCatalogSkill &skill);
    // Stores a review read's result while its skill is still the one shown; a
    // cancelled read leaves what is shown.
    template <class T>
    static void storeReviewRead(const WeakModel<AgentSkillCatalog> &weak, quint64 generation,
                                const AgentCatalogSkill &skill, LoadState<T> AgentSkillCatalog::*field,
                                const std::optional<T> &value, const std::optional<AppError> &failure);
    static vrax::Task<void> runReview(WeakModel<AgentSkillCatalog> weak, quint64 generation, AgentCatalogSkill skill);
    static vrax::Task<void> runReadme(WeakModel<AgentSkillCatalog> weak, quint64 generation, AgentCatalogSkill skill);

    LoadState<QList<AgentCatalogSkill>> m_items;
    PageLoadState m_pageState;
    bool m_hasMore = false;
    LoadState<AgentSkillInstallReview> m_review;
    LoadState<QString> m_readme;
    QString m_query;
    std::function<void()> m_onSessionEnded;
    vrax::VRAXClient m_client;
    std::function<bool()> m_contextIsCurrent;
    bool m_closed = false;
    quint64 m_generation = 0;
    quint64 m_reviewGeneration = 0;
    std::optional<QString> m_cursor;
    vrax::TaskHandle<void> m_task;
    vrax::TaskHandle<void> m_reviewTask;
    vrax::TaskHandle<void> m_readmeTask;
    std::optional<AgentCatalogSkill> m_selected;
};

} // namespace velko
