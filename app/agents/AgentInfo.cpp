#include "app/agents/AgentInfo.h"

#include <QtCore/QCoreApplication>

namespace velko {

namespace {
const char *const wireWords[] = {"", "active", "inactive", "suspended", "terminated", "deposed"};
}

AgentInfo::Status AgentInfo::Status::fromWire(const QString &text)
{
    for (int i = 1; i < 6; ++i) {
        if (text == QLatin1String(wireWords[i]))
            return Status(Kind(i));
    }
    return other(text);
}

QString AgentInfo::Status::wireValue() const
{
    return m_kind == Kind::other ? m_otherText : QString::fromLatin1(wireWords[int(m_kind)]);
}

std::optional<QString> agentStatusWord(const AgentInfo::Status &status)
{
    switch (status.kind()) {
    case AgentInfo::Status::Kind::inactive:
        return QCoreApplication::translate("AgentStatus", "Inactive", "Agent status");
    case AgentInfo::Status::Kind::suspended:
        return QCoreApplication::translate("AgentStatus", "Suspended", "Agent status");
    case AgentInfo::Status::Kind::terminated:
        return QCoreApplication::translate("AgentStatus", "Deleted", "Agent status");
    case AgentInfo::Status::Kind::deposed:
        return QCoreApplication::translate("AgentStatus", "Replaced", "Agent status");
    case AgentInfo::Status::Kind::active:
    case AgentInfo::Status::Kind::other:
        break;
    }
    return std::nullopt;
}

} // namespace velko
