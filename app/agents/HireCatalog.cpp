#include "app/agents/HireCatalog.h"

#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/async/CancellationError.h"

namespace velko {

HireCatalog::HireCatalog(vrax::VRAXClient client) : m_client(std::move(client)) {}

HireCatalog::~HireCatalog() = default;

bool HireCatalog::hasEntries() const
{
    const auto held = m_entries.carriedValue();
    return held && !held->isEmpty();
}

void HireCatalog::setEntries(LoadState<QList<HireCatalogEntry>> state)
{
    m_entries = std::move(state);
    notifyChanged();
}

vrax::Task<void> HireCatalog::load()
{
    if (m_entries.isLoading())
        co_return;
    setEntries(m_entries.reloading());
    m_load = spawnWeak(this, &HireCatalog::fetch);
    auto join = m_load.join();
    try {
        co_await std::move(join);
    } catch (const vrax::CancellationError &) {
        // Only this caller's wait ended, or the catalog went away.
    }
}

vrax::Task<void> HireCatalog::fetch(WeakModel<HireCatalog> weak)
{
    std::optional<vrax::VRAXClient> client;
    if (auto self = weak.lock())
        client = self->m_client;
    if (!client)
        co_return;
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/hire/catalog");
    spec.query = {vrax::QueryItem{QStringLiteral("locale"), hireLocale()}};
    std::optional<HireReplies::Catalog> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await sendDecoding<HireReplies::Catalog>(*client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (reply) {
        self->setEntries(LoadState<QList<HireCatalogEntry>>::loaded(reply->items));
        co_return;
    }
    const auto held = self->m_entries.carriedValue();
    switch (failure->kind) {
    case AppError::Kind::notFound:
        self->setEntries(LoadState<QList<HireCatalogEntry>>::loaded({}));
        break;
    case AppError::Kind::cancelled:
        self->setEntries(held ? LoadState<QList<HireCatalogEntry>>::loaded(*held)
                              : LoadState<QList<HireCatalogEntry>>::idle());
        break;
    case AppError::Kind::sessionEnded:
        if (self->m_onSessionEnded)
            self->m_onSessionEnded();
        self->setEntries(LoadState<QList<HireCatalogEntry>>::failed(*failure, held));
        break;
    default:
        self->setEntries(LoadState<QList<HireCatalogEntry>>::failed(*failure, held));
        break;
    }
}

std::optional<HireAgentMenuAction> hireAgentMenuAction(const WorkspaceRole &role, const HireCatalog &catalog,
                                                       const QString &companyId, std::function<void()> open)
{
    if (role.kind() == WorkspaceRole::Kind::viewer || !catalog.hasEntries())
        return std::nullopt;
    return HireAgentMenuAction{companyId, std::move(open)};
}

} // namespace velko
