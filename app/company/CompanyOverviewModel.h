#pragma once

// Loads the company overview of the workspace for a window of days and keeps
// it for the overview page. Each load runs in its caller's task; of
// overlapping loads only the newest applies its outcome.
//
//   overviewModel->setWindowDays(30);
//   co_await overviewModel->load();

#include "app/company/CompanyOverview.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <functional>

namespace velko {

class CompanyOverviewModel : public Model
{
    Q_OBJECT

public:
    // Use makeModel<CompanyOverviewModel>(client).
    explicit CompanyOverviewModel(vrax::VRAXClient client);

    const LoadState<CompanyOverview> &overview() const { return m_overview; }
    qint64 windowDays() const { return m_windowDays; }
    // Any value is sent as it is; setting it loads nothing.
    void setWindowDays(qint64 days) { setIfChanged(m_windowDays, days); }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    vrax::Task<void> load();

private:
    LoadState<CompanyOverview> m_overview;
    qint64 m_windowDays = 7;
    std::function<void()> m_onSessionEnded;
    vrax::VRAXClient m_client;
    Generation m_generation;
};

} // namespace velko
