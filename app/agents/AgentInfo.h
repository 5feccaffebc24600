#pragma once

// An agent as the directory keeps it. So far only its status, which lists,
// cards and the composer read to tell that an agent does not take work.
//
//   const auto status = velko::AgentInfo::Status::fromWire(record.status);
//   if (auto word = velko::agentStatusWord(status)) label->setText(*word);

#include <QtCore/QString>

#include <optional>

namespace velko {

struct AgentInfo
{
    // The platform's status words, and any other word it sends as `other`.
    class Status
    {
    public:
        enum class Kind { other, active, inactive, suspended, terminated, deposed };

        Status(Kind kind = Kind::active) : m_kind(kind) { }
        static Status other(const QString &text) { return Status(Kind::other, text); }
        static Status fromWire(const QString &text);

        Kind kind() const { return m_kind; }
        // The platform's text of `other`; empty for the named cases.
        const QString &otherText() const { return m_otherText; }
        QString wireValue() const;

        friend bool operator==(const Status &, const Status &) = default;

    private:
        Status(Kind kind, QString text) : m_kind(kind), m_otherText(std::move(text)) { }
        Kind m_kind;
        QString m_otherText;
    };
};

// The localised word that tells an agent is not active ("Inactive",
// "Suspended", "Deleted", "Replaced"); none for an active agent and for a
// status the application does not name.
std::optional<QString> agentStatusWord(const AgentInfo::Status &status);

} // namespace velko
