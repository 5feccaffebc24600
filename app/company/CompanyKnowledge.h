#pragma once

// The knowledge bases of the workspace for the company files page: which
// exist (sorted by name as a file browser sorts), how many documents each
// holds and which agents use it.
//
//   auto knowledge = velko::makeModel<velko::CompanyKnowledge>(client);
//   knowledge->load();            // returns at once; `bases` follows
//   ...
//   knowledge->stop();            // the page went away: any reply is dropped
//
// Main thread only. A load replaces the one before it; a reply of an earlier
// load, or one that arrives after stop(), changes nothing.

#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/schema/types/KnowledgeBase.h"

#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace velko {

class CompanyKnowledge : public Model
{
    Q_OBJECT

public:
    explicit CompanyKnowledge(vrax::VRAXClient client);

    const LoadState<QList<vrax::KnowledgeBase>> &bases() const { return m_bases; }

    void load();
    void stop();

    // "12 documents".
    static QString documentsText(qint64 count, const QLocale &locale = QLocale());
    // "Used by Ada, Lin and 3 more", "Used by Ada and Lin", "Not used by any agent";
    // the lead agent is named "Chief of Staff".
    static QString usedByText(const vrax::KnowledgeBase &base, const std::optional<QString> &leadAgentId,
                              const QLocale &locale = QLocale());
    // Names in the order a file browser shows them: without regard to case,
    // digits by their value; equal names keep their order.
    static void sortByName(QList<vrax::KnowledgeBase> &bases, const QLocale &locale = QLocale());

private:
    static vrax::Task<void> runLoad(WeakModel<CompanyKnowledge> weak, vrax::VRAXClient client,
                                    Generation::Ticket ticket);

    vrax::VRAXClient m_client;
    LoadState<QList<vrax::KnowledgeBase>> m_bases;
    Generation m_generation;
    vrax::TaskHandle<void> m_task;
};

} // namespace velko
