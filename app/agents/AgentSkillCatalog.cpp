#include "app/agents/AgentSkillCatalog.h"

#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/JSONValue.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"

#include <algorithm>

namespace velko {

namespace {

using vrax::JSONValue;

[[noreturn]] void throwMalformedSkillReply()
{
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry());
}

struct SkillSearchPage
{
    QList<AgentCatalogSkill> hits;
    std::optional<QString> nextCursor;
};

SkillSearchPage readSkillSearchPage(const JSONValue &reply)
{
    if (reply.kind() != JSONValue::Kind::Object || reply.asObject().isEmpty())
        throwMalformedSkillReply();
    const vrax::JSONObject &object = reply.asObject();
    const JSONValue *hits = object.find(QStringLiteral("hits"));
    if (!hits || hits->kind() != JSONValue::Kind::Array)
        throwMalformedSkillReply();
    SkillSearchPage page;
    for (const JSONValue &hit : hits->asArray()) {
        if (hit.kind() != JSONValue::Kind::Object)
            throwMalformedSkillReply();
        const vrax::JSONObject &fields = hit.asObject();
        const auto text = [&fields](const char *key) -> std::optional<QString> {
            const JSONValue *value = fields.find(QString::fromLatin1(key));
            return value && value->kind() == JSONValue::Kind::String ? std::optional<QString>(value->asString())
                                                                     : std::nullopt;
        };
        const auto scope = text("scope");
        const auto name = text("name");
        const auto version = text("version");
        if (!scope || !name || !version)
            throwMalformedSkillReply();
        AgentCatalogSkill skill;
        skill.scope = *scope;
        skill.name = *name;
        skill.version = *version;
        skill.summary = text("description").value_or(QString());
        skill.runtimeScope = text("runtime_scope").value_or(QStringLiteral("local"));
        const JSONValue *featured = fields.find(QStringLiteral("featured"));
        skill.isFeatured = featured && featured->kind() == JSONValue::Kind::Bool && *featured->boolValue();
        page.hits.append(skill);
    }
    if (const JSONValue *next = object.find(QStringLiteral("next_cursor"));
        next && next->kind() == JSONValue::Kind::String)
        page.nextCursor = next->asString();
    return page;
}

} // namespace

AgentSkillCatalog::AgentSkillCatalog(vrax::VRAXClient client, std::function<bool()> contextIsCurrent)
    : m_client(std::move(client)), m_contextIsCurrent(std::move(contextIsCurrent))
{
}

AgentSkillCatalog::~AgentSkillCatalog() = default;

bool AgentSkillCatalog::isOpen() const
{
    return !m_closed && (!m_contextIsCurrent || m_contextIsCurrent());
}

bool AgentSkillCatalog::isPageCurrent(quint64 generation, const QString &query) const
{
    return isOpen() && generation == m_generation && query == m_query;
}

bool AgentSkillCatalog::isReviewCurrent(quint64 generation, const AgentCatalogSkill &skill) const
{
    return isOpen() && generation == m_reviewGeneration && m_selected == skill;
}

void AgentSkillCatalog::reportSessionEnded(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded && m_onSessionEnded)
        m_onSessionEnded();
}

void AgentSkillCatalog::search(const QString &text)
{
    if (!isOpen())
        return;
    ChangeBatch batch(this);
    setIfChanged(m_query, text.trimmed());
    ++m_generation;
    m_task = vrax::TaskHandle<void>();
    m_cursor.reset();
    setIfChanged(m_hasMore, false);
    setIfChanged(m_pageState, PageLoadState::idle());
    m_items = m_items.reloading();
    notifyChanged();
    m_task = spawnWeak(this, &AgentSkillCatalog::runPage, true, m_query, m_generation, std::optional<QString>());
}

void AgentSkillCatalog::loadMore()
{
    if (!isOpen() || !m_hasMore || !m_cursor || m_items.isLoading()
        || m_pageState.kind() == PageLoadState::Kind::loading)
        return;
    setIfChanged(m_pageState, PageLoadState::loading());
    m_task = spawnWeak(this, &AgentSkillCatalog::runPage, false, m_query, m_generation, m_cursor);
}

