#include "app/company/CompanyOverviewModel.h"

#include "app/foundation/service/RequestHelper.h"

namespace velko {

CompanyOverviewModel::CompanyOverviewModel(vrax::VRAXClient client) : m_client(std::move(client)) {}

vrax::Task<void> CompanyOverviewModel::load()
{
    const auto self = std::static_pointer_cast<CompanyOverviewModel>(shared_from_this());
    const Generation::Ticket ticket = m_generation.advance();
    m_overview = m_overview.reloading();
    notifyChanged();

    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/tenants/me/overview");
    spec.query = {{QStringLiteral("days"), QString::number(m_windowDays)}};
    std::optional<AppError> failure;
    std::optional<CompanyOverview> overview;
    try {
        auto request = sendRetryingInFlight(m_client, spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        overview = CompanyOverview::parse(reply.body);
        if (!overview)
            failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                               QStringLiteral("Overview is not a JSON object"));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!m_generation.isCurrent(ticket))
        co_return;
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded && m_onSessionEnded)
            m_onSessionEnded();
        m_overview = m_overview.failing(*failure);
    } else {
        m_overview = LoadState<CompanyOverview>::loaded(*overview);
    }
    notifyChanged();
}

} // namespace velko
