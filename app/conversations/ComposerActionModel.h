#pragma once

// ComposerActionModel: one of the composer's local actions besides sending a
// message ("Remember" stores a text in the agent's memory, "Schedule Task"
// makes a to-do for it). A model whose save may have reached the platform
// without a confirmation lives on in its conversation model, so that trying
// again repeats the same write; it is closed when it is replaced or let go.
//
// Closing is final: the model's pending work is made stale (a new
// generation), its send is cancelled, and its kept request is forgotten.
// Main thread only.

#include "app/foundation/runtime/Model.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace velko {

class ComposerActionModel : public Model
{
    Q_OBJECT

public:
    enum class Kind { remember, schedule };

    // Made with makeModel<ComposerActionModel>(kind, agentID).
    ComposerActionModel(Kind kind, QString agentID);

    Kind kind() const { return m_kind; }
    const QString &agentID() const { return m_agentID; }
    bool isClosed() const { return m_closed; }
    // The token of the current send: a send applies its result only while it holds.
    const QUuid &generation() const { return m_generation; }
    // The write built for the last submit, resent unchanged by Try Again.
    const std::optional<vrax::RequestSpec> &request() const { return m_request; }
    bool isSending() const { return m_task.isValid() && !m_task.isDone(); }

    // Ends the model for good; closing it again does nothing more.
    void close();

private:
    const Kind m_kind;
    const QString m_agentID;
    bool m_closed = false;
    QUuid m_generation = QUuid::createUuid();
    vrax::TaskHandle<> m_task;
    std::optional<vrax::RequestSpec> m_request;
    std::optional<QUuid> m_authorizedErrorID; // the two-factor failure just confirmed
};

} // namespace velko