vrax::Task<void> AgentSkillCatalog::runPage(WeakModel<AgentSkillCatalog> weak, bool debounce, QString query,
                                            quint64 generation, std::optional<QString> cursor)
{
    if (debounce && !query.isEmpty())
        co_await vrax::sleep(searchDebounce);
    std::optional<vrax::VRAXClient> client;
    {
        auto self = weak.lock();
        if (!self || !self->isPageCurrent(generation, query))
            co_return;
        client = self->m_client;
    }
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/registry/search");
    spec.query = {vrax::QueryItem{QStringLiteral("limit"), QString::number(pageSize)}};
    if (!query.isEmpty())
        spec.query.append(vrax::QueryItem{QStringLiteral("q"), query});
    if (cursor)
        spec.query.append(vrax::QueryItem{QStringLiteral("cursor"), *cursor});
    std::optional<SkillSearchPage> page;
    std::optional<AppError> failure;
    try {
        const JSONValue reply = co_await sendDecoding<JSONValue>(*client, spec);
        page = readSkillSearchPage(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self || !self->isPageCurrent(generation, query))
        co_return;
    if (failure && failure->kind == AppError::Kind::cancelled)
        co_return;
    ChangeBatch batch(self.get());
    if (failure) {
        self->reportSessionEnded(*failure);
        if (cursor)
            self->setIfChanged(self->m_pageState, PageLoadState::failed(*failure));
        else {
            self->m_items = self->m_items.failing(*failure);
            self->notifyChanged();
        }
        co_return;
    }
    QList<AgentCatalogSkill> merged =
        cursor ? self->m_items.carriedValue().value_or(QList<AgentCatalogSkill>()) : QList<AgentCatalogSkill>();
    for (const AgentCatalogSkill &hit : page->hits) {
        const QString id = hit.identifier();
        const auto held = std::find_if(merged.begin(), merged.end(),
                                       [&id](const AgentCatalogSkill &s) { return s.identifier() == id; });
        if (held != merged.end())
            *held = hit;
        else
            merged.append(hit);
    }
    self->m_items = LoadState<QList<AgentCatalogSkill>>::loaded(merged);
    self->notifyChanged();
    if (page->nextCursor && !page->nextCursor->isEmpty() && page->nextCursor != cursor)
        self->m_cursor = page->nextCursor;
    else
        self->m_cursor.reset();
    self->setIfChanged(self->m_hasMore, self->m_cursor.has_value());
    self->setIfChanged(self->m_pageState, PageLoadState::idle());
}

void AgentSkillCatalog::select(const AgentCatalogSkill &skill)
{
    if (!isOpen())
        return;
    ++m_reviewGeneration;
    m_reviewTask = vrax::TaskHandle<void>();
    m_readmeTask = vrax::TaskHandle<void>();
    {
        ChangeBatch batch(this);
        m_selected = skill;
        m_review = LoadState<AgentSkillInstallReview>::loading();
        m_readme = LoadState<QString>::loading();
        notifyChanged();
    }
    m_reviewTask = spawnWeak(this, &AgentSkillCatalog::runReview, m_reviewGeneration, skill);
    m_readmeTask = spawnWeak(this, &AgentSkillCatalog::runReadme, m_reviewGeneration, skill);
}

std::optional<vrax::VRAXClient> AgentSkillCatalog::reviewClient(const WeakModel<AgentSkillCatalog> &weak,
                                                                quint64 generation, const AgentCatalogSkill &skill)
{
    auto self = weak.lock();
    if (!self || !self->isReviewCurrent(generation, skill))
        return std::nullopt;
    return self->m_client;
}

template <class T>
void AgentSkillCatalog::storeReviewRead(const WeakModel<AgentSkillCatalog> &weak, quint64 generation,
                                        const AgentCatalogSkill &skill, LoadState<T> AgentSkillCatalog::*field,
                                        const std::optional<T> &value, const std::optional<AppError> &failure)
{
    auto self = weak.lock();
    if (!self || !self->isReviewCurrent(generation, skill))
        return;
    if (failure) {
        if (failure->kind == AppError::Kind::cancelled)
            return;
        self->reportSessionEnded(*failure);
        (*self).*field = LoadState<T>::failed(*failure);
    } else {
        (*self).*field = LoadState<T>::loaded(*value);
    }
    self->notifyChanged();
}

vrax::Task<void> AgentSkillCatalog::runReview(WeakModel<AgentSkillCatalog> weak, quint64 generation,
                                              AgentCatalogSkill skill)
{
    const std::optional<vrax::VRAXClient> client = reviewClient(weak, generation, skill);
    if (!client)
        co_return;
    std::optional<AgentSkillInstallReview> review;
    std::optional<AppError> failure;
    try {
        review = co_await AgentSkillInstallReview::fetch(*client, skill);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    storeReviewRead(weak, generation, skill, &AgentSkillCatalog::m_review, review, failure);
}

vrax::Task<void> AgentSkillCatalog::runReadme(WeakModel<AgentSkillCatalog> weak, quint64 generation,
                                              AgentCatalogSkill skill)
{
    const std::optional<vrax::VRAXClient> client = reviewClient(weak, generation, skill);
    if (!client)
        co_return;
    vrax::RequestSpec spec;
    spec.path = skill.specPath() + QStringLiteral("/readme");
    std::optional<QString> readme;
    std::optional<AppError> failure;
    try {
        const JSONValue reply = co_await sendDecoding<JSONValue>(*client, spec);
        const JSONValue *text =
            reply.kind() == JSONValue::Kind::Object ? reply.asObject().find(QStringLiteral("readme")) : nullptr;
        if (!text || text->kind() != JSONValue::Kind::String)
            throwMalformedSkillReply();
        readme = text->asString();
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    storeReviewRead(weak, generation, skill, &AgentSkillCatalog::m_readme, readme, failure);
}

void AgentSkillCatalog::clearSelection()
{
    ++m_reviewGeneration;
    m_reviewTask = vrax::TaskHandle<void>();
    m_readmeTask = vrax::TaskHandle<void>();
    ChangeBatch batch(this);
    m_selected.reset();
    m_review = LoadState<AgentSkillInstallReview>::idle();
    m_readme = LoadState<QString>::idle();
    notifyChanged();
}

bool AgentSkillCatalog::ownsError(const QUuid &errorId) const
{
    const auto is = [&errorId](const AppError *error) { return error && error->id == errorId; };
    return is(m_items.error()) || is(m_review.error()) || is(m_readme.error()) || is(m_pageState.error());
}

void AgentSkillCatalog::retry(const QUuid &errorId)
{
    if (!isOpen() || !ownsError(errorId))
        return;
    const auto is = [&errorId](const AppError *error) { return error && error->id == errorId; };
    if (is(m_review.error()) || is(m_readme.error())) {
        if (m_selected)
            select(*m_selected);
        return;
    }
    if (is(m_items.error())) {
        search(m_query);
        return;
    }
    loadMore();
}

void AgentSkillCatalog::close()
{
    m_closed = true;
    ++m_generation;
    m_task = vrax::TaskHandle<void>();
    clearSelection();
}

} // namespace velko
