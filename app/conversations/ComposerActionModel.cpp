#include "app/conversations/ComposerActionModel.h"

#include <utility>

namespace velko {

ComposerActionModel::ComposerActionModel(Kind kind, QString agentID) : m_kind(kind), m_agentID(std::move(agentID)) {}

void ComposerActionModel::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_generation = QUuid::createUuid();
    // Cancelled, not destroyed: the send may be what closes the model.
    m_task.cancel();
    m_request.reset();
    m_authorizedErrorID.reset();
    notifyChanged();
}

} // namespace velko
