#include "app/views/agents/HireSheetHost.h"

#include <QtGui/QAction>
#include <QtWidgets/QWidget>

namespace velko {

HireSheetHost::HireSheetHost(std::shared_ptr<HireAgentPresenter> presenter, HireSheetEnvironment environment,
                             QWidget *window)
    : QObject(window), m_presenter(std::move(presenter)), m_environment(std::move(environment)), m_window(window),
      //: Menu command: hire an agent the person already uses
      m_action(new QAction(tr("Hire an Agent…"), this))
{
    m_action->setObjectName(QStringLiteral("hireAgentAction"));
    window->addAction(m_action);
    connect(m_action, &QAction::triggered, this, [this] {
        if (const auto &action = m_presenter->menuAction())
            action->open();
    });
    connect(m_presenter.get(), &HireAgentPresenter::menuActionChanged, this, &HireSheetHost::updateAction);
    connect(m_presenter.get(), &HireAgentPresenter::hireRequestChanged, this, &HireSheetHost::followRequest);
    updateAction();
    followRequest();
}

HireSheetHost::~HireSheetHost()
{
    closeSheet();
}

void HireSheetHost::updateAction()
{
    m_action->setEnabled(m_presenter->menuAction().has_value());
}

void HireSheetHost::closeSheet()
{
    if (!m_sheet)
        return;
    // Closed for the request's sake: the request is not cleared again.
    HireAgentSheet *sheet = m_sheet;
    m_sheet = nullptr;
    sheet->disconnect(this);
    sheet->reject();
    sheet->deleteLater();
}

void HireSheetHost::followRequest()
{
    const std::optional<HireStart> request = m_presenter->hireRequest();
    if (!request) {
        closeSheet();
        return;
    }
    if (m_sheet && m_sheet->start().identity() == request->identity())
        return;
    closeSheet();

    HireSheetEnvironment environment = m_environment;
    const std::weak_ptr<HireAgentPresenter> weak = m_presenter;
    if (const auto &workspace = m_presenter->workspace())
        environment.catalog = workspace->hireCatalog();
    environment.agentChanged = [weak](const AgentInfo &agent) {
        if (const auto presenter = weak.lock())
            presenter->recordAgent(agent);
    };
    environment.startConversation = [weak](const QString &agentId) {
        if (const auto presenter = weak.lock())
            presenter->startConversation(agentId);
    };
    auto *sheet = new HireAgentSheet(*request, std::move(environment), m_window);
    m_sheet = sheet;
    const HireStart start = *request;
    // However the sheet closes (Done, Open Chat, Escape), the request goes.
    connect(sheet, &QDialog::finished, this, [this, sheet, start] {
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        sheet->deleteLater();
        m_presenter->sheetClosed(start);
    });
    sheet->open();
}

} // namespace velko
